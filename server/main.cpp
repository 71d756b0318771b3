#include "Admin.h"
#include "GameServer.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

int usage()
{
    std::fprintf(
        stderr,
        "usage: anvilcrest-server --listen HOST:PORT --db PATH|postgresql://URI --config SETTINGS.json\n"
        "                         [--data DIR] [--store-key PUBLIC.pem] [--threads N] [--log-requests]\n"
        "       anvilcrest-server admin --db PATH --config SETTINGS.json COMMAND ...\n"
        "       (anvilcrest-server admin help lists the operator commands)\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "admin") == 0)
        return anvilserver::runAdmin(argc - 2, argv + 2);
    std::string listen = "127.0.0.1:8480", db, config, dataDir, storeKey;
    anvilserver::ServerOptions options;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (arg == "--listen")
            listen = value();
        else if (arg == "--db")
            db = value();
        else if (arg == "--config")
            config = value();
        else if (arg == "--data")
            dataDir = value();
        else if (arg == "--store-key")
            storeKey = value();
        else if (arg == "--threads")
            options.threads = std::atoi(value().c_str());
        else if (arg == "--log-requests")
            options.logRequests = true;
        else
            return usage();
    }
    auto colon = listen.rfind(':');
    if (db.empty() || config.empty() || colon == std::string::npos || options.threads < 1)
        return usage();
    std::string host = listen.substr(0, colon);
    int port = std::atoi(listen.c_str() + colon + 1);
    try {
        options.databasePath = db;
        auto settings = anvilserver::loadServerConfig(config, dataDir);
        if (!storeKey.empty())
            anvilserver::loadStorePublicKey(settings, storeKey);
        else
            std::fprintf(stderr, "anvilcrest-server: no --store-key: store purchases are refused\n");
        auto data = anvilserver::GameData::load(settings.dataDir);
        anvilserver::GameServer server(std::move(settings), std::move(data), options);
        const int bound = server.bind(host, port);
        if (bound <= 0) {
            std::fprintf(stderr, "anvilcrest-server: cannot listen on %s\n", listen.c_str());
            return 1;
        }
        server.stopOnSignals();
        std::fprintf(stderr, "anvilcrest-server: listening on %s:%d\n", host.c_str(),
                     bound); // port 0: the one picked
        server.listenAfterBind();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "anvilcrest-server: %s\n", e.what());
        return 1;
    }
    return 0;
}
