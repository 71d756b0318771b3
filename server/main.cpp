#include "Admin.h"
#include "ConsoleServer.h"
#include "GameServer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

int usage()
{
    std::fprintf(
        stderr,
        "usage: anvilcrest-server --listen HOST:PORT --db PATH|postgresql://URI --config SETTINGS.json\n"
        "                         [--data DIR] [--stores STORES.json] [--threads N] [--log-requests]\n"
        "                         [--admin-listen HOST:PORT] [--console-web DIR] [--rate-limit N]\n"
        "                         [--admin-name NAME[:PORT]]... [--mail-confirm-above N] [--web DIR]\n"
        "                         [--random-seed N] [--rooms redis://HOST:PORT]\n"
        "       (the operator console and /metrics listen on --admin-listen, 127.0.0.1:8481 by\n"
        "       default; it must differ from the game's port. They answer requests for that address\n"
        "       and for each --admin-name, the host name a proxy in front of them uses. Mail of more\n"
        "       than N of anything, 100000 by default, asks the operator to confirm)\n"
        "       (--rate-limit: each player's requests a second, in place of the rules' rate_limit;\n"
        "       0 turns the limit off, as load tests that drive one player at machine speed need)\n"
        "       (--web serves the browser game's page folder, build-web/page, under /play/ on the\n"
        "       game's listener; --random-seed N makes the rules' draws repeat from run to run, for\n"
        "       tests that compare two runs)\n"
        "       (--rooms: the Redis that the instances share their rooms through; the room endpoint\n"
        "       /rooms answers 503 without it)\n"
        "       anvilcrest-server admin --db PATH|postgresql://URI COMMAND ...\n"
        "       (anvilcrest-server admin help lists the operator commands)\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "admin") == 0)
        return anvilserver::runAdmin(argc - 2, argv + 2);
    std::string listen = "127.0.0.1:8480", adminListen = "127.0.0.1:8481", db, config, dataDir, stores;
    std::string rateLimit;
    anvilserver::ConsoleOptions consoleOptions;
    consoleOptions.webDir = ANVIL_CONSOLE_WEB_DIR;
    anvilserver::ServerOptions options;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (arg == "--listen")
            listen = value();
        else if (arg == "--admin-listen")
            adminListen = value();
        else if (arg == "--console-web")
            consoleOptions.webDir = value();
        else if (arg == "--web")
            options.webDir = value();
        else if (arg == "--admin-name" && i + 1 < argc)
            consoleOptions.publicNames.push_back(value());
        else if (arg == "--mail-confirm-above" && i + 1 < argc)
            consoleOptions.rules.confirmMailAbove = std::atoll(value().c_str());
        else if (arg == "--random-seed")
            options.randomSeed = std::strtoull(value().c_str(), nullptr, 10);
        else if (arg == "--db")
            db = value();
        else if (arg == "--config")
            config = value();
        else if (arg == "--data")
            dataDir = value();
        else if (arg == "--stores")
            stores = value();
        else if (arg == "--threads")
            options.threads = std::atoi(value().c_str());
        else if (arg == "--log-requests")
            options.logRequests = true;
        else if (arg == "--rate-limit")
            rateLimit = value();
        else if (arg == "--rooms")
            options.roomsRedis = value();
        else
            return usage();
    }
    auto colon = listen.rfind(':');
    auto adminColon = adminListen.rfind(':');
    if (db.empty() || config.empty() || colon == std::string::npos || adminColon == std::string::npos ||
        options.threads < 1 || rateLimit.find_first_not_of("0123456789") != std::string::npos ||
        rateLimit.size() > 6 || consoleOptions.rules.confirmMailAbove < 1)
        return usage();
    std::string host = listen.substr(0, colon);
    int port = std::atoi(listen.c_str() + colon + 1);
    std::string adminHost = adminListen.substr(0, adminColon);
    int adminPort = std::atoi(adminListen.c_str() + adminColon + 1);
    if (adminPort != 0 && adminPort == port) {
        std::fprintf(stderr,
                     "anvilcrest-server: --admin-listen must not be the game's port %d: the operator "
                     "console is never served to players\n",
                     port);
        return 2;
    }
    try {
        options.databasePath = db;
        auto settings = anvilserver::loadServerConfig(config, dataDir);
        if (!rateLimit.empty())
            settings.rateLimitPerSecond = std::atoi(rateLimit.c_str());
        if (!stores.empty())
            anvilserver::loadStoreSettings(settings, stores);
        else
            std::fprintf(stderr, "anvilcrest-server: no --stores: store purchases are refused\n");
        auto data = anvilserver::GameData::load(settings.dataDir);
        anvilserver::GameServer server(std::move(settings), std::move(data), options);
        const int bound = server.bind(host, port);
        if (bound <= 0) {
            std::fprintf(stderr, "anvilcrest-server: cannot listen on %s\n", listen.c_str());
            return 1;
        }
        anvilserver::ConsoleServer console(server, consoleOptions);
        const int consoleBound = console.bind(adminHost, adminPort);
        if (consoleBound <= 0 || consoleBound == bound) {
            std::fprintf(stderr, "anvilcrest-server: cannot listen on %s for the operator console\n",
                         adminListen.c_str());
            return 1;
        }
        server.stopOnSignals();
        std::fprintf(stderr, "anvilcrest-server: listening on %s:%d\n", host.c_str(),
                     bound); // port 0: the one picked
        std::fprintf(stderr, "anvilcrest-server: operator console on http://%s:%d/\n", adminHost.c_str(),
                     consoleBound);
        if (!options.webDir.empty())
            std::fprintf(stderr, "anvilcrest-server: the game in a browser on http://%s:%d%s\n", host.c_str(),
                         bound, std::string(anvilserver::PageFiles::kPrefix).c_str());
        std::thread consoleThread([&console] { console.run(); });
        server.listenAfterBind();
        console.stop();
        consoleThread.join();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "anvilcrest-server: %s\n", e.what());
        return 1;
    }
    return 0;
}
