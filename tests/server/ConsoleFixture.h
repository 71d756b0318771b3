#pragma once

// The operator console's listener beside an in-process game server, and an operator's browser to talk to it.
#include "ServerFixture.h"

#include "ConsoleServer.h"
#include "PasswordHash.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace anvilserver::test {

inline constexpr const char* kSupportPassword = "support-password-1";
inline constexpr const char* kAdminPassword = "admin-password-12";

// An operator's browser: keeps the session cookie and the CSRF token the sign-in gave, and gives every
// change the id of its own form submission, as the page does.
struct Operator
{
    httplib::Client http;
    std::string cookie, csrf;
    httplib::Headers extra; // sent with every request (a Host or Origin of a test's choosing)

    explicit Operator(int port) : http("127.0.0.1", port) {}

    httplib::Headers headers(const std::string& token) const
    {
        httplib::Headers h = extra;
        if (!cookie.empty())
            h.emplace("Cookie", cookie);
        if (!token.empty())
            h.emplace("X-CSRF-Token", token);
        return h;
    }
    int signIn(const std::string& name, const std::string& password)
    {
        auto reply = http.Post("/api/signin", headers("sign-in"),
                               "name=" + encode(name) + "&password=" + encode(password),
                               "application/x-www-form-urlencoded");
        if (!reply)
            return -1;
        if (reply->status == 200) {
            std::string setCookie = reply->get_header_value("Set-Cookie");
            cookie = setCookie.substr(0, setCookie.find(';'));
            rapidjson::Document doc;
            doc.Parse(reply->body.c_str());
            csrf = doc["csrf"].GetString();
        }
        return reply->status;
    }
    // A read, with the session's CSRF token as the page sends it (a read that leaves an audit row needs it).
    httplib::Result get(const std::string& path) { return getWithToken(path, csrf); }
    httplib::Result getWithToken(const std::string& path, const std::string& token)
    {
        return http.Get(path, headers(token));
    }
    // A change, with a new request id unless the body names one.
    httplib::Result post(const std::string& path, const std::string& body)
    {
        return postWithToken(path, body, csrf);
    }
    httplib::Result postWithToken(const std::string& path, const std::string& body, const std::string& token)
    {
        static std::atomic<int> submissions{0};
        const std::string withId =
            body.find("request_id=") == std::string::npos
                ? body + (body.empty() ? "" : "&") + "request_id=test-" + std::to_string(++submissions)
                : body;
        return http.Post(path, headers(token), withId, "application/x-www-form-urlencoded");
    }
    // The reply's JSON (an empty object when there was no reply).
    static rapidjson::Document json(const httplib::Result& reply)
    {
        rapidjson::Document doc;
        doc.Parse(reply ? reply->body.c_str() : "{}");
        return doc;
    }
};

// The operator command, as the shell's user runs it, with `input` on its standard input: exit status and
// what it printed.
inline std::pair<int, std::string> adminCommand(const ServerFixture& server, const std::string& arguments,
                                                const std::string& input = "")
{
    const std::string output =
        (std::filesystem::temp_directory_path() / ("anvil-console-admin-" + std::to_string(getpid())))
            .string();
    const std::string command = "printf '%s\\n' '" + input + "' | " + ANVIL_SERVER_BINARY + " admin --db '" +
                                server.databasePath() + "' " + arguments + " > " + output + " 2>&1";
    const int status = std::system(command.c_str());
    std::ifstream in(output);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(output);
    return {WEXITSTATUS(status), text};
}

class ConsoleFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (auto [name, role, password] :
             {std::tuple{"sam", "support", kSupportPassword}, std::tuple{"ada", "admin", kAdminPassword}})
            server.execute(
                std::string("INSERT INTO operators (name, role, password_hash, created) VALUES ('") + name +
                "', '" + role + "', '" + hashPassword(password) + "', 0)");
        options.webDir = ANVIL_CONSOLE_WEB_DIR;
        adjust(options);
        console = std::make_unique<ConsoleServer>(server.game(), options);
        port = console->bind("127.0.0.1", 0);
        ASSERT_GT(port, 0);
        thread = std::thread([this] { console->run(); });
        player.login("console-player");
    }
    void TearDown() override
    {
        console->stop();
        thread.join();
    }
    // A test's own settings of the console.
    virtual void adjust(ConsoleOptions&) {}

    Operator signedIn(const char* name, const char* password)
    {
        Operator op(port);
        EXPECT_EQ(op.signIn(name, password), 200);
        return op;
    }
    std::int64_t count(const std::string& table) { return server.scalar("SELECT count(*) FROM " + table); }
    std::int64_t audited(const std::string& action) { return count("audit WHERE action = '" + action + "'"); }
    // Everything an operator can change, to show that a refused request changed none of it.
    std::vector<std::int64_t> changeable()
    {
        return {count("mail"), count("coupons"), count("notices"), count("audit")};
    }
    std::string mailTo(int to) const
    {
        return "to=" + std::to_string(to) + "&sender=GM&msg=" + encode("Sorry for the wait") +
               "&item=1&count=1000";
    }

    ServerFixture server;
    GameClient player = server.client();
    ConsoleOptions options;
    std::unique_ptr<ConsoleServer> console;
    std::thread thread;
    int port = 0;
};

} // namespace anvilserver::test
