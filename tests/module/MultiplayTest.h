#pragma once

// The main screen with a multiplayer room: stand-in art for the game's
// pictures and the mode menu, a recorded audio backend, a player with a
// multiplayer id, and helpers that play the room's side (the host's callbacks,
// the other players' messages) and read what this device sent.

#include <memory>
#include <string>
#include <vector>

#include "HeroLayerScreenTest.h"
#include "Native.h"
#include "RoomMessage.h"
#include "RoomMessageQueue.h"
#include "UserData.h"
#include "urlstring.h"

#include "engine/platform/AudioEngine.h"
#include "engine/platform/RecordingAudioBackend.h"

class MultiplayTest : public HeroLayerScreenTest
{
protected:
    static constexpr int kUserIdx = 42;
    static constexpr const char* kMyMpid = "10000042";
    static constexpr int64_t kMyMpidx = 10000042;
    static constexpr const char* kSendMethod = "GooglePlay_Multiplay_sendMessage";
    static constexpr const char* kLeaveMethod = "GooglePlay_Multiplay_LeaveGame";

    static void SetUpTestSuite()
    {
        HeroLayerScreenTest::SetUpTestSuite();
        ScreenArt::atlas("Images/hero_manage2.plist", {{"btn_exit_normal.png", 90, 50},
                                                       {"btn_gpmp_quick_normal.png", 160, 60},
                                                       {"btn_gpmp_quick_selected.png", 160, 60},
                                                       {"btn_gpmp_friend_normal.png", 160, 60},
                                                       {"btn_gpmp_friend_selected.png", 160, 60},
                                                       {"btn_gpmp_invitation_normal.png", 160, 60},
                                                       {"btn_gpmp_invitation_selected.png", 160, 60}});
        for (const char* image : {"Images/Text/mp_win.png", "Images/Text/mp_lose.png", "Images/mob/3.png",
                                  "Images/Back/rank_back2.png", "Images/btn_close_normal.png",
                                  "Images/btn_close_selected.png", "Images/npc/1.png"})
            ScreenArt::image(image, 60, 40);
        for (const char* sound : {"Sound/Effects/sword.wav", "Sound/Effects/button_click.wav"})
            ScreenArt::write(sound, "RIFF");
        ScreenArt::dialogBoxes();
    }

    void SetUp() override
    {
        HeroLayerScreenTest::SetUp();
        auto backend = std::make_unique<engine::RecordingAudioBackend>();
        audio = backend.get();
        engine::AudioEngine::getInstance()->setBackend(std::move(backend));
        rapidjson::Document allOn;
        allOn.Parse(R"({"Sound":{}})");
        SoundManager::sharedManager()->ReadDocument(allOn);
        user->m_nUserIdx = kUserIdx;
        user->m_strGuestId = "guest-7";
        user->m_strMpId = kMyMpid;
        user->m_strUserName = "Ravenmoor";
        user->m_nCacheGrade = 5;
        user->m_nMultiplayWin = 2;
        user->m_nMultiplayItem = 0;
        user->m_nCacheAttr = 0;
    }

    // The screen built, its start-up calls taken.
    void build()
    {
        screen = buildScreen();
        testhost::takeCalls();
        audio->clear();
    }

    // The host reports a ready room of `count`; the screen opens 0.3 s later.
    void openRoom(int count)
    {
        testhost::fire("onGooglePlayMultiRoom", 100, count);
        stepSeconds(0.35f);
    }

    // A message from another player, as the host delivers it.
    void receive(const std::string& message, bool onOtherThread = false)
    {
        testhost::fire("onGooglePlayMultiReceive", 0, 0, 0, "peer", message.c_str(), onOtherThread);
    }

    static std::string joinOf(const char* mpid, int level = 1, const char* name = "Peer", int attr = 0,
                              int item = 0)
    {
        return RoomMessage::join(mpid, name, attr, item, level, 0);
    }

    // The room messages this device sent since the last take.
    std::vector<std::string> sentMessages()
    {
        std::vector<std::string> sent;
        const std::string prefix = std::string(kSendMethod) + "|";
        for (const std::string& call : testhost::takeCalls())
            if (call.starts_with(prefix))
                sent.push_back(call.substr(prefix.size()));
        return sent;
    }

    bool overlayShown() const { return screen->getChildByTag(BaseLayer::kLoadingTag) != nullptr; }

    static bool hasCall(const std::vector<std::string>& calls, const std::string& call)
    {
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    }

    // A game in progress against one peer (slot 1): game `gameId`, playing.
    void startPlaying(const char* peer = "10000007", int gameId = 7, int mobAttr = 0)
    {
        openRoom(2);
        receive(joinOf(peer));
        stepFrame();
        screen->multiplay().m_nMpGameId = gameId;
        screen->multiplay().m_nMpMobAttr = mobAttr;
        screen->multiplay().m_nMpState = HeroMultiplay::kMpPlaying;
        screen->multiplay().m_fMpGameLength = screen->multiplay().m_fMpTimeLeft = 30;
        testhost::takeCalls();
    }

    // What `mpid` would send as its hit message.
    static std::string hitFrom(const char* mpid, int type, int dmg, int hit, int hidx, long time, int gameId)
    {
        const std::string check =
            RoomMessage::hitCheck(RoomMessage::idNumber(mpid), hit, dmg, hidx, time, gameId);
        return RoomMessage::hit(type, mpid, dmg, hit, hidx, time, check);
    }

    // The plain check text behind an encoded one.
    static std::string unsealed(const std::string& check)
    {
        return UserData::simpleEncrypt2(urlstring::urlDecode(check));
    }

    int effectsPlayed(const std::string& file) const
    {
        return static_cast<int>(
            std::count_if(audio->calls().begin(), audio->calls().end(), [&](const auto& call) {
                return call.starts_with("playEffect #") && call.ends_with(" " + file);
            }));
    }

    HeroLayer* screen = nullptr;
    engine::RecordingAudioBackend* audio = nullptr;
};
