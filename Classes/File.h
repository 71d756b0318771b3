#pragma once

#include <cstdio>
#include <memory>
#include <string>

// A file in the engine's writable folder, owned through one C stream.
class File
{
public:
    File() = default;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    virtual ~File();

    // Opens writable path + `name` with the C library's `mode`.
    bool Open(const char* name, const char* mode);
    // The close result, or 0 when nothing was open.
    int Close();
    // Bytes written; 0 when closed.
    int Write(const void* data, int len);

    // The whole content of writable path + `name` / of a packaged resource,
    // `*size` bytes; null when the file cannot be read. An empty file gives a
    // buffer of size 0.
    static std::unique_ptr<unsigned char[]> ReadWritableFile(const char* name, unsigned long* size);
    static std::unique_ptr<unsigned char[]> ReadResourceFile(const char* name, unsigned long* size);

    // Replaces writable path + `name` with `bytes` so that the old content
    // survives a crash at any moment: the bytes go to a temporary file in the
    // same folder, are flushed to the disk, and the temporary file is renamed
    // over `name`. False (the old file untouched) when any step fails.
    static bool ReplaceWritableFile(const char* name, const std::string& bytes);
    // The same in `folder` (ending with a separator), for threads other than
    // the engine's, which must not read the engine's file settings.
    static bool ReplaceFileIn(const std::string& folder, const char* name, const std::string& bytes);

private:
    std::FILE* m_pFile = nullptr;
};
