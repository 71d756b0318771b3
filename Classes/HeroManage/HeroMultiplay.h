#pragma once

#include <cstdint>
#include <string>

#include "BattleStage.h"
#include "HeroDialogs.h"
#include "HeroScreen.h"
#include "HeroStatus.h"
#include "RoomMessage.h"

#include "engine/base/Ref.h"
#include "engine/platform/HttpClient.h"
#include "engine/scene/Label.h"
#include "engine/scene/Layer.h"
#include "engine/scene/Sprite.h"

class RoomWaitView;

// The multiplayer game on the main screen: the room as this device sees it
// (the host's room events, the messages the players send each other, the
// election of the master, the invitation pending at start), the match server's
// requests, the game on screen over the battle stage (its labels, the shared
// monster, the hits and their damage rules, the ready countdown, the clock,
// the win and lose effects), and the mode menu with the way into a room.
class HeroMultiplay : public engine::Ref
{
public:
    static HeroMultiplay* create(HeroScreen& screen, HeroStatus& status, HeroDialogs& dialogs,
                                 BattleStage& stage);

    enum MpState
    {
        kMpNone = 0,
        kMpGathering = 1, // the room is open; join messages are collected
        kMpStarting = 2,  // everyone joined; the master creates the game on the server
        kMpReady = 3,     // the ready countdown runs
        kMpPlaying = 4,
        kMpFinishing = 5, // this device's time is over; the result is awaited
        kMpResult = 6,    // win or lose is shown; any touch leaves the room
    };
    static constexpr int kMpSlots = 4;
    // The hit count of a player whose game has ended.
    static constexpr int kMpHitEnded = 99999999;

    // One player of the room; slot 0 is this device's player.
    struct _MpPlayer
    {
        std::string name;
        std::string mpid;
        int64_t mpidx = -1; // live when greater than 0
        int level = 0, win = 0, item = 0, attr = 0, dmg = 0, hit = 0, hidx = 0;
        int start = 0; // slot 0: time of the last hit; others: time of the first accepted hit
    };

    int m_nMpState = kMpNone;
    bool m_bMpMaster = false;
    int m_nMpExpected = 0;
    int m_nMpGameId = 0;
    int m_nMpMobAttr = 0;
    int m_nMpMobImage = 0;
    float m_fMpReady = 0;
    float m_fMpTimeLeft = 0;
    float m_fMpGameLength = 0;
    int m_nMpReward = 0;
    int m_nMpBestSlot = 0;
    float m_fMpExitTimer = 0;
    float m_fMpMasterTimer = 0;
    _MpPlayer m_MpPlayers[kMpSlots];

    // Screen nodes, owned by the scene tree.
    engine::Layer* m_pMpLayer = nullptr;
    engine::Label* m_pMpStatusLabel = nullptr;
    engine::Label* m_pMpPlayerLabels[kMpSlots] = {};
    engine::Label* m_pMpVsLabel = nullptr;
    engine::Label* m_pMpEnemyAttrLabel = nullptr;
    engine::Label* m_pMpRewardLabel = nullptr;
    engine::Sprite* m_pMpResultImage = nullptr;
    float m_fMpSoundGap = 0;
    // An invitation pending at start: seconds left for the host to open its room.
    float m_fInvitationWait = -1.0f;
    // The box shown while the host looks for players (null when none).
    RoomWaitView* m_pRoomWait = nullptr;
    // Leaves of a wait asked of the host whose room-left report has not come yet.
    int m_nRoomWaitLeaves = 0;
    // Seconds until a pending multiplayer invitation is examined; ≤ 0 idle.
    float m_fInvitationTimer = -1.0f;

    // Room events (HeroMultiplay.cpp). The host's callbacks reach these on the
    // engine thread, through the screen.
    void reserveOpenMultiplayMode(int count);
    void scheduledOpenMultiplayMode(float dt);
    void reserveCloseMultiplayMode();
    void scheduledCloseMultiplayMode(float dt);
    void openMultiplayFailed();
    // Whether a room-left report answers an earlier wait's leave while a new wait is under way (the
    // report is then let go); counts the answer either way.
    bool isAnswerToRoomWaitLeave();
    // One message from another player of the room.
    void recvMultiplayMessage(const std::string& sender, const std::string& message);
    // Every message the room queue holds, in arrival order.
    void drainRoomMessages();

