// The server's own data files: a bad one stops the server at start with one line naming the file and
// what is wrong with it, whatever the content (nested 100,000 deep, sums past 2^31); sums of values
// each within range are made in 64 bits.
#include "ServerFixture.h"

#include "GameData.h"
#include "TestStores.h"

#include <gtest/gtest.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <random>
#include <set>

using namespace anvilserver;
using namespace anvilserver::test;

namespace fs = std::filesystem;

namespace {

// A copy of the shipped data that a test may spoil, one file at a time.
class DataCopy
{
public:
    DataCopy() : m_dir(fs::temp_directory_path() / ("anvil-data-" + std::to_string(std::random_device{}())))
    {
        fs::copy(ANVIL_DATA_DIR, m_dir, fs::copy_options::recursive);
    }
    ~DataCopy()
    {
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }
    const fs::path& dir() const { return m_dir; }
    std::string path(const std::string& file) const { return (m_dir / file).string(); }

    void write(const std::string& file, const std::string& text) const
    {
        std::ofstream(m_dir / file, std::ios::binary | std::ios::trunc) << text;
    }
    // The shipped file with `change` made to it.
    void edit(const std::string& file, const std::function<void(rapidjson::Document&)>& change) const
    {
        std::ifstream in(fs::path(ANVIL_DATA_DIR) / file);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        rapidjson::Document doc;
        doc.Parse(text.c_str());
        change(doc);
        rapidjson::StringBuffer out;
        rapidjson::Writer<rapidjson::StringBuffer> writer(out);
        doc.Accept(writer);
        write(file, out.GetString());
    }
    void restore(const std::string& file) const
    {
        fs::copy_file(fs::path(ANVIL_DATA_DIR) / file, m_dir / file, fs::copy_options::overwrite_existing);
    }

private:
    fs::path m_dir;
};

std::string nested(const std::string& open, const std::string& close, int depth)
{
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += open;
    for (int i = 0; i < depth; ++i)
        text += close;
    return text;
}

} // namespace

TEST(DataFiles, ABadFileStopsTheServerAtStartWithOneLineNamingIt)
{
    DataCopy data;
    const std::string deepArrays = nested("[", "]", 100000), deepObjects = nested("{\"a\":", "}", 100000);
    const struct
    {
        const char* what;
        std::string file;
        std::function<void()> spoil;
        std::string problem;
    } cases[] = {
        {"arrays nested 100,000 deep", "server/items.json",
         [&] { data.write("server/items.json", "{\"kinds\":" + deepArrays + "}"); },
         "nested more than 32 deep"},
        {"objects nested 100,000 deep", "server/dungeons.json",
         [&] { data.write("server/dungeons.json", "{\"dungeons\":" + deepObjects + "}"); },
         "nested more than 32 deep"},
        {"the rules nested deep", "server.json",
         [&] { data.write("server.json", "{\"a\":" + deepArrays + "}"); }, "nested more than 32 deep"},
        {"the settings nested deep", "settings.json",
         [&] { data.write("settings.json", "{\"a\":" + deepObjects + "}"); }, "nested more than 32 deep"},
        {"a cutscene script nested deep", "server/cutscene/script_101.json",
         [&] { data.write("server/cutscene/script_101.json", "{\"Script\":" + deepArrays + "}"); },
         "nested more than 32 deep"},
        {"a cutscene script that is not JSON", "server/cutscene/script_100.json",
         [&] { data.write("server/cutscene/script_100.json", "{\"Script\": [ {\"line\": 0, "); },
         "at offset"},
        {"upgrade odds past 2^31", "server/items.json",
         [&] {
             data.edit("server/items.json", [](rapidjson::Document& d) {
                 d["upgrade_odds"][0]["success"].SetInt(2000000000);
                 d["upgrade_odds"][0]["great"].SetInt(2000000000);
             });
         },
         "upgrade_odds: weights add up to 4000000015, more than 1000"},
        {"enchant odds past 2^31", "server/items.json",
         [&] {
             data.edit("server/items.json", [](rapidjson::Document& d) {
                 d["enchant_odds"][0]["greater"].SetInt(2000000000);
                 d["enchant_odds"][0]["lose"].SetInt(2000000000);
             });
         },
         "enchant_odds: weights add up to 4000000780, more than 1000"},
        {"the hero's stats past the client's int", "server/items.json",
         [&] {
             data.edit("server/items.json", [](rapidjson::Document& d) {
                 for (auto& kind : d["kinds"].GetArray())
                     kind["levels"][kind["levels"].Size() - 1]["atk"].SetInt(300000000);
             });
         },
         "the hero's stats at the highest levels add up to"},
        {"not there", "server/roulette.json", [&] { fs::remove(data.dir() / "server/roulette.json"); },
         "cannot be read"},
    };
    const std::string db = (data.dir() / "game.db").string();
    for (const auto& c : cases) {
        c.spoil();
        ServerProcess server(db, {"--data", data.dir().string(), "--config", data.path("settings.json"),
                                  "--stores", stores::file()});
        EXPECT_EQ(server.port(), 0) << c.what;
        EXPECT_EQ(server.wait(), 1) << c.what;
        const std::string expected = "anvilcrest-server: " + data.path(c.file) + ": ";
        EXPECT_EQ(server.output().rfind(expected, 0), 0u) << c.what << ": " << server.output().substr(0, 300);
        EXPECT_NE(server.output().find(c.problem), std::string::npos) << c.what << ": " << server.output();
        EXPECT_EQ(std::count(server.output().begin(), server.output().end(), '\n'), 1)
            << c.what << ": " << server.output().substr(0, 300);
        data.restore(c.file);
    }
}

// Roulette weights are relative: two prizes of 2,000,000,000 each add up past 2^31, and the wheel still
// lands on either.
TEST(DataFiles, RouletteWeightsAddUpIn64Bits)
{
    DataCopy data;
    data.edit("server/roulette.json", [](rapidjson::Document& d) {
        for (auto& prize : d["prizes"].GetArray())
            prize["weight"].SetInt(
                prize["rresult"].GetInt() == 2 || prize["rresult"].GetInt() == 9 ? 2000000000 : 0);
    });
    const std::string dir = data.dir().string();
    EXPECT_EQ(GameData::load(dir).rouletteWeightTotal(), 4000000000);
    ServerFixture server([&](ServerConfig& config) { config.dataDir = dir; });
    GameClient c = server.client();
    c.login("wheel-device");
    server.execute("UPDATE players SET roulette_ticket = 60");
    std::set<int> landed;
    for (int spin = 0; spin < 60; ++spin) {
        auto reply = c.post("/roulette_v3.php", c.identity() + "&price=0");
        ASSERT_EQ(reply["result"].GetInt(), 100);
        landed.insert(reply["roulette"]["rresult"].GetInt());
    }
    EXPECT_EQ(landed, (std::set<int>{2, 9}));
}
