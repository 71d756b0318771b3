#include "PageFiles.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace anvilserver {
namespace {

// The page's files, by their extension; anything else is not served.
struct FileType
{
    std::string_view extension;
    const char* contentType;
};
constexpr FileType kFileTypes[] = {
    {".html", "text/html; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".wasm", "application/wasm"},
    {".data", "application/octet-stream"},
    {".txt", "text/plain; charset=utf-8"},
    {".json", "application/json; charset=utf-8"},
    {".pem", "text/plain; charset=us-ascii"},
    {".png", "image/png"},
    {"play-push-token", "text/plain; charset=us-ascii"},
};

// The page runs the game's WebAssembly and its own modules, from this origin only, and nothing else:
// no inline script, no other origin, no framing.
const std::vector<std::pair<std::string, std::string>> kPageHeaders = {
    {"Content-Security-Policy",
     "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self'; img-src 'self' data: "
     "blob:; "
     "connect-src 'self'; object-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'"},
    {"X-Content-Type-Options", "nosniff"},
    {"Cache-Control", "no-cache"},
};

HttpReply notFound()
{
    return HttpReply{404, "text/plain; charset=utf-8", "no such file\n", {}, kPageHeaders};
}

// Names of [A-Za-z0-9._-] parts between slashes, none empty or starting with a dot (no "..", no hidden
// files), at most a few folders deep.
bool plainPath(std::string_view path)
{
    if (path.empty() || path.size() > 200 || std::count(path.begin(), path.end(), '/') > 3)
        return false;
    bool partStart = true;
    for (char c : path) {
        if (c == '/') {
            if (partStart)
                return false;
            partStart = true;
            continue;
        }
        if (partStart && c == '.')
            return false;
        partStart = false;
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_')
            return false;
    }
    return !partStart;
}

} // namespace

PageFiles::PageFiles(std::filesystem::path folder) : m_folder(std::move(folder))
{
}

HttpReply PageFiles::serve(std::string_view path) const
{
    std::string_view name = path.substr(kPrefix.size());
    if (name.empty())
        name = "index.html";
    if (m_folder.empty() || !plainPath(name))
        return notFound();
    const FileType* type = nullptr;
    for (const FileType& t : kFileTypes)
        if (name.ends_with(t.extension))
            type = &t;
    if (!type)
        return notFound();
    // The file must really lie inside the folder, not through a link out of it.
    std::error_code error;
    const auto root = std::filesystem::canonical(m_folder, error);
    const auto file = std::filesystem::canonical(m_folder / name, error);
    if (error || !std::filesystem::is_regular_file(file))
        return notFound();
    const auto inside = std::mismatch(root.begin(), root.end(), file.begin(), file.end());
    if (inside.first != root.end())
        return notFound();
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return HttpReply{200, type->contentType, bytes.str(), {}, kPageHeaders};
}

} // namespace anvilserver
