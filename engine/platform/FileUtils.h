#pragma once

#include <string>
#include <vector>

namespace engine {

// Where the game reads resources and writes its files.
//   writable path — ends with a separator; a per-profile folder on the desktop.
//   search path   — resource folders tried in order (generated assets, then data/).
class FileUtils
{
public:
    static FileUtils& getInstance();

    const std::string& getWritablePath() const { return m_writablePath; }
    // Creates the folder when missing; a separator is appended when absent.
    void setWritablePath(const std::string& path);

    const std::vector<std::string>& getSearchPaths() const { return m_searchPaths; }
    void setSearchPaths(std::vector<std::string> paths);
    void addSearchPath(const std::string& path);

    // The full path of a resource: an absolute path that exists is taken as it
    // is; otherwise the first search folder holding it. Empty when not found.
    std::string fullPathForFilename(const std::string& filename) const;
    bool isFileExist(const std::string& fullPath) const;

    // The whole content of a file. False when it cannot be opened or read.
    bool getContents(const std::string& fullPath, std::string& out) const;
    // Resource lookup followed by a whole-file read.
    bool getResourceContents(const std::string& filename, std::string& out) const;

private:
    FileUtils();

    std::string m_writablePath;
    std::vector<std::string> m_searchPaths;
};

} // namespace engine
