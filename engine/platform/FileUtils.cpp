/*
 * Finds resources by trying each search folder in the order added, and reads whole files into
 * strings. Folder paths are stored with a trailing separator, which lets a lookup simply join
 * folder and file name. File system errors come back as false or an empty string.
 */
#include "engine/platform/FileUtils.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace engine {

namespace fs = std::filesystem;

namespace {

std::string withSeparator(std::string path)
{
    // "data" becomes "data/", while an empty path stays empty rather than turning into the root
    // folder.
    if (!path.empty() && path.back() != '/')
        path += '/';
    return path;
}

} // namespace

FileUtils& FileUtils::getInstance()
{
    static FileUtils instance;
    return instance;
}

FileUtils::FileUtils()
{
    // With an error code the lookup does not throw; if it fails, the folder is relative to the
    // working directory.
    std::error_code error;
    setWritablePath((fs::temp_directory_path(error) / "anvilcrest").string());
}

void FileUtils::setWritablePath(const std::string& path)
{
    std::error_code error;
    fs::create_directories(path, error);
    m_writablePath = withSeparator(path);
}

void FileUtils::setSearchPaths(std::vector<std::string> paths)
{
    m_searchPaths.clear();
    for (auto& path : paths)
        addSearchPath(path);
}

void FileUtils::addSearchPath(const std::string& path)
{
    m_searchPaths.push_back(withSeparator(path));
}

std::string FileUtils::fullPathForFilename(const std::string& filename) const
{
    if (filename.empty())
        return {};
    if (filename.front() == '/')
        return isFileExist(filename) ? filename : std::string();
    for (const auto& folder : m_searchPaths) {
        std::string candidate = folder + filename;
        if (isFileExist(candidate))
            return candidate;
    }
    return {};
}

bool FileUtils::isFileExist(const std::string& fullPath) const
{
    std::error_code error;
    return fs::is_regular_file(fullPath, error);
}

bool FileUtils::getContents(const std::string& fullPath, std::string& out) const
{
    std::FILE* file = std::fopen(fullPath.c_str(), "rb");
    if (!file)
        return false;
    out.clear();
    char buffer[65536];
    size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        out.append(buffer, count);
    // fread returns 0 both at the end and on an error, so ferror tells them apart. After a failed
    // read, out may hold part of the file.
    bool ok = !std::ferror(file);
    std::fclose(file);
    return ok;
}

bool FileUtils::getResourceContents(const std::string& filename, std::string& out) const
{
    std::string path = fullPathForFilename(filename);
    return !path.empty() && getContents(path, out);
}

} // namespace engine
