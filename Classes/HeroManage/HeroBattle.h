#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <rapidjson/document.h>

#include "BattleStage.h"
#include "HeroDialogs.h"
#include "HeroScreen.h"
#include "HeroStatus.h"
#include "urlstring.h"

#include "engine/base/Ref.h"
#include "engine/platform/HttpClient.h"
#include "engine/scene/Label.h"
#include "engine/scene/Layer.h"
#include "engine/scene/Sprite.h"

// The dungeon battle on the main screen: the request for the current enemy and
// the server's verdicts, the dungeon intro, the tap battle screen with its hits
// and damage reports, the victory and dungeon-complete dialogs, and leaving.
// The server decides who is fought and what is won; the client rolls each
// hit's damage and gold at once and reports their sums in batches. The fight's
// flags are the screen's (m_bBattleRunning, m_bBattleScreenReady,
// m_bBattleLeft), the dim layer, monster and leave button the stage's.
class HeroBattle : public engine::Ref
{
public:
    static HeroBattle* create(HeroScreen& screen, HeroStatus& status, HeroDialogs& dialogs,
                              BattleStage& stage);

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
    // The end of a hit's spark (the multiplayer game's too): removes it, and detects the kill.
    void endEffect_battle_v2(engine::Node* node);
    // Sends the sums of hits since the last report; while another request is
    // pending the report waits and goes out when that one completes.
    void RequestBattleDmg(int hit, int dmg, int earned);
    void OnBattleDmgCompleted(engine::HttpClient* client, engine::HttpResponse* response);
    void cancelBattleV2();

    // The screen's input and frame: a touch end on the battle screen; the
    // automatic hits, then (later in the frame) the report countdown.
    void onBattleTouch(engine::Vec2 location);
    void runAutoHits(float dt);
    void runReportCountdown(float dt);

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
    std::string m_strLastCheck;
    // Where a hit's three draws come from (a number in min … max, both included): the game's random
    // numbers, or a test's chosen ones.
    std::function<int(int min, int max)> m_drawHit = RandomInt;
    // The player left while hits were unreported: the next reply only gives touches back.
    bool m_bBattleAbandoned = false;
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
    engine::Sprite* m_pDungeonPanel = nullptr;
    engine::Label* m_pDungeonElement = nullptr;
    engine::LayerColor* m_pHpBarBack = nullptr;
    engine::LayerColor* m_pHpBar = nullptr;
    engine::Label* m_pHpLabel = nullptr;
    engine::Label* m_pBattleNameLabel = nullptr;
    engine::Label* m_pWaveLabel = nullptr;
    engine::Label* m_pAutoLabel = nullptr;

private:
    HeroBattle(HeroScreen& screen, HeroStatus& status, HeroDialogs& dialogs, BattleStage& stage)
        : m_screen(screen), m_status(status), m_dialogs(dialogs), m_stage(stage)
    {
    }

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

    HeroScreen& m_screen;
    HeroStatus& m_status;
    HeroDialogs& m_dialogs;
    BattleStage& m_stage;
};
