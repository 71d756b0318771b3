#include "ServerFixture.h"

#include "WriteQueue.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace anvilserver;
using namespace anvilserver::test;

namespace {

constexpr int kNobody = 65534;

// Whether another user can reach `path`: every folder on the way lets others through.
bool othersCanReach(const std::filesystem::path& path)
{
    for (auto folder = std::filesystem::absolute(path).parent_path(); folder != folder.root_path();
         folder = folder.parent_path()) {
        struct stat info
        {
        };
        if (stat(folder.c_str(), &info) != 0 || !(info.st_mode & S_IXOTH))
            return false;
    }
    return true;
}

} // namespace

// SQLite opens a file it may not write read-only without a word; the server must not start on it and
// then fail every request.
TEST(Startup, ADatabaseFileThatCannotBeWrittenIsRefused)
{
    if (geteuid() == 0 && !(othersCanReach(ANVIL_SERVER_BINARY) &&
                            othersCanReach(std::string(ANVIL_DATA_DIR) + "/settings.json")))
        GTEST_SKIP() << "run as root from a folder other users cannot enter (" << ANVIL_SERVER_BINARY
                     << "): the server cannot be started as nobody to see a file it may not write";
    auto dir = std::filesystem::temp_directory_path() / ("anvil-startup-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string db = (dir / "game.db").string();
    {
        WriteQueue created(db); // a complete database, as a server leaves it
    }
    // Root writes whatever the mode says: the child then runs as nobody, who may create the WAL files
    // beside the database but not write the database itself.
    chmod(dir.c_str(), 0777);
    chmod(db.c_str(), 0444);
    ServerProcess server(db, {}, kNobody);
    EXPECT_EQ(server.wait(), 1);
    EXPECT_EQ(server.port(), 0);
    EXPECT_NE(server.output().find("read-only"), std::string::npos) << server.output();
    std::filesystem::remove_all(dir);
}

// A PostgreSQL that cannot be reached ends the start with one line naming the host and the cause: no
// SQLite file is made in its place, and the password the URI carries is not shown.
TEST(Startup, AnUnreachablePostgresqlEndsTheStartWithOneLineNamingHostAndCause)
{
    auto dir = std::filesystem::temp_directory_path() / ("anvil-startup-uri-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const auto before = std::filesystem::current_path();
    std::filesystem::current_path(dir); // where SQLite would create the file
    struct Case
    {
        std::string uri, where, cause;
    };
    // Port 1 on the loopback refuses at once; a name no resolver knows fails before any connection.
    for (const Case& c : {Case{"postgresql://anvil:s3cret@127.0.0.1:1/anvil", "127.0.0.1:1", "refused"},
                          Case{"postgres://anvil:s3cret@no-such-host.invalid/anvil", "no-such-host.invalid",
                               "translate host name"}}) {
        ServerProcess server(c.uri);
        EXPECT_EQ(server.wait(), 1) << c.uri;
        EXPECT_EQ(server.port(), 0) << c.uri;
        const std::string& out = server.output();
        const auto line = out.find("cannot reach PostgreSQL at " + c.where);
        ASSERT_NE(line, std::string::npos) << out;
        const std::string said = out.substr(line, out.find('\n', line) - line);
        EXPECT_NE(said.find(c.cause), std::string::npos) << said;
        EXPECT_EQ(out.find("s3cret"), std::string::npos) << out;
        EXPECT_EQ(out.find("listening"), std::string::npos) << out;
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir));
    std::filesystem::current_path(before);
    std::filesystem::remove_all(dir);
}

// The operator console never shares the players' port: the server refuses to start rather than serve it
// there, and says why.
TEST(Startup, TheOperatorListenerOnTheGamesPortIsRefused)
{
    auto dir = std::filesystem::temp_directory_path() / ("anvil-startup-admin-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    ServerProcess server((dir / "game.db").string(),
                         {"--listen", "127.0.0.1:48480", "--admin-listen", "127.0.0.1:48480"});
    EXPECT_EQ(server.wait(), 2);
    EXPECT_EQ(server.port(), 0);
    EXPECT_NE(server.output().find("--admin-listen must not be the game's port"), std::string::npos)
        << server.output();
    std::filesystem::remove_all(dir);
}
