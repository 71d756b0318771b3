#pragma once

#include <cstdint>
#include <string>

#include <rapidjson/document.h>

#include "BaseLayer.h"
#include "PopupCallback.h"

#include "engine/platform/HttpClient.h"
#include "engine/scene/Label.h"
#include "engine/scene/Menu.h"
#include "engine/scene/Sprite.h"

// One leaderboard: the player's own line and the top ten.
struct RankList
{
    static constexpr int kRows = 10;
    static constexpr int kNameBytes = 64; // 63 bytes of text and the terminator

    int32_t myRank = 0; // below 1: unranked
    int32_t myScore = 0;
    char names[kRows][kNameBytes] = {};
    int32_t grades[kRows] = {}; // kept, not shown
    int32_t scores[kRows] = {};
};

// The rankings popup: the game server's leaderboards (power, stage, multiplayer
// wins) and its notice, on four tabs. It asks the server once when it enters
// the stage and switches tabs locally; it reports its end through the close
// handler and never removes itself.
class RankingView : public BaseLayer
{
public:
    static constexpr int kCloseTag = 100;
    static constexpr int kPowerTabTag = 201;
    static constexpr int kNoticeTabTag = 205;
    static constexpr int kStageTabTag = 203;
    static constexpr int kMultiTabTag = 204;
    static constexpr int kMessageBoxTag = 43123;
    static constexpr int kMessageBoxZOrder = 20;
    // The tabs, as `m_nTab` names them.
    static constexpr int kPowerTab = 0, kNoticeTab = 2, kStageTab = 3, kMultiTab = 4;

    static RankingView* create();
    // Takes touches. The layer is the main screen, which removes the popup when asked.
    bool initWithLayer(engine::Node* layer);
    // Replaces the close handler; it receives the popup as its node.
    template <class T> void SetCloseCallback(T* target, void (T::*selector)(engine::Node*))
    {
        m_pCloseCallback.set(target, selector);
    }

    void onEnter() override;
    void onExit() override;
    void keyBackClicked() override;
    // The popup is modal: nothing below it takes a touch.
    bool onTouchBegan(engine::Touch* touch) override;
    const char* typeName() const override { return "RankingView"; }

    void RequestRanking();
    void OnMovRankingCompleted(engine::HttpClient* client, engine::HttpResponse* response);

    void showTab(int tab);
    void SetRankerList(const RankList& list);
    void setShowRankingBase(bool show);
    void SettingCallback(engine::Ref* sender);
    void ButtonCallback(engine::Ref* sender);

    // The error box half a second after the reply that asked for it.
    void reserveMessageBox(const std::string& text);
    void scheduledMessageBox(float dt);
    void MessageBox(const std::string& text);
    void OnMessageBoxOkButton(engine::Node* node);

    // The tab shown when the reply arrives: 0 power, 2 notice, 3 stage, 4 multi.
    int32_t m_nTab = kPowerTab;

    RankList m_PowerList, m_StageList, m_TotalList;

    engine::MenuItemToggle* m_pPowerTab = nullptr;
    engine::MenuItemToggle* m_pNoticeTab = nullptr;
    engine::MenuItemToggle* m_pStageTab = nullptr;
    engine::MenuItemToggle* m_pMultiTab = nullptr;
    engine::Sprite* m_pMyBack = nullptr;
    engine::Label* m_pMyRankLabel = nullptr;
    engine::Label* m_pMyNameLabel = nullptr;
    engine::Label* m_pMyScoreLabel = nullptr;
    engine::Label* m_pRankLabels[RankList::kRows] = {};
    engine::Label* m_pNameLabels[RankList::kRows] = {};
    engine::Label* m_pScoreLabels[RankList::kRows] = {};
    engine::Label* m_pNoticeLabel = nullptr;
    engine::Label* m_pInfoLabel = nullptr;

private:
    static void fitBefore(engine::Label* text, const engine::Label* next);
    RankingView();
    void initRankerData();
    void CreateListBack();
    void CreateCloseButton();
    void CreateSettingButtons();
    void CreateRankerList();
    engine::Label* addLabel(float size, engine::Vec2 anchor, engine::Vec2 position,
                            const engine::Color3B& color = engine::Color3B::WHITE);
    void readRanking(const rapidjson::Value& ranking);

    engine::Vec2 m_ptCenter;
    PopupCallback m_pCloseCallback;
    std::string m_strMessage;
    bool m_bRequestPending = false;
};
