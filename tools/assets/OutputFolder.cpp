#include "OutputFolder.h"

#include <SDL2/SDL_image.h>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace assets {

namespace {

namespace fs = std::filesystem;

// What a file is called while it is being written, beside where it goes.
constexpr const char* kPartSuffix = ".part";

// FNV-1a: enough to tell our own bytes from a replacement; not a security check.
std::string hashOf(const std::string& bytes)
{
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : bytes) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

bool readFile(const std::string& path, std::string& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream contents;
    contents << in.rdbuf();
    out = contents.str();
    return true;
}

} // namespace

OutputFolder::OutputFolder(std::string root) : m_root(std::move(root))
{
    std::error_code error;
    fs::create_directories(m_root, error);
    if (error)
        throw std::runtime_error("cannot create " + m_root + ": " + error.message());
    std::ifstream stamp(fullPath(kStampName));
    std::string hash, path;
    while (stamp >> hash && std::getline(stamp >> std::ws, path))
        m_previous[path].insert(hash);
}

std::string OutputFolder::fullPath(const std::string& path) const
{
    return (fs::path(m_root) / path).string();
}

bool OutputFolder::mayWrite(const std::string& path) const
{
    std::string bytes;
    if (!readFile(fullPath(path), bytes))
        return !fs::exists(fullPath(path));
    auto previous = m_previous.find(path);
    return previous != m_previous.end() && previous->second.count(hashOf(bytes)) != 0;
}

void OutputFolder::prepareFolder(const std::string& path) const
{
    std::error_code error;
    fs::create_directories(fs::path(fullPath(path)).parent_path(), error);
    if (error)
        throw std::runtime_error("cannot create the folder of " + fullPath(path) + ": " + error.message());
}

void OutputFolder::settle(const std::string& temporary, const std::string& path)
{
    std::string bytes;
    if (!readFile(temporary, bytes))
        throw std::runtime_error("cannot read back " + temporary);
    const std::string hash = hashOf(bytes);
    // Appended before the rename: if the run stops between the two, the stamp merely
    // knows one file more, and a user's file is never at the final path yet.
    std::ofstream stamp(fullPath(kStampName), std::ios::binary | std::ios::app);
    stamp << hash << ' ' << path << '\n';
    if (!stamp.flush())
        throw std::runtime_error("cannot write " + fullPath(kStampName));
    m_previous[path].insert(hash);
    std::error_code error;
    fs::rename(temporary, fullPath(path), error);
    if (error) {
        fs::remove(temporary, error);
        throw std::runtime_error("cannot write " + fullPath(path));
    }
    m_written[path] = hash;
}

void OutputFolder::writeFile(const std::string& path, const std::string& bytes)
{
    prepareFolder(path);
    const std::string temporary = fullPath(path) + kPartSuffix;
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << bytes;
        if (!out.flush())
            throw std::runtime_error("cannot write " + fullPath(path));
    }
    settle(temporary, path);
}

void OutputFolder::writePng(const std::string& path, SDL_Surface* surface)
{
    prepareFolder(path);
    const std::string temporary = fullPath(path) + kPartSuffix;
    if (IMG_SavePNG(surface, temporary.c_str()) != 0)
        throw std::runtime_error("cannot write " + fullPath(path) + ": " + IMG_GetError());
    settle(temporary, path);
}

void OutputFolder::carryOver(const std::string& path)
{
    std::string bytes;
    if (m_previous.count(path) && readFile(fullPath(path), bytes) && m_previous[path].count(hashOf(bytes)))
        m_written[path] = hashOf(bytes);
}

void OutputFolder::saveStamp() const
{
    std::ostringstream text;
    for (const auto& [path, hash] : m_written)
        text << hash << ' ' << path << '\n';
    // A stamp cut short would disown files; the new one replaces the old whole.
    const std::string temporary = fullPath(kStampName) + kPartSuffix;
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text.str();
        if (!out.flush())
            throw std::runtime_error("cannot write " + fullPath(kStampName));
    }
    std::error_code error;
    fs::rename(temporary, fullPath(kStampName), error);
    if (error)
        throw std::runtime_error("cannot write " + fullPath(kStampName) + ": " + error.message());
}

} // namespace assets
