// The login against the scripted fixture server: what it sends, and how each
// reply sets the login flags and decides whether the record is refilled.

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>

#include "BadReplies.h"
#include "GameSettings.h"
#include "ScreenTest.h"
#include "UserData.h"

using namespace engine;

namespace {

constexpr const char* kPath = "/ancrx_service/userinfo.php";
constexpr const char* kDeviceGuest = "guest-device";
constexpr const char* kDeviceUser = "gp-device";

// The scrambled id as the server must receive it: every byte XOR the key
// byte of the settings, then percent-encoded with lower-case escapes.
std::string scrambledKey(const std::string& id)
{
    std::string out;
    const unsigned char key = GameSettings::getInstance().scrambleKeyByte;
    for (unsigned char c : id) {
        const unsigned char x = c ^ key;
        if (std::isalnum(x) || x == '-' || x == '_' || x == '~') {
            out += static_cast<char>(x);
            continue;
        }
        char hex[4];
        std::snprintf(hex, sizeof hex, "%%%02x", x);
        out += hex;
    }
    return out;
}

// A reply of result 100 whose document carries `members` besides a name and coins.
std::string documentReply(const std::string& members)
{
    return R"({"result":100,"UserData":{"username":"Arthur","coin":5000)" +
           (members.empty() ? "" : "," + members) + "}}";
}

class Login : public ScreenTest
{
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        testhost::setString("GetGuestKey", kDeviceGuest);
        testhost::setString("GooglePlay_getUserIndex", kDeviceUser);
        user = new UserData();
        user->autorelease();
    }

    // Sends the login and steps frames until its completion ran.
    void logIn()
    {
        user->RequestDownloadSave();
        ASSERT_TRUE(stepUntil([&] { return user->m_bLoginDone; })) << "no login reply within 5 s";
    }

    bool saveFileExists() const { return std::filesystem::exists(writable() / "userinfo.json"); }

    RefPtr<UserData> user;
};

TEST_F(Login, EachReplySetsTheFlagsAndAppliesOnlyThisPlayersNewDocument)
{
    struct Case
    {
        const char* name;
        FixtureServer::Reply reply;
        bool failed;
        bool updateRequired;
        bool applied; // the document went into the record and the save file was written
    };
    const Case cases[] = {
        {"version 3 of this device and account",
         {200, documentReply(R"("version":3,"guestid":"guest-device","userid":"gp-device")")},
         false,
         false,
         true},
        {"version 2 is not applied",
         {200, documentReply(R"("version":2,"guestid":"guest-device")")},
         false,
         false,
         false},
        {"no version is not applied", {200, documentReply("")}, false, false, false},
        {"no document", {200, R"({"result":100})"}, false, false, false},
        {"a document that is not an object", {200, R"({"result":100,"UserData":[3]})"}, false, false, false},
        {"900: nothing to apply",
         {200, R"({"result":900,"UserData":{"version":3,"username":"Arthur"}})"},
         false,
         false,
         false},
        {"910: update first", {200, R"({"result":910})"}, false, true, false},
        {"server 1.0.1 is newer",
         {200, documentReply(R"("version":3,"verm":1,"vern":0,"verb":1)")},
         false,
         true,
         false},
        {"server 1.1.0 is newer",
         {200, documentReply(R"("version":3,"verm":1,"vern":1,"verb":0)")},
         false,
         true,
         false},
        {"server 2.0.0 is newer",
         {200, documentReply(R"("version":3,"verm":2,"vern":0,"verb":0)")},
         false,
         true,
         false},
        {"server 1.-1.5 is not newer",
         {200, documentReply(R"("version":3,"verm":1,"vern":-1,"verb":5)")},
         false,
         false,
         true},
        {"server 1.0.0 is ours",
         {200, documentReply(R"("version":3,"verm":1,"vern":0,"verb":0)")},
         false,
         false,
         true},
        {"server 0.9.9 is older",
         {200, documentReply(R"("version":3,"verm":0,"vern":9,"verb":9)")},
         false,
         false,
         true},
        {"without verb there is no gate",
         {200, documentReply(R"("version":3,"verm":9,"vern":9)")},
         false,
         false,
         true},
        {"verb as text is no verb",
         {200, documentReply(R"("version":3,"verm":9,"vern":9,"verb":"1")")},
         false,
         false,
         true},
        {"without vern the major does not count",
         {200, documentReply(R"("version":3,"verm":2,"verb":0)")},
         false,
         false,
         true},
        {"guest id EMPTY: applied whatever the account",
         {200, documentReply(R"("version":3,"guestid":"EMPTY","userid":"gp-other")")},
         false,
         false,
         true},
        {"this device, another account: applied",
         {200, documentReply(R"("version":3,"guestid":"guest-device","userid":"gp-other")")},
         false,
         false,
         true},
        {"another device, this account: applied",
         {200, documentReply(R"("version":3,"guestid":"guest-other","userid":"gp-device")")},
         false,
         false,
         true},
        {"another device without an account id: applied",
         {200, documentReply(R"("version":3,"guestid":"guest-other")")},
         false,
         false,
         true},
        {"another device and another account: ignored",
         {200, documentReply(R"("version":3,"guestid":"guest-other","userid":"gp-other")")},
         false,
         false,
         false},
        {"an id that is a prefix is another id",
         {200, documentReply(R"("version":3,"guestid":"guest-dev","userid":"gp-dev")")},
         false,
         false,
         false},
        {"unknown result", {200, R"({"result":555})"}, true, false, false},
        {"result as text", {200, R"({"result":"100","UserData":{"version":3}})"}, true, false, false},
        {"no result", {200, R"({"UserData":{"version":3,"username":"Arthur"}})"}, true, false, false},
        {"HTTP 500", {500, documentReply(R"("version":3)")}, true, false, false},
        {"empty body", {200, ""}, true, false, false},
        {"undecodable body", {200, "%7B%zz%7D"}, true, false, false},
        {"not JSON", {200, "<html>busy</html>"}, true, false, false},
        {"dropped connection", {200, documentReply(R"("version":3)"), 0, true}, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.script(kPath, c.reply);
        user->m_nCoin = 77;
        user->m_bLoginFailed = true;
        user->m_bUpdateRequired = true;
        std::filesystem::remove(writable() / "userinfo.json");
        logIn();
        EXPECT_TRUE(user->m_bLoginDone);
        EXPECT_EQ(user->m_bLoginFailed, c.failed);
        EXPECT_EQ(user->m_bUpdateRequired, c.updateRequired);
        EXPECT_EQ(user->m_nCoin, c.applied ? 5000 : 77);
        EXPECT_EQ(user->m_strUserName, c.applied ? "Arthur" : ""); // the login clears the name
        EXPECT_EQ(saveFileExists(), c.applied);
    }
}

// A name cut off in the middle of a Hangul syllable must not make the game
// unplayable: the broken bytes become U+FFFD and the login goes on.
TEST_F(Login, ABrokenCharacterInTheDocumentIsReplacedAndTheLoginGoesOn)
{
    server.script(kPath, {200, R"({"result":100,"UserData":{"version":3,"username":"Ar)"
                               "\xED\x95"
                               R"("}})"});
    logIn();
    EXPECT_TRUE(user->m_bLoginDone);
    EXPECT_FALSE(user->m_bLoginFailed);
    EXPECT_EQ(user->m_strUserName, "Ar\xEF\xBF\xBD");
}

