// Load on the room endpoint: ROOMS rooms of four players, each player sending RATE room messages a second,
// its connection on one of the instances given (player k on instance k mod n, so a room's four are spread
// over them). Every message carries the moment it was sent; every receiver notes how long it took to
// arrive. Prints one line of figures (bench/rooms/rooms-load.sh makes the table of bench/RESULTS.md).
//   room_load --game HOST:PORT[,HOST:PORT...] --admin PORT[,PORT...] --pids PID[,PID...]
//             --rooms N [--rate 20] [--warmup 5] [--seconds 10] [--threads 4] [--redis redis://HOST:PORT]
#include "PercentCodec.h"
#include "Scramble.h"

#include <httplib.h>
#include <rapidjson/document.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

std::int64_t wallMicros()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::vector<std::string> split(const std::string& text)
{
    std::vector<std::string> parts;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, ',');)
        if (!part.empty())
            parts.push_back(part);
    return parts;
}

struct Address
{
    std::string host;
    int port = 0;
};

Address address(const std::string& text)
{
    const auto colon = text.rfind(':');
    return {text.substr(0, colon), std::stoi(text.substr(colon + 1))};
}

// A new player: logged in (its session cookie) with its multiplayer id.
struct Login
{
    std::string cookie, mpid;
};

Login login(const Address& game, const std::string& device)
{
    httplib::Client http(game.host, game.port);
    http.set_read_timeout(30, 0);
    const std::string key = anvilserver::percentEncode(anvilserver::scrambleWithByte("EMPTY", 167));
    const std::string body = "userid=EMPTY&useridx=-1&guestid=" + device + "&key=" + key +
                             "&usertype=0&verm=1&vern=0&verb=0&pushkey=&pushenabled=1";
    auto reply = http.Post("/ancrx_service/userinfo.php", body, "application/x-www-form-urlencoded");
    if (!reply || !reply->has_header("Set-Cookie"))
        throw std::runtime_error("login of " + device + " failed");
    auto text = anvilserver::percentDecode(reply->body);
    rapidjson::Document doc;
    doc.Parse(text ? text->c_str() : "");
    if (!doc.IsObject() || !doc.HasMember("UserData"))
        throw std::runtime_error("login of " + device + " answered no player");
    const std::string cookie = reply->get_header_value("Set-Cookie");
    return {cookie.substr(0, cookie.find(';')), doc["UserData"]["mpid"].GetString()};
}

// What the receivers measured, per thread, merged at the end.
struct Tally
{
    std::vector<std::int64_t> latencies; // microseconds, messages received in the measured window
    std::uint64_t sent = 0, received = 0, refused = 0;
};

std::atomic<bool> g_measuring{false}, g_stopping{false};

class Player : public std::enable_shared_from_this<Player>
{
public:
    Player(asio::io_context& io, Login who, Tally& tally, int rate)
        : m_ws(io), m_timer(io), m_who(std::move(who)), m_tally(tally), m_period(1000000 / rate)
    {
    }

    void connect(const Address& game, std::atomic<int>& greeted)
    {
        tcp::resolver resolver(m_ws.get_executor());
        asio::connect(m_ws.next_layer(), resolver.resolve(game.host, std::to_string(game.port)));
        m_ws.next_layer().set_option(tcp::no_delay(true));
        m_ws.set_option(websocket::stream_base::decorator(
            [cookie = m_who.cookie](websocket::request_type& request) { request.set("Cookie", cookie); }));
        m_ws.handshake(game.host + ":" + std::to_string(game.port), "/rooms");
        m_greeted = &greeted;
        read();
    }

    void askForRoom()
    {
        asio::post(m_ws.get_executor(),
                   [self = shared_from_this()] { self->write(R"({"op":"quick","players":4})"); });
    }

    bool inRoom() const { return m_inRoom.load(); }

    void leave()
    {
        asio::post(m_ws.get_executor(), [self = shared_from_this()] {
            self->m_timer.cancel();
            self->write(R"({"op":"leave"})");
        });
    }

private:
    void read()
    {
        m_ws.async_read(m_in, [self = shared_from_this()](beast::error_code error, std::size_t) {
            if (error)
                return;
            self->take(beast::buffers_to_string(self->m_in.data()));
            self->m_in.consume(self->m_in.size());
            self->read();
        });
    }

