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
        m_previous[path] = hash;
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
    return previous != m_previous.end() && previous->second == hashOf(bytes);
}

void OutputFolder::prepareFolder(const std::string& path) const
{
    std::error_code error;
    fs::create_directories(fs::path(fullPath(path)).parent_path(), error);
    if (error)
        throw std::runtime_error("cannot create the folder of " + fullPath(path) + ": " + error.message());
}

void OutputFolder::writeFile(const std::string& path, const std::string& bytes)
{
    prepareFolder(path);
    std::ofstream out(fullPath(path), std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out.flush())
        throw std::runtime_error("cannot write " + fullPath(path));
    m_written[path] = hashOf(bytes);
}

void OutputFolder::writePng(const std::string& path, SDL_Surface* surface)
{
    prepareFolder(path);
    std::string full = fullPath(path);
    std::string bytes;
    if (IMG_SavePNG(surface, full.c_str()) != 0 || !readFile(full, bytes))
        throw std::runtime_error("cannot write " + full + ": " + IMG_GetError());
    m_written[path] = hashOf(bytes);
}

void OutputFolder::carryOver(const std::string& path)
{
    if (auto previous = m_previous.find(path); previous != m_previous.end())
        m_written.insert(*previous);
}

void OutputFolder::saveStamp() const
{
    std::ostringstream text;
    for (const auto& [path, hash] : m_written)
        text << hash << ' ' << path << '\n';
    std::ofstream out(fullPath(kStampName), std::ios::binary | std::ios::trunc);
    out << text.str();
    if (!out.flush())
        throw std::runtime_error("cannot write " + fullPath(kStampName));
}

} // namespace assets
