#pragma once

#include <cstdint>
#include <functional>

#include "BaseLayer.h"
#include "HeroDialogs.h"
#include "HeroScreen.h"
#include "HeroStatus.h"

#include "engine/base/Ref.h"
#include "engine/platform/HttpClient.h"
#include "engine/scene/Label.h"

// The side of the main screen: the rank text in the top-right corner, which
// alternates between the player's power rank and weekly battle rank, the
// popups and links the side buttons open (coin shop, settings, rankings,
// roulette, mailbox, share, review, community page, leaderboard and
// achievements), the mailbox button's blink, and the gold credited for
// watching an ad or for the event offer.
class HeroSideMenu : public engine::Ref
{
public:
    static HeroSideMenu* create(HeroScreen& screen, HeroStatus& status, HeroDialogs& dialogs);

    void createRankLabel();
    // Entering the stage: no rank known yet, the rank text advances at once.
    void reset();

    // The side buttons (tags 15–31 but the multiplayer's): false when `tag` is none of them.
    bool runSideAction(int tag);
    void onCoinShopButton();
    void onRankingsButton();
    void onSettingsButton();
    void onMailboxButton();
    void onShareButton();
    void onReviewButton();
    void onCommunityButton();
    // The event offer: its reward when the host reports it active, else the host's popup.
    void onEventButton();

    // The rank text.
    void requestGetRank(int source);
    void RequestRanking();
    void OnMovRankingCompleted(engine::HttpClient* client, engine::HttpResponse* response);
    void updateGoogleRank();
    void onUpdateGoogleRank(int kind, int rank, int score);
    void change_rank_text(engine::Node* node);

    // The popups under tag 104: the coin shop, the rankings opened on `tab`, the settings.
    void CoinShopCallback(engine::Node* node);
    void RankingCallback(int tab);
    void SettingCallback(engine::Node* node);
    // The roulette and the mailbox.
    void RouletteBox();
    void PostBox();

    // Gold for ads: the offer dialog, its two ad buttons and its close button.
    void LargeDialogBox();
    void OnUnityAdsOkButton(engine::Node* node);
    void OnTnkAdsOkButton(engine::Node* node);
    void OnLargeDialogBoxCloseButton(engine::Node* node);
    // The rewarded video's gold (after the host reported the reward) and the event's gold.
    void RequestChargeCoin();
    void RequestChargeCoinMojise();
    void OnChargeCompleted(engine::HttpClient* client, engine::HttpResponse* response);
    void OnChargeMojiseCompleted(engine::HttpClient* client, engine::HttpResponse* response);
    // Applies a plain-JSON reward reply to the record: the gold granted ("price"),
    // 0 without one, -1 when the body is not a JSON object.
    static int parsingChargeResult(const char* body, int length);

    // The frame's steps: the rank text's timer, the mailbox's blink, and the
    // reward of a video the host reported watched.
    void runRankTimer(float dt);
    void runMailBlink(float dt);
    void runAdReward();

    engine::Label* m_pRankLabel = nullptr;
    float m_fRankTimer = 0;
    int32_t m_nRankKind = -1;
    int32_t m_nMyRank[2] = {-1, -1};
    int32_t m_nMyScore[2] = {-1, -1};
    char m_szRankText[64] = {};
    float m_fMailBlinkTimer = 1.0f;

    struct RewardTexts;

private:
    HeroSideMenu(HeroScreen& screen, HeroStatus& status, HeroDialogs& dialogs)
        : m_screen(screen), m_status(status), m_dialogs(dialogs)
    {
    }

    void blinkMailButton();

    // The coin shop, settings and rankings share tag 104 and are told apart by
    // their kind: nothing happens when that kind is open already; otherwise
    // touch is blocked for `place`, another popup there gives way without its
    // close handler, and what `create` returns is added at (0, 0), scaled 1.1.
    void openTopPopup(int kind, const char* place, const std::function<BaseLayer*()>& create);
    // The message a reward reply ends in; the event reward also hides its button.
    void showRewardOutcome(engine::HttpResponse* response, const RewardTexts& texts, bool eventReward);

    HeroScreen& m_screen;
    HeroStatus& m_status;
    HeroDialogs& m_dialogs;
};
