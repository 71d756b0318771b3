// The reference server's data files (items, dungeons, roulette, the rules in
// server.json, the shared settings): the first byte picks the file, the rest
// replaces it in a copy of the shipped data. A file is taken or refused with
// a runtime_error naming it, never a crash.
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include <unistd.h>

#include "GameData.h"
#include "ServerConfig.h"

#ifndef ANVIL_DATA_DIR
#define ANVIL_DATA_DIR "data"
#endif

namespace fs = std::filesystem;

namespace {

// A copy of the shipped data, made once per process.
fs::path dataCopy()
{
    static const fs::path copy = [] {
        fs::path dir = fs::temp_directory_path() / ("anvilcrest-fuzz-data-" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        fs::copy(ANVIL_DATA_DIR, dir, fs::copy_options::recursive);
        return dir;
    }();
    return copy;
}

const char* const kFiles[] = {"server/items.json", "server/dungeons.json", "server/roulette.json",
                              "server.json", "settings.json"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const fs::path dir = dataCopy();
    const fs::path file = dir / kFiles[data[0] % std::size(kFiles)];
    const fs::path shipped = fs::path(ANVIL_DATA_DIR) / kFiles[data[0] % std::size(kFiles)];
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    try {
        anvilserver::GameData::load(dir.string());
        anvilserver::loadServerConfig((dir / "settings.json").string(), dir.string());
    } catch (const std::runtime_error&) {
    }
    fs::copy_file(shipped, file, fs::copy_options::overwrite_existing);
    return 0;
}
