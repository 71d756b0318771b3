#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <rapidjson/document.h>

#include "BattleStage.h"
#include "HeroBattle.h"
#include "HeroDialogs.h"
#include "HeroForge.h"
#include "HeroScreen.h"
#include "HeroSideMenu.h"
#include "HeroStatus.h"
#include "RoomMessage.h"

#include "engine/base/RefPtr.h"
#include "engine/platform/HttpClient.h"
#include "engine/scene/Label.h"
#include "engine/scene/Layer.h"
#include "engine/scene/Menu.h"
#include "engine/scene/Sprite.h"

// The main screen: the hero's ten equipment slots, the selected piece with
// its prices, the status panel, the gold counter and every button that leads
// to the rest of the game. It lives from loading until the game ends; popups,
// dialogs, the battle and the multiplayer game are drawn inside or on top of it.
//
// One class over several files, by concern: HeroLayer.cpp (construction,
// layout, frame, touch, back key), HeroLayerStatus.cpp (status panel),
// HeroLayerForge.cpp (upgrade, enchant, purchase), HeroLayerForgeEffects.cpp
// (their effects), HeroLayerDialogs.cpp (dialog openers and their closing
// handlers), HeroLayerSideMenu.cpp (side buttons and the rank text),
// HeroLayerBattle.cpp (the dungeon battle), HeroLayerBattleEffects.cpp (its
// hit effects), HeroLayerMultiplay.cpp (room events and messages),
// HeroLayerMultiplayServer.cpp (the match server), HeroLayerMultiplayScreen.cpp
// (the multiplayer game on screen) and HeroLayerMultiplayMenu.cpp (the mode
// menu and the way into a room).
class RoomWaitView;

class HeroLayer : public HeroScreen
{
public:
    static HeroLayer* create();
    ~HeroLayer() override;

    // --- Screen: stage, layout, frame, touch, back key (HeroLayer.cpp) -------

    void onEnter() override;
    void onExit() override;
    void InitBackground();
    void CreateStatBar();
    void CreateHeroMenu();

    // Every button of the main menu calls this; the sender's tag says which.
    void MenuCallback(engine::Ref* sender);
    // Rolls the gold counter towards `coin`, or towards the player's gold when negative.
    void updateCoin(int coin);
    // The "changed" callbacks of the popups.
    void OnUserDataChangedCallback(engine::Node* node);
    void OnUserDataChangedCallbackWithCoin(engine::Node* node);

    // The per-frame handler.
    void update(float dt) override;
    bool onTouchBegan(engine::Touch* touch) override;
    void onTouchEnded(engine::Touch* touch) override;
    void keyBackClicked() override;

    const char* typeName() const override { return "HeroLayer"; }

    // The parts of the screen, each with its own state.
    HeroStatus& status() { return *m_status; }
    HeroDialogs& dialogs() { return *m_dialogs; }
    HeroSideMenu& sideMenu() { return *m_sideMenu; }
    HeroForge& forge() { return *m_forge; }
    BattleStage& stage() { return *m_stage; }
    HeroBattle& battle() { return *m_battle; }

    // --- Layout nodes, owned by the scene tree --------------------------------
    engine::RefPtr<engine::Sprite> m_pBackground; // also kept by the screen itself

    float m_fInvitationTimer = -1.0f;

    // Refreshes every label and slot picture from the player record.
    void updateHeroStat();

    // --- Multiplayer (HeroLayerMultiplay*.cpp) ---------------------------------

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
    // Shared with the tap battle: m_pBattleDim, m_pMobSprite, m_pGetoutButton,
    // m_bMobShaking, m_fAutoHit.

    // Room events (HeroLayerMultiplay.cpp). The host's callbacks reach these
    // on the engine thread.
    void reserveOpenMultiplayMode(int count);
    void scheduledOpenMultiplayMode(float dt);
    void reserveCloseMultiplayMode();
    void scheduledCloseMultiplayMode(float dt);
    void openMultiplayFailed();
    // One message from another player of the room.
    void recvMultiplayMessage(const std::string& sender, const std::string& message);

    // The match server (HeroLayerMultiplayServer.cpp).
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

    // The game on screen (HeroLayerMultiplayScreen.cpp).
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
    // A hit's damage from the base draw 0–20: the element rules, the booster
    // item and the highest level's bonus, in integer tenths; at least 1.
    static int multiplayHitDamage(int draw, int attr, int mobAttr, int item, bool best);

    // The mode menu and the way into a room (HeroLayerMultiplayMenu.cpp).
    // The side button (tag 29): the mode menu.
    void onMultiplayButton();
    void MultiplayBox();
    void MultiplayCallback(engine::Node* node);
    void MultiplayCreateCallback(engine::Node* node);
    void MultiplayInboxCallback(engine::Node* node);
    // Waiting for the host's room: cancelled by the player, or run out (the box then says so).
    void onRoomWaitCancelled(engine::Node* node);
    void onRoomWaitTimedOut(engine::Node* node);

private:
    HeroLayer();

    engine::MenuItemSprite* frameButton(const char* normalFrame, const char* pressedFrame);

    // Construction and layout (HeroLayer.cpp).
    void createMenuButtons();
    void createSelectedPanel();
    void createEquipmentGrid();
    void createProtectionBlock();
    void createPriceLabels();

    // Multiplayer (HeroLayerMultiplay*.cpp).
    void drainRoomMessages();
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
    void runMultiplayTimers(float dt);
    void runMultiplayReadyCountdown(float dt);
    void runMultiplayClock(float dt);
    void runMasterWait(float dt);
    // The automatic hits while playing; false in any other state.
    bool runMultiplayAutoHit(float dt);
    // The multiplayer part of a touch end; true when the touch ends there.
    bool onMultiplayTouch(engine::Vec2 at);
    void showMultiplayResultImage(const char* file, int zOrder);
    void askHostForRoom(engine::Node* popup, int (*request)());
    // The room callbacks end the wait; a box that says nobody was found stays unless the room opened.
    void endRoomWait(bool roomOpened);
    // The invitation pending at start: asks the host about it when its timer
    // runs out, then waits a bounded time for the room.
    void runInvitationSteps(float dt);
    void endInvitationWait(const char* place);

    engine::RefPtr<HeroStatus> m_status;
    engine::RefPtr<HeroDialogs> m_dialogs;
    engine::RefPtr<HeroSideMenu> m_sideMenu;
    engine::RefPtr<HeroForge> m_forge;
    engine::RefPtr<BattleStage> m_stage;
    engine::RefPtr<HeroBattle> m_battle;
};

// The live main screen, or null: host callbacks reach the screen through it.
extern HeroLayer* g_pHeroLayer;