    void take(const std::string& frame)
    {
        rapidjson::Document event;
        event.Parse(frame.c_str());
        if (!event.IsObject() || !event.HasMember("ev"))
            return;
        const std::string ev = event["ev"].GetString();
        if (ev == "hello") {
            ++*m_greeted;
        } else if (ev == "room") {
            m_inRoom = true;
            // The first message at a random moment of the period, so that the players do not send in step.
            std::mt19937 random(std::random_device{}());
            schedule(std::uniform_int_distribution<int>(0, m_period)(random));
        } else if (ev == "msg") {
            rapidjson::Document message;
            message.Parse(event["text"].GetString());
            if (g_measuring && message.IsObject() && message.HasMember("t")) {
                m_tally.latencies.push_back(wallMicros() - message["t"].GetInt64());
                ++m_tally.received;
            }
        } else if (ev == "refused") {
            ++m_tally.refused;
        }
    }

    void schedule(int micros)
    {
        m_timer.expires_after(std::chrono::microseconds(micros));
        m_timer.async_wait([self = shared_from_this()](beast::error_code error) {
            if (error || g_stopping)
                return;
            // A hit message of the game, with the moment it was sent.
            const std::string text = "{\\\"mpid\\\":\\\"" + self->m_who.mpid +
                                     "\\\", \\\"mpidx\\\":" + self->m_who.mpid +
                                     ", \\\"type\\\":20, \\\"t\\\":" + std::to_string(wallMicros()) + "}";
            self->write("{\"op\":\"send\",\"text\":\"" + text + "\"}");
            if (g_measuring)
                ++self->m_tally.sent;
            self->schedule(self->m_period);
        });
    }

    void write(std::string frame)
    {
        m_out.push_back(std::move(frame));
        if (m_out.size() == 1)
            writeNext();
    }

    void writeNext()
    {
        m_ws.async_write(asio::buffer(m_out.front()),
                         [self = shared_from_this()](beast::error_code error, std::size_t) {
                             if (error)
                                 return;
                             self->m_out.erase(self->m_out.begin());
                             if (!self->m_out.empty())
                                 self->writeNext();
                         });
    }

    websocket::stream<tcp::socket> m_ws;
    asio::steady_timer m_timer;
    beast::flat_buffer m_in;
    std::vector<std::string> m_out;
    Login m_who;
    Tally& m_tally;
    int m_period; // microseconds between two messages
    std::atomic<int>* m_greeted = nullptr;
    std::atomic<bool> m_inRoom{false};
};

long rssKb(int pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmRSS:"))
            return std::stol(line.substr(6));
    return -1;
}

// The counter `series` of an instance's /metrics (its operator listener on 127.0.0.1:port).
double metric(int port, const std::string& series)
{
    httplib::Client http("127.0.0.1", port);
    auto reply = http.Get("/metrics");
    if (!reply)
        return -1;
    const auto at = reply->body.find("\n" + series + " ");
    return at == std::string::npos ? -1 : std::stod(reply->body.substr(at + series.size() + 2));
}

std::int64_t percentile(std::vector<std::int64_t>& sorted, double fraction)
{
    if (sorted.empty())
        return -1;
    return sorted[std::min(sorted.size() - 1,
                           static_cast<std::size_t>(fraction * static_cast<double>(sorted.size())))];
}

} // namespace

