// anvilcrest-store-keys [--tests] FOLDER: the keys and certificates of our own stores, and the game
// server's stores file for them, made in FOLDER where missing (see StoreKeys.h). Run by the build.
#include "StoreKeys.h"

#include <cstdio>
#include <exception>
#include <string>

int main(int argc, char** argv)
{
    const bool forTests = argc == 3 && std::string(argv[1]) == "--tests";
    if (argc != 2 && !forTests) {
        std::fprintf(stderr, "usage: anvilcrest-store-keys [--tests] FOLDER\n");
        return 2;
    }
    try {
        storekeys::makeStoreFolder(argv[argc - 1], forTests);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "anvilcrest-store-keys: %s\n", e.what());
        return 1;
    }
    return 0;
}
