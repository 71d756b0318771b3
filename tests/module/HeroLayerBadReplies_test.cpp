// Every bad reply (BadReplies.h) to every request of the main screen itself —
// upgrade, enchant, purchase, the rank text and the two ad rewards — ends in
// the screen's own outcome for a failed request, leaves the player record as
// it was and gives the menu back.

#include <string>
#include <vector>

#include "BadReplies.h"
#include "DialogLayer.h"
#include "HeroLayerScreenTest.h"
#include "QuestDialog.h"

using namespace engine;

namespace {

constexpr int kUpgradeButton = 11, kEnchantButton = 12, kEventButton = 31;
constexpr int kSelectedKind = 2, kUnownedKind = 7;
constexpr const char* kRankPath = "/ancrx_service/ranking_simple.php";
constexpr const char* kRewardTransportFailed = "An error occurred\nwhile purchasing.";
constexpr const char* kRewardRefused = "Failed to purchase";
constexpr const char* kRewardReceived = "1500 Golds received via view Ads.";

class HeroLayerBadReplies : public BadReplyMatrix<HeroLayerScreenTest>
{
protected:
    static void SetUpTestSuite()
    {
        HeroLayerScreenTest::SetUpTestSuite();
        ScreenArt::dialogBoxes();
    }

    void SetUp() override
    {
        HeroLayerScreenTest::SetUp();
        user->m_nUserIdx = 42;
        user->m_strGuestId = "guest-7";
        user->m_nCoin = 1000;
        user->m_bMojiseActive = true;
        user->m_Items[kSelectedKind].level = 3;
        user->m_Items[kUnownedKind].level = -1;
        user->m_Items[kUnownedKind].price_enforce = 5000;
        // Not the good reply an earlier case scripted.
        server.script(kRankPath, {404, ""});
        screen = buildScreen();
        // The rank request the screen sends on entering is out of the way first.
        ASSERT_TRUE(awaitAnswers());
        screen->MenuCallback(findButton(screen, kSelectedKind + 1));
    }

    QuestDialog* questDialog() const
    {
        return dynamic_cast<QuestDialog*>(screen->getChildByTag(DialogLayer::kQuestTag));
    }
    Node* message() const { return screen->getChildByTag(DialogLayer::kMessageTag); }

    // Lets effects play out and closes what they and the reply opened, as the player would.
    void closeWhatIsOpen()
    {
        for (int round = 0; round < 3; ++round) {
            stepSeconds(3);
            if (QuestDialog* dialog = questDialog())
                screen->dialogs().OnQuestDialogBoxOkButton(dialog);
            if (Node* box = message())
                screen->dialogs().OnMessageDialogBoxOkButton(box);
        }
    }
    bool menuFree() const
    {
        return !screen->m_bTouchBlocked && !screen->m_bRequestPending &&
               !screen->getChildByTag(BaseLayer::kLoadingTag) && !questDialog() && !message();
    }

    std::vector<BadReplyEndpoint> endpoints() override
    {
        auto errorDialog = [this](const char* text) {
            return [this, text](BadReply::Kind) {
                ASSERT_NE(questDialog(), nullptr);
                EXPECT_TRUE(showsText(questDialog(), text));
                EXPECT_EQ(screen->getChildByTag(BaseLayer::kLoadingTag), nullptr);
            };
        };
        auto rewardMessage = [this](BadReply::Kind kind) {
            ASSERT_NE(message(), nullptr);
            // The reward's amount alone decides; its "result" is not judged.
            const char* text = kind == BadReply::Kind::Unanswered   ? kRewardTransportFailed
                               : kind == BadReply::Kind::Unreadable ? kRewardRefused
                                                                    : kRewardReceived;
            EXPECT_TRUE(showsText(message(), text)) << text;
        };
        auto close = [this] { closeWhatIsOpen(); };
        auto free = [this] { return menuFree(); };
        auto answered = [this] { return !screen->m_bRequestPending; };
        auto messageShown = [this] { return message() != nullptr; };
        const std::string reward = R"({"result":100,"price":1500,"coin":1600,"UserData":{"rticket":9}})";
        return {
            {"upgrade", "/ancrx_service/upgrade.php", ReplyFormat::Encoded,
             R"({"result":100,"UserData":{"abpotion":2},"upgrade":{"success":3,"coin":800,"count":5}})",
             [this] { screen->MenuCallback(findButton(screen, kUpgradeButton)); }, answered,
             errorDialog("An Error occured to upgrade.\nPlease try again in a few minutes."), close, free},
            {"enchant", "/ancrx_service/enchant.php", ReplyFormat::Encoded,
             R"({"result":100,"UserData":{"abpotion":2},"enchant":{"success":4,"coin":700,"count":2,)"
             R"("enchantvalue":6}})",
             [this] { screen->MenuCallback(findButton(screen, kEnchantButton)); }, answered,
             errorDialog("An Error occured to enchant.\nPlease try again in a few minutes."), close, free},
            {"purchase", "/ancrx_service/buyequip.php", ReplyFormat::Encoded,
             R"({"result":100,"UserData":{"abpotion":2},"buyequip":{"success":0,"coin":500}})",
             [this] {
                 screen->MenuCallback(findButton(screen, kUnownedKind + 1));
                 QuestDialog* prompt = questDialog();
                 ASSERT_NE(prompt, nullptr);
                 // What the prompt's OK runs: its yes handler, then its next handler.
                 screen->forge().OnBuyWeaponOkButton(prompt);
                 screen->dialogs().OnQuestDialogBoxOkButton(prompt);
             },
             answered, errorDialog("An Error occured to buy equipments.\nPlease try again in a few minutes."),
             close, free},
            {"rank text", kRankPath, ReplyFormat::Encoded,
             R"({"result":100,"ranking":{"myrank_power":15,"myrank_weekly":3,"myscore_power":900,)"
             R"("myscore_weekly":40}})",
             [this] { screen->sideMenu().RequestRanking(); },
             [] { return true; }, // nothing shows it was read
             [this](BadReply::Kind) {
                 EXPECT_EQ(screen->sideMenu().m_nMyRank[0], -1);
                 EXPECT_EQ(screen->sideMenu().m_nMyRank[1], -1);
                 EXPECT_EQ(message(), nullptr);
                 EXPECT_EQ(questDialog(), nullptr);
             },
             close, free},
            {"video reward", "/ancrx_service/charge_coin_unityads.php", ReplyFormat::PlainJson, reward,
             [this] { user->m_bUnityAdsRewarded = true; }, messageShown, rewardMessage, close, free, true},
            {"event reward", "/ancrx_service/charge_coin_mojise.php", ReplyFormat::PlainJson, reward,
             [this] { screen->sideMenu().runSideAction(kEventButton); }, messageShown, rewardMessage, close,
             free, true},
        };
    }

    HeroLayer* screen = nullptr;
};

TEST_F(HeroLayerBadReplies, EndInTheScreensFailureWithTheRecordUnchanged)
{
    runBadReplies("the main screen");
}

} // namespace
