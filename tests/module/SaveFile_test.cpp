/*
 * Checks how UserData keeps its record in userinfo.json, and how File handles raw bytes in the
 * same folder. Constructing a UserData already touches the disk: it loads the file if it can be
 * parsed, and otherwise writes a fresh one from the defaults and the host's ids. The tests
 * therefore set the host strings and plant the file before they construct a record, then compare
 * its fields or the file's unscrambled text. Unreadable content has to end in a fresh file, while
 * a failed save has to leave the old file in place.
 */
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include <rapidjson/document.h>

#include "File.h"
#include "GameSettings.h"
#include "ModuleTest.h"
#include "UserData.h"

using namespace std::string_literals;

namespace {

class SaveFileTest : public ModuleTest
{
protected:
    void SetUp() override
    {
        ModuleTest::SetUp();
        GameSettings::getInstance().resetToDefaults();
        // Set before a test constructs its UserData, because the constructor can save at once and
        // puts these into guestid and userid.
        testhost::setString("GetGuestKey", "g");
        testhost::setString("GooglePlay_getUserIndex", "u");
    }

    // The save file's text, unscrambled.
    std::string savedText() const { return UserData::simpleDecrypt(readWritable("userinfo.json")); }

    // The save file written for the defaults with the host's current identity.
    std::string freshSaveText() const
    {
        // guestkey is the guest id scrambled, then percent-encoded: 'g' is 67 hex, and 67 xor A7
        // is C0, hence %c0. There is no termsagree member until the terms are agreed to.
        return R"({"UserData":{"version":5,"gameid":"ANVLCRST","useridx":-1,"guestid":"g","guestkey":"%c0",)"
               R"("userid":"u"}})";
    }
};

TEST_F(SaveFileTest, ScramblingTwiceGivesTheTextBack)
{
    ASSERT_EQ(GameSettings::getInstance().scrambleKeyByte, 167);
    ASSERT_EQ(GameSettings::getInstance().scrambleKey16, "Kr8vQ2mZ7pLx4NbT");
    // The s suffix keeps the zero byte inside the third sample; a plain literal would end there.
    // The last sample repeats the key byte (167 is A7), so it scrambles to 1000 zeros.
    const std::string samples[] = {"", "plain text", "\xA7\x00\xff 한글"s, std::string(1000, '\xA7')};
    for (const std::string& text : samples) {
        EXPECT_EQ(UserData::simpleDecrypt(UserData::simpleEncrypt(text)), text);
        EXPECT_EQ(UserData::simpleEncrypt2(UserData::simpleEncrypt2(text)), text);
        EXPECT_EQ(UserData::simpleEncrypt(text).size(), text.size());
    }
    EXPECT_EQ(UserData::simpleEncrypt("\xA7g"), "\x00\xC0"s); // the key byte becomes 0
    // Byte i meets key character i mod 16.
    EXPECT_EQ(UserData::simpleEncrypt2(std::string(17, '\0')), "Kr8vQ2mZ7pLx4NbTK");
}

TEST_F(SaveFileTest, SaveFileIsTheScrambledCompactIdentityDocument)
{
    UserData record;
    EXPECT_EQ(savedText(), freshSaveText());

    record.m_nUserIdx = 7;
    record.m_bTermsAgreed = true;
    record.m_nCoin = 999; // not part of the file
    // The ids are read from the host again at save time, and a null user index is stored as an
    // empty userid.
    testhost::setString("GetGuestKey", "g2");
    testhost::setString("GooglePlay_getUserIndex", nullptr);
    ASSERT_TRUE(record.SaveUserData(false));
    // "g2" scrambled is C0 95, then percent-encoded.
    EXPECT_EQ(savedText(), R"({"UserData":{"version":5,"gameid":"ANVLCRST","useridx":7,"guestid":"g2",)"
                           R"("guestkey":"%c0%95","userid":"","termsagree":1}})");
    EXPECT_EQ(record.m_strGuestId, "g2");
    EXPECT_EQ(record.m_nSavedTime, static_cast<int>(kDeviceTime));
    EXPECT_FALSE(std::filesystem::exists(writable() / "userinfo.json.tmp"));

    ASSERT_TRUE(record.SaveUserData(true));
    EXPECT_EQ(record.m_nSavedTime, 0);
}

TEST_F(SaveFileTest, WriteDocumentReplacesAnEarlierUserDataMember)
{
    UserData record;
    rapidjson::Document doc;
    // rapidjson lets an object hold two members of one name, and a lookup finds the first. Adding
    // without removing would leave "old" in view and make three members.
    doc.Parse(R"({"UserData":{"old":1},"other":2})");
    record.WriteDocumentWithCoin(doc, 123, 456, true);
    ASSERT_TRUE(doc["UserData"].IsObject());
    EXPECT_FALSE(doc["UserData"].HasMember("old"));
    EXPECT_EQ(doc["UserData"]["version"].GetInt(), 5);
    EXPECT_EQ(doc["other"].GetInt(), 2);
    EXPECT_EQ(doc.MemberCount(), 2u);
}

TEST_F(SaveFileTest, ScrambledFileWithZeroBytesRoundTrips)
{
    // "§" is C2 A7: its second byte scrambles to 0.
    testhost::setString("GetGuestKey", "guest\xC2\xA7key");
    {
        UserData first;
        first.m_nUserIdx = 42;
        ASSERT_TRUE(first.SaveUserData(false));
    }
    // The guest id goes into the document as it is, so its A7 byte is a zero in the file. Reading
    // the file as a zero-terminated string would cut it off there.
    ASSERT_NE(readWritable("userinfo.json").find('\0'), std::string::npos);
    const std::string saved = readWritable("userinfo.json");

    UserData second;
    EXPECT_EQ(second.m_nUserIdx, 42);
    EXPECT_EQ(readWritable("userinfo.json"), saved); // loaded, so no fresh save
}

TEST_F(SaveFileTest, PlainFileIsAccepted)
{
    // Neither scrambled nor complete: the values present are taken over, and loading does not
    // rewrite the file in scrambled form.
    const std::string plain = R"({"UserData":{"useridx":42,"termsagree":1}})";
    writeWritable("userinfo.json", plain);
    UserData record;
    EXPECT_EQ(record.m_nUserIdx, 42);
    EXPECT_TRUE(record.m_bTermsAgreed);
    EXPECT_EQ(readWritable("userinfo.json"), plain);
}

struct BadFile
{
    const char* name;
    std::string bytes;
};

std::string noise(size_t size)
{
    // The standard fixes mt19937's sequence for a given seed, so each run gets the same bytes.
    std::mt19937 generator(7);
    std::string bytes(size, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(generator());
    return bytes;
}

class BrokenSaveFileTest : public SaveFileTest, public ::testing::WithParamInterface<BadFile>
{
};

TEST_P(BrokenSaveFileTest, KeepsTheDefaultsAndWritesAFreshFile)
{
    writeWritable("userinfo.json", GetParam().bytes);
    UserData record;
    EXPECT_EQ(record.m_nUserIdx, -1);
    EXPECT_FALSE(record.m_bTermsAgreed);
    EXPECT_EQ(record.m_strGuestId, "g");
    EXPECT_EQ(savedText(), freshSaveText());
}

// Scrambled during static initialisation, before a fixture's SetUp has run. The text has 74 bytes
// and scrambling keeps the length, so the truncated case holds 37 bytes and ends inside the gameid
// string, ahead of useridx.
const std::string kGoodSave =
    UserData::simpleEncrypt(R"({"UserData":{"version":5,"gameid":"ANVLCRST","useridx":42,"termsagree":1}})");

// The last case is 10 << 20 = 10485760 nested arrays, which would take a parser that recurses per
// level just as deep into the call stack.
INSTANTIATE_TEST_SUITE_P(BadInput, BrokenSaveFileTest,
                         ::testing::Values(BadFile{"Empty", ""},
                                           BadFile{"Truncated", kGoodSave.substr(0, kGoodSave.size() / 2)},
                                           BadFile{"NotJson", "this is not json"},
                                           BadFile{"TenMegabytesOfNoise", noise(10 << 20)},
                                           BadFile{"TenMegabytesOfBrackets", std::string(10 << 20, '[')}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SaveFileTest, FailedWriteKeepsThePreviousFile)
{
    UserData record;
    // The constructor's own save has to succeed first; the folder made next then stops the second
    // one.
    const std::string before = readWritable("userinfo.json");
    // The temporary file cannot be created where a folder is in its way.
    std::filesystem::create_directory(writable() / "userinfo.json.tmp");
    record.m_nUserIdx = 5;
    EXPECT_FALSE(record.SaveUserData(false));
    EXPECT_EQ(readWritable("userinfo.json"), before);
}

// A save that cannot be written leaves the record as it was: the time of the
// last save and both ids are only refreshed by a save that happened.
TEST_F(SaveFileTest, FailedWriteLeavesTheRecordAsItWas)
{
    UserData record;
    // None of these is what a save would store, so a refresh made before the write succeeded would
    // show.
    record.m_nSavedTime = 123;
    record.m_strGuestId = "before-guest";
    record.m_strUserId = "before-user";
    std::filesystem::create_directory(writable() / "userinfo.json.tmp");
    EXPECT_FALSE(record.SaveUserData(false));
    EXPECT_EQ(record.m_nSavedTime, 123);
    EXPECT_EQ(record.m_strGuestId, "before-guest");
    EXPECT_EQ(record.m_strUserId, "before-user");

    std::filesystem::remove(writable() / "userinfo.json.tmp");
    EXPECT_TRUE(record.SaveUserData(false));
    EXPECT_EQ(record.m_strGuestId, "g");
    EXPECT_EQ(record.m_strUserId, "u");
}

TEST_F(SaveFileTest, FileReadsAndWritesInTheWritableFolder)
{
    unsigned long size = 99;
    EXPECT_EQ(File::ReadWritableFile("missing.bin", &size), nullptr);
    EXPECT_EQ(size, 0u);

    File file;
    EXPECT_EQ(file.Write("x", 1), 0); // closed
    EXPECT_EQ(file.Close(), 0);
    ASSERT_TRUE(file.Open("data.bin", "w"));
    EXPECT_EQ(file.Write("a\0b", 3), 3);
    EXPECT_EQ(file.Close(), 0);

    auto bytes = File::ReadWritableFile("data.bin", &size);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.get()), size), "a\0b"s);

    writeWritable("empty.bin", "");
    // An empty file gives a non-null buffer of size 0. The pointer alone tells it apart from a
    // missing file, whose size is 0 too.
    bytes = File::ReadWritableFile("empty.bin", &size);
    EXPECT_NE(bytes, nullptr);
    EXPECT_EQ(size, 0u);
}

} // namespace
