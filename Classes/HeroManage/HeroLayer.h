#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <rapidjson/document.h>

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

    // --- Layout nodes, owned by the scene tree --------------------------------
    engine::RefPtr<engine::Sprite> m_pBackground; // also kept by the screen itself

    float m_fInvitationTimer = -1.0f;

    // Refreshes every label and slot picture from the player record.
    void updateHeroStat();

    using NodeSelector = void (HeroLayer::*)(engine::Node*);

    // --- Dungeon battle (HeroLayerBattle.cpp, HeroLayerBattleEffects.cpp) -------

    // The battle button, the request for the current enemy and its reply.
    void onBattleButton();
    void RequestBattle();
    void OnBattleCompleted(engine::HttpClient* client, engine::HttpResponse* response);
    // The name bar, then readyBattle at the next action step.
    void showDungeonName(const char* name);
    // Removes the name bar; opens the battle screen, through the opening cutscene when there is one.
    void readyBattle(engine::Node* node);
    // The victory and dungeon-complete dialogs; the OK asks for the next enemy.
    void QuestDialogBoxBattleCloseAds(const char* text, int portrait);
    void OnQuestDialogBoxBattleCloseAds(engine::Node* node);
    void OnQuestDialogBoxBattleEnd(engine::Node* node);
    // Removes the battle screen and gives the main screen back.
    void OnQuestDialogBoxBattleClose(engine::Node* node);

    // The tap battle: its screen, one hit, the kill, the damage report, leaving.
    void doBattlev2(engine::Node* node);
    void makeBattleScreen();
    void playEffect_battlev2();
    void endEffect_battle_v2(engine::Node* node);
    // Sends the sums of hits since the last report; while another request is
    // pending the report waits and goes out when that one completes.
    void RequestBattleDmg(int hit, int dmg, int earned);
    void OnBattleDmgCompleted(engine::HttpClient* client, engine::HttpResponse* response);
    void cancelBattleV2();

    // Hit effects, shared with the multiplayer battle: the spark ends in
    // `end` with its sprite (or with no node when its picture is missing).
    void playHitSpark(NodeSelector end);
    void playEffect_vib(float delay);
    void endEffect_vib(engine::Node* node);
    void playEffect_critical(float delay);
    void playEffect_coin(float delay, int amount);
    void endEffect_none(engine::Node* node);

    // Dungeon values, from the "battle" object of each reply.
    std::string m_strDungeonName;
    std::string m_strDungeonNameKr;
    int32_t m_nDungeonLength = 0;
    int32_t m_nDungeonProgress = 0;
    int32_t m_nRewardCoin = 0;
    int32_t m_nRewardAbp = 0;
    int32_t m_nRewardTicket = 0;
    int32_t m_nRewardLife = 0;
    int32_t m_nOpenScript = 0; // cutscene numbers; 0 none
    int32_t m_nCloseScript = 0;
    // Enemy values, from the same object.
    std::string m_strEnemyName;
    std::string m_strEnemyNameKr;
    int32_t m_nEnemyIcon = -1;
    int32_t m_nEnemyAttr = 0;
    int32_t m_nEnemyMaxHp = 0;
    int32_t m_nEnemyNowHp = 0;
    int32_t m_nEnemyDef = 0;
    int32_t m_nEnemyCoin = 0;
    int32_t m_nEnemyAttrDmg = 0;   // element advantage in percent, signed
    int32_t m_nEnemyAttrValue = 0; // flat bonus of a positive advantage
    // Fight values, copied from the enemy when the battle screen is built.
    int32_t m_nBattleIcon = -1;
    int32_t m_nBattleAttr = 0;
    int32_t m_nBattleHp = 0;
    int32_t m_nBattleMaxHp = 0;
    std::string m_szBattleName; // the enemy's name in the UI language
    // Sums since the last report, and the report's countdown (−1 idle).
    int32_t m_nHitCount = 0;
    int32_t m_nDamageSum = 0;
    int32_t m_nEarnedSum = 0;
    float m_fReportTimer = -1;
    float m_fAutoHit = 0; // one automatic hit is due whenever it reaches 1
    std::string m_strLastCheck;
    // The player left while hits were unreported: the next reply only gives touches back.
    bool m_bBattleAbandoned = false;
    bool m_bMobShaking = false;
    int32_t m_nAdsCounter = 0;
    // A report that fell due while another request was pending.
    struct QueuedReport
    {
        int hit = 0, dmg = 0, earned = 0;
        bool due = false;
    };
    QueuedReport m_queuedReport;
    // The last wave's final report is on its way; its reply ends the dungeon.
    bool m_bLastWaveReported = false;
    // Battle screen nodes, owned by the layer's children and forgotten when removed.
    engine::LayerColor* m_pBattleDim = nullptr;
    engine::Sprite* m_pDungeonPanel = nullptr;
    engine::Label* m_pDungeonElement = nullptr;
    engine::Sprite* m_pMobSprite = nullptr;
    engine::Sprite* m_pGetoutButton = nullptr;
    engine::LayerColor* m_pHpBarBack = nullptr;
    engine::LayerColor* m_pHpBar = nullptr;
    engine::Label* m_pHpLabel = nullptr;
    engine::Label* m_pBattleNameLabel = nullptr;
    engine::Label* m_pWaveLabel = nullptr;
    engine::Label* m_pAutoLabel = nullptr;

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

    // Dungeon battle (HeroLayerBattle.cpp).
    void handleBattleReply(engine::HttpResponse* response);
    void handleReportReply(engine::HttpResponse* response);
    // The dungeon keys of a reply's "battle" object, then the enemy keys
    // (a report's reply leaves the element advantage as it was).
    void readDungeonValues(const rapidjson::Value& battle);
    void readEnemyValues(const rapidjson::Value& battle, bool withAdvantage);
    // Sends the sums as a report, zeroes them and idles the countdown.
    void reportHits();
    void sendQueuedReport();
    // The screen back after the last wave's final report did not complete the dungeon.
    void closeUnfinishedDungeon();
    void showInterstitialByCounter();
    // Every battle request starts from zero sums, scripts and rewards.
    void clearBattleBookkeeping();
    // The closing handlers' common part: the dialog, the battle nodes and flags go, touches come back.
    void endFight(engine::Node* dialog, const char* touchPlace);
    // Hides the dungeon panel and removes the rest of the battle screen but the dim layer.
    void removeBattleNodes();
    void removeFightNodes();
    void createDungeonPanel();
    void createHpBar();
    void resizeHpBar();
    void createBattleLabels();
    void onBattleTouch(engine::Vec2 location);
    // The per-frame steps: automatic hits, then (later in the frame) the report countdown.
    void runAutoHits(float dt);
    void runReportCountdown(float dt);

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
};

// The live main screen, or null: host callbacks reach the screen through it.
extern HeroLayer* g_pHeroLayer;
