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
    // A key of another length would break the agreement with the server.
    ASSERT_TRUE(settings.loadText(R"({"scramble_key16":"short","scramble_key_byte":300,"check_m":"8"})"));
    EXPECT_EQ(settings.scrambleKey16, "Kr8vQ2mZ7pLx4NbT");
    EXPECT_EQ(settings.scrambleKeyByte, 167);
    EXPECT_EQ(settings.checkM, 7);
}

} // namespace
