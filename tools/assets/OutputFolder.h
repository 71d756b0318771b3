#pragma once

#include <SDL2/SDL.h>
#include <map>
#include <set>
#include <string>

namespace assets {

// The asset folder, shared with whoever drops real art into it. A stamp file lists every
// file the generator wrote with a hash of its bytes; a file that is not listed, or whose
// bytes no longer match, belongs to a user and is never overwritten. Each file's hash joins
// the stamp before the file takes its place, so a run cut short leaves nothing it wrote
// looking like a user's.
class OutputFolder
{
public:
    static constexpr const char* kStampName = ".generated";

    // Throws std::runtime_error when the folder cannot be created.
    explicit OutputFolder(std::string root);

    // True when `path` is free or still holds what the generator last wrote there.
    bool mayWrite(const std::string& path) const;
    // Throw std::runtime_error when the file cannot be written; a written file joins the stamp.
    void writeFile(const std::string& path, const std::string& bytes);
    void writePng(const std::string& path, SDL_Surface* surface);
    // Rewrites the stamp with what this run wrote.
    void saveStamp() const;
    // Keeps the stamp entry of a generated file this run leaves as it is.
    void carryOver(const std::string& path);

    int keptFiles() const { return m_kept; }
    int writtenFiles() const { return static_cast<int>(m_written.size()); }
    void noteKept() { ++m_kept; }

private:
    std::string fullPath(const std::string& path) const;
    void prepareFolder(const std::string& path) const;
    // Notes the bytes at `temporary` in the stamp, then moves them onto `path`.
    void settle(const std::string& temporary, const std::string& path);

    std::string m_root;
    std::map<std::string, std::set<std::string>> m_previous; // path -> hashes, from the stamp
    std::map<std::string, std::string> m_written;
    int m_kept = 0;
};

} // namespace assets
