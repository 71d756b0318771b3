#pragma once

// The main screen in a dungeon fight against the fixture server: stand-in
// art for the battle screen and its effects, replies built from a few
// members, and helpers that start a fight, tap and wait for replies.

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "HeroLayerScreenTest.h"
#include "Native.h"
#include "QuestDialog.h"
#include "urlstring.h"

#include "engine/core/Director.h"
#include "engine/platform/RecordingAudioBackend.h"
#include "engine/scene/Label.h"

inline constexpr const char* kBattlePath = "/ancrx_service/battle_v2.php";
inline constexpr int kBattleButton = 13;
inline constexpr int kQuestTag = 43142;
inline constexpr int kEffectZOrder = 11;
inline constexpr int kGoldTag = 990;
inline constexpr const char* kHitSound = "Sound/Effects/sword.wav";
inline constexpr const char* kBattleError = "An Error occured to battle.\nPlease try again in a few minutes.";

// The members of a "battle" object: a live second wave of three, enemy icon 3,
// with `members` (JSON members, no braces) added or put in place of these.
inline std::string battleObject(const std::string& members = "")
{
    rapidjson::Document object;
    object.Parse(R"({"version":2,"dname":"Goblin Cave","dnamekr":"고블린 동굴","dlength":3,)"
                 R"("dprogress":2,"name":"Goblin","namekr":"고블린","icon":3,"attribute":0,)"
                 R"("enemy_coin":1000,"enemy_def":0,"enemy_hp":100000,"enemy_nowhp":100000})");
    rapidjson::Document changes(&object.GetAllocator());
    changes.Parse(("{" + members + "}").c_str());
    EXPECT_TRUE(changes.IsObject()) << members;
    if (changes.IsObject())
        for (auto& change : changes.GetObject()) {
            object.RemoveMember(change.name);
            object.AddMember(change.name, change.value, object.GetAllocator());
        }
    rapidjson::StringBuffer text;
    rapidjson::Writer<rapidjson::StringBuffer> writer(text);
    object.Accept(writer);
    return text.GetString();
}

inline std::string battleReply(const std::string& members = "", const std::string& userData = "{}")
{
    return R"({"result":100,"UserData":)" + userData + R"(,"battle":)" + battleObject(members) + "}";
}

class HeroLayerBattle : public HeroLayerScreenTest
{
protected:
    static void SetUpTestSuite()
    {
        HeroLayerScreenTest::SetUpTestSuite();
        ScreenArt::atlas("Images/hero_manage2.plist",
                         {{"btn_getout_en_normal.png", 90, 50}, {"btn_getout_kr_normal.png", 90, 50}});
        for (int icon = 1; icon <= 3; ++icon)
            ScreenArt::image("Images/mob/" + std::to_string(icon) + ".png", 260, 260);
        for (int frame = 1; frame <= 5; ++frame)
            ScreenArt::image("Images/effect/battle_" + std::to_string(frame) + ".png", 50, 50);
        for (const char* image :
             {"Images/fieldbg/fieldbar.png", "Images/Back/duninfo_back.png", "Images/attr_table_en.png",
              "Images/attr_table_kr.png", "Images/effect/success2_1.png", "Images/effect/success2_2.png",
              "Images/effect/success2_e.png", "Images/Text/critical.png", "Images/Text/encoinplus.png",
              "Images/npc/5.png", "Images/npc/6.png", "Images/npc/1.png"})
            ScreenArt::image(image, 40, 20);
        ScreenArt::image("Images/Text/encoinnum.png", 360, 52);
        for (const char* sound : {"Sound/Effects/button_click.wav", kHitSound})
            ScreenArt::write(sound, "RIFF");
    }

    void SetUp() override
    {
        HeroLayerScreenTest::SetUp();
        audio = ScreenArt::use();
        engine::FileUtils::getInstance().setSearchPaths({ScreenArt::folder(), ANVIL_DATA_DIR});
        user->m_nUserIdx = 42;
        user->m_strGuestId = "guest-7";
        // Every player document of a reply takes the guest id from the host again.
        testhost::setString("GetGuestKey", "guest-7");
        user->m_nCoin = 1000;
        user->m_nCacheBaseAtk = 1000;
        srand48(7);
        screen = buildScreen();
        testhost::takeCalls();
    }

    void TearDown() override
    {
        Native::m_bIsLoadedAds = false;
        HeroLayerScreenTest::TearDown();
    }

    void script(const std::string& json, int delayMs = 0, int status = 200)
    {
        server.script(kBattlePath, {status, urlstring::urlEncode(json), delayMs});
    }

    // Lets the outstanding replies arrive without game time passing.
    bool awaitReply()
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (screen->m_bRequestPending) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            engine::Director::getInstance()->mainLoop(0);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // The battle button with `reply` scripted; the reply arrives, the name bar takes its step.
    void pressBattle(const std::string& reply)
    {
        script(reply);
        screen->MenuCallback(findButton(screen, kBattleButton));
        ASSERT_TRUE(awaitReply());
        stepFrame();
    }

    // A fight set up against the enemy of battleObject(members).
    void startFight(const std::string& members = "")
    {
        pressBattle(battleReply(members));
        ASSERT_TRUE(screen->m_bBattleRunning && screen->m_bBattleScreenReady);
        server.clearRequests();
        testhost::takeCalls();
        audio->clear();
    }

    // Waits (wall time, no frames) until the server has received `count` reports.
    bool awaitReports(size_t count)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (reports().size() < count) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // The battle requests the server received, oldest first.
    std::vector<std::string> battleRequests() const
    {
        std::vector<std::string> bodies;
        for (const FixtureServer::Request& request : server.requests())
            if (request.path == kBattlePath)
                bodies.push_back(request.body);
        return bodies;
    }

    // The report bodies the server received, oldest first.
    std::vector<std::string> reports() const
    {
        std::vector<std::string> bodies;
        for (const FixtureServer::Request& request : server.requests())
            if (request.path == kBattlePath && request.body.find("&hit=") != std::string::npos)
                bodies.push_back(request.body);
        return bodies;
    }

    QuestDialog* questDialog() const { return dynamic_cast<QuestDialog*>(screen->getChildByTag(kQuestTag)); }

    // The effect sprites of the screen whose texture comes from `file`.
    std::vector<engine::Sprite*> effects(const std::string& file) const
    {
        std::vector<engine::Sprite*> found;
        for (engine::Node* child : screen->getChildren())
            if (auto* sprite = dynamic_cast<engine::Sprite*>(child);
                sprite && sprite->getLocalZOrder() == kEffectZOrder && sprite->getTexture() &&
                sprite->getTexture()->getPath().ends_with(file))
                found.push_back(sprite);
        return found;
    }
    std::vector<engine::Node*> goldLabels() const
    {
        std::vector<engine::Node*> found;
        for (engine::Node* child : screen->getChildren())
            if (child->getTag() == kGoldTag)
                found.push_back(child);
        return found;
    }

    int hitsHeard() const
    {
        return static_cast<int>(
            std::count_if(audio->calls().begin(), audio->calls().end(), [](const auto& call) {
                return call.starts_with("playEffect #") && call.ends_with(std::string(" ") + kHitSound);
            }));
    }

    HeroLayer* screen = nullptr;
    engine::RecordingAudioBackend* audio = nullptr;
};
