#include <fstream>
#include <string>

#include "GameSettings.h"
#include "ModuleTest.h"
#include "UserData.h"

using namespace std::string_literals;

namespace {

class GameSettingsTest : public ModuleTest
{
protected:
    void TearDown() override
    {
        GameSettings::getInstance().resetToDefaults();
        ModuleTest::TearDown();
    }
};

TEST_F(GameSettingsTest, ShippedFileHoldsTheKeysTheServerShares)
{
    GameSettings& settings = GameSettings::getInstance();
    ASSERT_TRUE(settings.loadFile(ANVIL_SETTINGS_FILE));
    EXPECT_EQ(settings.scrambleKeyByte, 167);
    EXPECT_EQ(settings.scrambleKey16, "Kr8vQ2mZ7pLx4NbT");
    EXPECT_EQ(settings.gameServer, "127.0.0.1:8480");
    EXPECT_EQ(settings.httpConnectTimeoutSeconds, 5);
    EXPECT_EQ(settings.checkQ3, 9973);
    EXPECT_EQ(settings.storePages.count("default"), 1u);
}

TEST_F(GameSettingsTest, ARunsOwnFileReplacesTheKeysItHolds)
{
    const auto path = writable() / "other.json";
    std::ofstream(path)
        << R"({"scramble_key_byte":34,"scramble_key16":"0123456789abcdef","game_server":"h:1"})";
    GameSettings& settings = GameSettings::getInstance();
    ASSERT_TRUE(settings.loadFile(path.string()));
    EXPECT_EQ(settings.gameServer, "h:1");
    EXPECT_EQ(settings.httpTotalTimeoutSeconds, 20); // not in the file: kept
    // The scramblers follow the settings.
    EXPECT_EQ(UserData::simpleEncrypt("\x22"), "\0"s);
    EXPECT_EQ(UserData::simpleEncrypt2(std::string(2, '\0')), "01");
}

TEST_F(GameSettingsTest, UnusableValuesAreRefused)
{
    GameSettings& settings = GameSettings::getInstance();
    EXPECT_FALSE(settings.loadText("not json"));
    EXPECT_FALSE(settings.loadText("[1]"));
    EXPECT_FALSE(settings.loadFile((writable() / "missing.json").string()));
    // A constant of the wrong type keeps its value; the rest of the file applies.
    ASSERT_TRUE(settings.loadText(R"({"check_m":"8","game_server":"h:2"})"));
    EXPECT_EQ(settings.checkM, 7);
    EXPECT_EQ(settings.gameServer, "h:2");
}

// Keys that are not exactly what they must be would scramble differently from
// the server (or not at all: an empty key divides by zero), so a file holding
// one is refused whole, with one line naming the key.
TEST_F(GameSettingsTest, AFileWithABadKeyIsRefusedWhole)
{
    const struct
    {
        const char* json;
        const char* key;
    } cases[] = {
        {R"({"game_server":"h:1","scramble_key16":"\u0000aaaaaaaaaaaaaaa"})", "scramble_key16"},
        {R"({"game_server":"h:1","scramble_key16":"aaaaaaa\u0000aaaaaaaa"})", "scramble_key16"},
        {R"({"game_server":"h:1","scramble_key16":"short"})", "scramble_key16"},
        {R"({"game_server":"h:1","scramble_key16":"0123456789abcdefg"})", "scramble_key16"},
        {R"({"game_server":"h:1","scramble_key16":16})", "scramble_key16"},
        {R"({"game_server":"h:1","scramble_key_byte":300})", "scramble_key_byte"},
        {R"({"game_server":"h:1","scramble_key_byte":-1})", "scramble_key_byte"},
        {R"({"game_server":"h:1","scramble_key_byte":"167"})", "scramble_key_byte"},
    };
    GameSettings& settings = GameSettings::getInstance();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const size_t before = logLines().size();
        EXPECT_FALSE(settings.loadText(c.json));
        EXPECT_EQ(settings.gameServer, "127.0.0.1:8480") << "nothing of the file is used";
        EXPECT_EQ(settings.scrambleKey16, "Kr8vQ2mZ7pLx4NbT");
        EXPECT_EQ(settings.scrambleKeyByte, 167);
        const auto lines = logLines();
        ASSERT_EQ(lines.size(), before + 1);
        EXPECT_NE(lines.back().find(c.key), std::string::npos) << lines.back();
        // The scramblers go on with the shipped keys.
        EXPECT_EQ(UserData::simpleEncrypt2(UserData::simpleEncrypt2("check")), "check");
    }
}

} // namespace
