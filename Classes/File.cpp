#include "File.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "engine/base/Log.h"
#include "engine/platform/FileUtils.h"

namespace {

std::string writablePath(const char* name)
{
    return engine::FileUtils::getInstance().getWritablePath() + name;
}

std::unique_ptr<unsigned char[]> toBuffer(const std::string& content, unsigned long* size)
{
    auto buffer = std::make_unique<unsigned char[]>(content.size() + 1);
    std::memcpy(buffer.get(), content.data(), content.size());
    if (size)
        *size = content.size();
    return buffer;
}

// Makes a rename in `path` durable: without it a power loss after a
// reported save could bring back the folder entry of the old file.
void syncFolder(const std::string& path)
{
    const int folder = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0 || ::fsync(folder) != 0)
        engine::log("File: the folder %s could not be synced (%s)", path.c_str(), std::strerror(errno));
    if (folder >= 0)
        ::close(folder);
}

} // namespace

File::~File()
{
    Close();
}

bool File::Open(const char* name, const char* mode)
{
    Close();
    if (!name || !mode)
        return false;
    m_pFile = std::fopen(writablePath(name).c_str(), mode);
    return m_pFile != nullptr;
}

int File::Close()
{
    if (!m_pFile)
        return 0;
    int result = std::fclose(m_pFile);
    m_pFile = nullptr;
    return result;
}

int File::Write(const void* data, int len)
{
    if (!m_pFile || !data || len <= 0)
        return 0;
    return static_cast<int>(std::fwrite(data, 1, static_cast<size_t>(len), m_pFile));
}

std::unique_ptr<unsigned char[]> File::ReadWritableFile(const char* name, unsigned long* size)
{
    if (size)
        *size = 0;
    std::string content;
    if (!name || !engine::FileUtils::getInstance().getContents(writablePath(name), content))
        return nullptr;
    return toBuffer(content, size);
}

std::unique_ptr<unsigned char[]> File::ReadResourceFile(const char* name, unsigned long* size)
{
    if (size)
        *size = 0;
    std::string content;
    if (!name || !engine::FileUtils::getInstance().getResourceContents(name, content))
        return nullptr;
    return toBuffer(content, size);
}

bool File::ReplaceWritableFile(const char* name, const std::string& bytes)
{
    return ReplaceFileIn(engine::FileUtils::getInstance().getWritablePath(), name, bytes);
}

bool File::ReplaceFileIn(const std::string& folder, const char* name, const std::string& bytes)
{
    if (!name)
        return false;
    const std::string path = folder + name;
    const std::string temporaryPath = path + ".tmp";

    File file;
    file.m_pFile = std::fopen(temporaryPath.c_str(), "w");
    if (!file.m_pFile)
        return false;
    bool ok = bytes.empty() ||
              file.Write(bytes.data(), static_cast<int>(bytes.size())) == static_cast<int>(bytes.size());
    ok = std::fflush(file.m_pFile) == 0 && ok;
    ok = ::fsync(::fileno(file.m_pFile)) == 0 && ok;
    ok = file.Close() == 0 && ok;
    if (ok && std::rename(temporaryPath.c_str(), path.c_str()) == 0) {
        syncFolder(folder);
        return true;
    }
    std::remove(temporaryPath.c_str());
    return false;
}