int main(int argc, char** argv)
{
    std::map<std::string, std::string> args{
        {"--rate", "20"}, {"--warmup", "5"}, {"--seconds", "10"}, {"--threads", "4"}};
    for (int i = 1; i + 1 < argc; i += 2)
        args[argv[i]] = argv[i + 1];
    if (!args.contains("--game") || !args.contains("--rooms")) {
        std::fprintf(stderr,
                     "usage: room_load --game HOST:PORT[,…] --admin PORT[,…] --pids PID[,…] --rooms N "
                     "[--rate 20] [--warmup 5] [--seconds 10] [--threads 4]\n");
        return 2;
    }
    std::vector<Address> games;
    for (const auto& game : split(args["--game"]))
        games.push_back(address(game));
    std::vector<int> admins, pids;
    for (const auto& port : split(args["--admin"]))
        admins.push_back(std::stoi(port));
    for (const auto& pid : split(args["--pids"]))
        pids.push_back(std::stoi(pid));
    const int rooms = std::stoi(args["--rooms"]), rate = std::stoi(args["--rate"]);
    const int threads = std::stoi(args["--threads"]), players = 4 * rooms;

    // Players, logged in side by side.
    std::vector<Login> logins(static_cast<std::size_t>(players));
    {
        std::atomic<int> next{0};
        std::vector<std::thread> workers;
        const std::string run = std::to_string(std::random_device{}());
        for (int t = 0; t < 8; ++t)
            workers.emplace_back([&] {
                for (int k; (k = next++) < players;)
                    logins[static_cast<std::size_t>(k)] =
                        login(games[static_cast<std::size_t>(k) % games.size()],
                              "load-" + run + "-" + std::to_string(k));
            });
        for (auto& worker : workers)
            worker.join();
    }

    std::vector<long> rssBefore;
    for (int pid : pids)
        rssBefore.push_back(rssKb(pid));
    std::vector<std::unique_ptr<asio::io_context>> loops;
    std::vector<Tally> tallies(static_cast<std::size_t>(threads));
    for (int t = 0; t < threads; ++t)
        loops.push_back(std::make_unique<asio::io_context>(1));
    std::vector<std::shared_ptr<Player>> everyone;
    std::atomic<int> greeted{0};
    for (int k = 0; k < players; ++k) {
        const auto t = static_cast<std::size_t>(k % threads);
        everyone.push_back(
            std::make_shared<Player>(*loops[t], logins[static_cast<std::size_t>(k)], tallies[t], rate));
        everyone.back()->connect(games[static_cast<std::size_t>(k) % games.size()], greeted);
    }
    std::vector<std::thread> running;
    for (auto& loop : loops)
        running.emplace_back([&loop] {
            auto work = asio::make_work_guard(*loop);
            loop->run();
        });
    for (auto until = Clock::now() + std::chrono::seconds(60); greeted < players && Clock::now() < until;)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // What the instances hold for the connections, before any room.
    long connectionKb = 0;
    for (std::size_t i = 0; i < pids.size(); ++i)
        connectionKb += rssKb(pids[i]) - rssBefore[i];

    for (auto& player : everyone)
        player->askForRoom();
    auto seated = [&] {
        return std::count_if(everyone.begin(), everyone.end(), [](const auto& p) { return p->inRoom(); });
    };
    for (auto until = Clock::now() + std::chrono::seconds(60); seated() < players && Clock::now() < until;)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const long inRooms = seated();

    std::this_thread::sleep_for(std::chrono::seconds(std::stoi(args["--warmup"])));
    std::vector<double> outBefore;
    for (int port : admins)
        outBefore.push_back(metric(port, "anvilcrest_room_messages_total{direction=\"out\"}"));
    const auto started = Clock::now();
    g_measuring = true;
    std::this_thread::sleep_for(std::chrono::seconds(std::stoi(args["--seconds"])));
    g_measuring = false;
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    std::vector<double> outPerSecond;
    for (std::size_t i = 0; i < admins.size(); ++i)
        outPerSecond.push_back(
            (metric(admins[i], "anvilcrest_room_messages_total{direction=\"out\"}") - outBefore[i]) /
            seconds);
    long rssKbAfter = 0;
    for (int pid : pids)
        rssKbAfter += rssKb(pid);
    // What Redis holds for the rooms while they play (their logs reach back the grace and some more).
    double redisMiB = -1;
    if (args.contains("--redis")) {
        if (FILE* info = popen(("redis-cli -u " + args["--redis"] + " info memory").c_str(), "r")) {
            char line[256];
            while (std::fgets(line, sizeof line, info))
                if (std::string(line).starts_with("used_memory:"))
                    redisMiB = std::stod(line + 12) / (1024 * 1024);
            pclose(info);
        }
    }

    for (auto& player : everyone)
        player->leave();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    g_stopping = true;
    for (auto& loop : loops)
        loop->stop();
    for (auto& thread : running)
        thread.join();

    Tally all;
    for (auto& tally : tallies) {
        all.latencies.insert(all.latencies.end(), tally.latencies.begin(), tally.latencies.end());
        all.sent += tally.sent;
        all.received += tally.received;
        all.refused += tally.refused;
    }
    std::sort(all.latencies.begin(), all.latencies.end());
    std::string perInstance;
    for (double rateOut : outPerSecond)
        perInstance += (perInstance.empty() ? "" : "/") + std::to_string(static_cast<long>(rateOut));
    // rooms players seated sent/s delivered/s expected/s p50 p99 max(ms) refused out/s-per-instance
    // KiB-per-connection RSS-MiB Redis-MiB
    std::printf("%d %d %ld %.0f %.0f %.0f %.2f %.2f %.2f %llu %s %.1f %.0f %.0f\n", rooms, players, inRooms,
                static_cast<double>(all.sent) / seconds, static_cast<double>(all.received) / seconds,
                3.0 * static_cast<double>(all.sent) / seconds,
                static_cast<double>(percentile(all.latencies, 0.5)) / 1000,
                static_cast<double>(percentile(all.latencies, 0.99)) / 1000,
                all.latencies.empty() ? -1.0 : static_cast<double>(all.latencies.back()) / 1000,
                static_cast<unsigned long long>(all.refused), perInstance.c_str(),
                static_cast<double>(connectionKb) / players, static_cast<double>(rssKbAfter) / 1024,
                redisMiB);
    return 0;
}
