#pragma once

#include "HttpFront.h"

#include <filesystem>
#include <string_view>

namespace anvilserver {

// The browser game's page and its files (the web build's page folder, `--web`), served as they are under
// /play/ on the game's own listener, so that the page and the endpoints it calls share one origin.
class PageFiles
{
public:
    static constexpr std::string_view kPrefix = "/play/";

    // No folder: nothing is served (every path below the prefix is 404).
    explicit PageFiles(std::filesystem::path folder);

    // A path below kPrefix: the file, or 404 for anything that is not a plain file of the folder.
    HttpReply serve(std::string_view path) const;

private:
    std::filesystem::path m_folder;
};

} // namespace anvilserver