TEST_F(Login, RefusedConnectionIsAFailedLogin)
{
    int port = 0;
    {
        FixtureServer gone;
        port = gone.port();
    }
    GameSettings::getInstance().gameServer = "127.0.0.1:" + std::to_string(port);
    logIn();
    EXPECT_TRUE(user->m_bLoginFailed);
    EXPECT_FALSE(user->m_bUpdateRequired);
}

TEST_F(Login, TheBodyCarriesTheIdentityInItsOrderAndEncodings)
{
    struct Case
    {
        const char* name;
        const char* googleId; // null: the host answers null
        const char* guestKey;
        const char* pushKey;
        int clientType;
        bool mojiseActive;
        bool pushEnabled;
        std::string body;
    };
    const Case cases[] = {
        {"Mojise inactive", "gp user/1", "guest-7", "push:key", 21, false, true,
         "userid=gp user/1&useridx=42&guestid=guest-7&key=" + scrambledKey("gp user/1") +
             "&usertype=21&mojise=1&verm=1&vern=0&verb=0&pushkey=push%3akey&pushenabled=1"},
        {"Mojise active, push off, host ids missing", nullptr, nullptr, nullptr, 0, true, false,
         "userid=&useridx=42&guestid=&key=&usertype=0&verm=1&vern=0&verb=0&pushkey=&pushenabled=0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testhost::setString("GooglePlay_getUserIndex", c.googleId);
        testhost::setString("GetGuestKey", c.guestKey);
        testhost::setString("GetPushKey", c.pushKey);
        testhost::setInt("GetClientTarget", c.clientType);
        user->m_nUserIdx = 42;
        user->m_bMojiseActive = c.mojiseActive;
        user->m_bPushEnable = c.pushEnabled;
        user->m_strUserName = "Arthur";
        user->m_bLoginDone = user->m_bLoginFailed = user->m_bUpdateRequired = true;
        server.clearRequests();
        server.script(kPath, {200, R"({"result":900})", 100});

        user->RequestDownloadSave();
        EXPECT_FALSE(user->m_bLoginDone);
        EXPECT_FALSE(user->m_bLoginFailed);
        EXPECT_FALSE(user->m_bUpdateRequired);
        EXPECT_EQ(user->m_strUserName, "");
        EXPECT_EQ(user->m_strGuestId, c.guestKey ? c.guestKey : "");
        EXPECT_EQ(user->m_strUserId, c.googleId ? c.googleId : "");
        ASSERT_TRUE(stepUntil([&] { return user->m_bLoginDone; }));
        auto requests = server.requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].path, kPath);
        EXPECT_EQ(requests[0].body, c.body);
    }
}

// Every bad reply (BadReplies.h) to the login ends as a failed login: done and
// failed (the title screen then offers only to end the game), no update asked
// for, the record as loaded and no save file written.
class LoginBadReplies : public BadReplyMatrix<Login>
{
protected:
    void SetUp() override
    {
        Login::SetUp();
        user->m_nCoin = 77;
    }

    RecordFields record() override
    {
        RecordFields fields = recordFields(user.get());
        fields.push_back({"save file", saveFileExists() ? readWritable("userinfo.json") : "none"});
        return fields;
    }

    std::vector<BadReplyEndpoint> endpoints() override
    {
        return {
            {"login", kPath, ReplyFormat::Encoded,
             documentReply(R"("version":3,"guestid":"guest-device","userid":"gp-device","verm":1,"vern":0,)"
                           R"("verb":0,"rticket":4)"),
             [this] { user->RequestDownloadSave(); }, [this] { return user->m_bLoginDone; },
             [this](BadReply::Kind) {
                 EXPECT_TRUE(user->m_bLoginFailed);
                 EXPECT_FALSE(user->m_bUpdateRequired);
             },
             [] {}, [this] { return user->m_bLoginDone; }},
        };
    }
};

TEST_F(LoginBadReplies, EndAsAFailedLoginWithTheRecordAsLoaded)
{
    runBadReplies("the login");
}

} // namespace