    // The match server (HeroMultiplayServer.cpp).
    void RequestMultiplayCreate();
    void reserveRequestMultiplayCheckin();
    void scheduledRequestMultiplayCheckin(float dt);
    // `userIdx` when it is 1 or more, else the player's own index.
    void RequestMultiplayCheckin(int userIdx);
    void RequestMultiplayCheckinResult();
    void reserveRequestMultiplayEnd();
    void scheduledRequestMultiplayEnd(float dt);
    void RequestMultiplayEnd();
    void reserveRequestMultiplayClose();
    void scheduledRequestMultiplayClose(float dt);
    void RequestMultiplayClose();
    void OnMultiplayCreateCompleted(engine::HttpClient* client, engine::HttpResponse* response);
    void OnMultiplayCheckinCompleted(engine::HttpClient* client, engine::HttpResponse* response);
    void OnMultiplayCheckResultCompleted(engine::HttpClient* client, engine::HttpResponse* response);
    void OnMultiplayEndCompleted(engine::HttpClient* client, engine::HttpResponse* response);
    void OnMultiplayCloseCompleted(engine::HttpClient* client, engine::HttpResponse* response);

    // The game on screen (HeroMultiplayScreen.cpp).
    void openMultiplayMode(int count);
    void closeMultiplayMode();
    void reserveUpdateMultiplayScreen();
    void scheduledUpdateMultiplayScreen(float dt);
    void updateMultiplayScreen();
    void reserveCreateMultiplayEnemy(int image);
    void scheduledCreateMultiplayEnemy(float dt);
    void createMultiplayEnemy(int image);
    void reserveMultiplayWin();
    void scheduledMultiplayWin(float dt);
    void reserveMultiplayLose();
    void scheduledMultiplayLose(float dt);
    void playEffect_mpwin();
    void playEffect_mplose();
    void playEffect_mptimeover();
    void endEffect_mp(engine::Node* node);
    void endEffect_mpads(engine::Node* node);
    // One hit on the shared monster.
    void playEffect_battlemp();

    // The mode menu and the way into a room (HeroMultiplayMenu.cpp).
    // The side button (tag 29): the mode menu.
    void onMultiplayButton();
    void MultiplayBox();
    void MultiplayCallback(engine::Node* node);
    void MultiplayCreateCallback(engine::Node* node);
    void MultiplayInboxCallback(engine::Node* node);
    // Waiting for the host's room: cancelled by the player, or run out (the box then says so).
    void onRoomWaitCancelled(engine::Node* node);
    void onRoomWaitTimedOut(engine::Node* node);

    // The screen's frame and input, called in the frame's order: the hit
    // sound's gap, the automatic hits while playing (false in any other
    // state), the state timers, and the invitation pending at start, which
    // asks the host about it when its timer runs out, then waits a bounded
    // time for the room. A touch end: true when it ends here.
    void runSoundGap(float dt);
    bool runMultiplayAutoHit(float dt);
    void runMultiplayTimers(float dt);
    void runInvitationSteps(float dt);
    bool onMultiplayTouch(engine::Vec2 at);
    // The box of a room being looked for takes the back key while it is shown.
    bool takeBackKey();

private:
    HeroMultiplay(HeroScreen& screen, HeroStatus& status, HeroDialogs& dialogs, BattleStage& stage)
        : m_screen(screen), m_status(status), m_dialogs(dialogs), m_stage(stage)
    {
    }

    void onMpJoin(const RoomMessage::Fields& message);
    void onMpGameCreated(const RoomMessage::Fields& message);
    void onMpStart(const RoomMessage::Fields& message);
    void onMpResult(const RoomMessage::Fields& message);
    void onMpHit(const RoomMessage::Fields& message);
    bool countsMpHits() const;
    void electMaster();
    void sendMpHitMessage(int type);
    // The ready countdown begins (the start message, or the master's check result).
    void beginMultiplayReady(int ready, int gameLength);
    // Win or lose for this device, from the three winners' ids.
    void judgeMultiplayResult(int64_t winner1, int64_t winner2, int64_t winner3, int reward);
    void fillOwnMpSlot();
    void setGetoutButtonVisible(bool visible);
    void runMultiplayReadyCountdown(float dt);
    void runMultiplayClock(float dt);
    void runMasterWait(float dt);
    void showMultiplayResultImage(const char* file, int zOrder);
    void askHostForRoom(engine::Node* popup, int (*request)());
    // The room callbacks end the wait; a box that says nobody was found stays unless the room opened.
    void endRoomWait(bool roomOpened);
    // The host is asked to stop looking; its room-left report is then the answer to that.
    void leaveRoomWait();
    void endInvitationWait(const char* place);

    HeroScreen& m_screen;
    HeroStatus& m_status;
    HeroDialogs& m_dialogs;
    BattleStage& m_stage;
};
