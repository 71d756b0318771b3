#include "ServerFixture.h"

#include "PercentCodec.h"
#include "PgTestCluster.h"
#include "Scramble.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <random>
#include <stdexcept>

namespace anvilserver::test {

GameClient::GameClient(int port) : m_http("127.0.0.1", port)
{
    m_http.set_keep_alive(true);
    m_http.set_tcp_nodelay(true);
    m_http.set_read_timeout(10, 0);
}

std::string GameClient::postRaw(const std::string& path, const std::string& body)
{
    httplib::Headers headers;
    if (!cookie.empty())
        headers.emplace("Cookie", cookie);
    auto response =
        m_http.Post(("/ancrx_service" + path).c_str(), headers, body, "application/x-www-form-urlencoded");
    if (!response)
        throw std::runtime_error("no response from " + path);
    if (response->has_header("Set-Cookie")) {
        std::string value = response->get_header_value("Set-Cookie");
        cookie = value.substr(0, value.find(';'));
    }
    return response->body;
}

rapidjson::Document GameClient::post(const std::string& path, const std::string& body, bool plain)
{
    std::string text = postRaw(path, body);
    if (!plain) {
        auto decoded = percentDecode(text);
        if (!decoded)
            throw std::runtime_error("reply of " + path + " is not percent-encoded");
        text = *decoded;
    }
    rapidjson::Document doc;
    doc.Parse(text.c_str());
    if (doc.HasParseError() || !doc.IsObject())
        throw std::runtime_error("reply of " + path + " is not a JSON object: " + text);
    return doc;
}

int GameClient::login(const std::string& guest, const std::string& extra)
{
    guestId = guest;
    std::string key = encode(scrambleWithByte("EMPTY", 167));
    auto reply = post("/userinfo.php", "userid=EMPTY&useridx=" + std::to_string(userIdx) +
                                           "&guestid=" + guest + "&key=" + key +
                                           "&usertype=0&verm=1&vern=0&verb=0&pushkey=&pushenabled=1" + extra);
    if (!reply.HasMember("result") || reply["result"].GetInt() != 100)
        throw std::runtime_error("login refused");
    userIdx = reply["UserData"]["useridx"].GetInt();
    return userIdx;
}

std::string GameClient::identity() const
{
    return "useridx=" + std::to_string(userIdx) + "&guestidx=" + guestId;
}

ServerFixture::ServerFixture(const std::function<void(ServerConfig&)>& adjust, FrontLimits front,
                             const std::string& roomsRedis)
{
    m_now = static_cast<std::int64_t>(std::time(nullptr));
    std::random_device random;
    m_dir = std::filesystem::temp_directory_path() / ("anvil-server-test-" + std::to_string(random()));
    std::filesystem::create_directories(m_dir);
    // The suite runs once on each backend: ANVIL_TEST_BACKEND=postgresql gives every server a database of
    // its own in the program's PostgreSQL cluster.
    m_dbPath = PgTestCluster::wanted() ? PgTestCluster::get().newDatabase() : (m_dir / "game.db").string();
    ServerConfig config = loadServerConfig(std::string(ANVIL_DATA_DIR) + "/settings.json");
    // These tests drive players at machine speed (hundreds of upgrades in a second): the per-player rate
    // limit, which no player's play meets, has tests of its own, and the end-to-end runs play with it on.
    config.rateLimitPerSecond = 0;
    if (adjust)
        adjust(config);
    GameData data = GameData::load(config.dataDir);
    ServerOptions options;
    options.databasePath = m_dbPath;
    options.threads = 24;
    options.front = front;
    options.roomsRedis = roomsRedis;
    m_server = std::make_unique<GameServer>(std::move(config), std::move(data), options);
    m_server->setClock([this] { return m_now.load(); });
    m_port = m_server->bindToAnyPort("127.0.0.1");
    if (m_port <= 0)
        throw std::runtime_error("cannot bind 127.0.0.1");
    m_thread = std::thread([this] { m_server->listenAfterBind(); });
}

ServerFixture::~ServerFixture()
{
    m_server->stop();
    m_thread.join();
    m_server.reset();
    std::error_code ignored;
    std::filesystem::remove_all(m_dir, ignored);
}

std::int64_t ServerFixture::scalar(const std::string& sql)
{
    if (PgTestCluster::wanted())
        return pgScalar(m_dbPath, sql);
    sqlite3* db = nullptr;
    sqlite3_open(m_dbPath.c_str(), &db);
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* statement = nullptr;
    std::int64_t value = -1;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
        value = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return value;
}

void ServerFixture::execute(const std::string& sql)
{
    if (PgTestCluster::wanted())
        return pgExecute(m_dbPath, sql);
    sqlite3* db = nullptr;
    sqlite3_open(m_dbPath.c_str(), &db);
    sqlite3_busy_timeout(db, 5000);
    char* error = nullptr;
    int status = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    std::string message = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    if (status != SQLITE_OK)
        throw std::runtime_error("test SQL failed: " + message);
}

ServerProcess::ServerProcess(const std::string& databasePath, const std::vector<std::string>& extra,
                             int asUser)
{
    std::vector<std::string> args = {
        ANVIL_SERVER_BINARY, "--listen",    "127.0.0.1:0",
        "--admin-listen",    "127.0.0.1:0", "--db",
        databasePath,        "--config",    std::string(ANVIL_DATA_DIR) + "/settings.json"};
    args.insert(args.end(), extra.begin(), extra.end());
    int errors[2];
    // Close-on-exec: a server started beside this one from another thread must not keep its pipe open.
    if (pipe2(errors, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    m_pid = fork();
    if (m_pid == 0) {
        dup2(errors[1], STDERR_FILENO);
        close(errors[0]);
        close(errors[1]);
        if (asUser >= 0 && geteuid() == 0 && (setgid(asUser) != 0 || setuid(asUser) != 0))
            _exit(127);
        std::vector<char*> argv;
        for (auto& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(errors[1]);
    // Its lines until it says where it listens, or until it ends. The pipe stays open while the child
    // runs: a write to a pipe nobody reads would end it.
    m_errors = fdopen(errors[0], "r");
    char line[512] = {};
    for (int lines = 0; m_errors && lines < 20 && std::fgets(line, sizeof line, m_errors); ++lines) {
        m_output += line;
        std::string text = line;
        auto colon = text.rfind(':');
        if (text.find("listening on") != std::string::npos && colon != std::string::npos) {
            m_port = std::atoi(text.c_str() + colon + 1);
            break;
        }
    }
}

ServerProcess::~ServerProcess()
{
    killNow();
    if (m_errors)
        std::fclose(m_errors);
}

std::string ServerProcess::killAndCollectOutput()
{
    killNow();
    char buffer[4096];
    while (m_errors) {
        std::size_t got = std::fread(buffer, 1, sizeof buffer, m_errors);
        if (got == 0)
            break;
        m_output.append(buffer, got);
    }
    return m_output;
}

void ServerProcess::killNow()
{
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }
}

int ServerProcess::wait()
{
    // A minute at most: a program that should end does so in well under a second, even on a loaded machine.
    for (auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
         m_pid > 0 && std::chrono::steady_clock::now() < until;) {
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

long ServerProcess::memoryKb(const char* field) const
{
    std::ifstream status("/proc/" + std::to_string(m_pid) + "/status");
    std::string name;
    long value = -1;
    while (status >> name) {
        if (name == std::string(field) + ":") {
            status >> value;
            return value;
        }
        status.ignore(4096, '\n');
    }
    return value;
}

Socket::Socket(int port)
{
    m_fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval timeout{5, 0}; // no send or receive blocks a test for longer
    setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    if (connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(m_fd);
        m_fd = -1;
    }
}

Socket::~Socket()
{
    if (m_fd >= 0)
        close(m_fd);
}

bool Socket::send(std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t n = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::string Socket::readAll()
{
    std::string all;
    char chunk[16384];
    for (ssize_t n; (n = recv(m_fd, chunk, sizeof chunk, 0)) > 0;)
        all.append(chunk, static_cast<std::size_t>(n));
    return all;
}

bool Socket::startRequest()
{
    if (!send("POST /ancrx_service/upgrade.php HTTP/1.1\r\nHost: game\r\nExpect: 100-continue\r\n"
              "Content-Length: 16\r\n\r\n"))
        return false;
    const std::string expected = "HTTP/1.1 100 Continue\r\n\r\n";
    std::string interim;
    while (interim.size() < expected.size()) {
        pollfd p{m_fd, POLLIN, 0};
        if (poll(&p, 1, 30000) <= 0)
            return false;
        char chunk[64];
        ssize_t n = recv(m_fd, chunk, std::min(sizeof chunk, expected.size() - interim.size()), 0);
        if (n <= 0)
            return false;
        interim.append(chunk, static_cast<std::size_t>(n));
    }
    return interim == expected;
}

bool Socket::closedByServer() const
{
    pollfd p{m_fd, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0)
        return false;
    char byte;
    return recv(m_fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) <= 0;
}

std::vector<Socket> openMany(int port, int count)
{
    std::vector<Socket> sockets;
    for (int i = 0; i < count; ++i) {
        sockets.emplace_back(port);
        if (!sockets.back().connected())
            break;
    }
    return sockets;
}

std::vector<std::unique_ptr<ServerProcess>> startServerProcesses(int count, const std::string& databasePath,
                                                                 const std::vector<std::string>& extra)
{
    std::vector<std::unique_ptr<ServerProcess>> servers(static_cast<std::size_t>(count));
    std::vector<std::thread> starting;
    for (auto& server : servers)
        starting.emplace_back([&] { server = std::make_unique<ServerProcess>(databasePath, extra); });
    for (auto& thread : starting)
        thread.join();
    for (auto& server : servers)
        if (server->port() <= 0)
            throw std::runtime_error("an instance did not start: " + server->output());
    return servers;
}

std::string encode(const std::string& text)
{
    return percentEncode(text);
}

std::string scrambledCheck(const std::string& text, const ServerConfig& config)
{
    return percentEncode(scrambleWithKey16(text, config.scrambleKey16));
}

} // namespace anvilserver::test
