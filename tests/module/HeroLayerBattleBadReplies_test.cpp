// Every bad reply (BadReplies.h) to the battle's requests — the battle
// request, a damage report while the fight goes on, and the last wave's final
// report — ends in the battle's own outcome for a failed request, leaves the
// player record as it was and gives the screen back.

#include <string>
#include <vector>

#include "BadReplies.h"
#include "HeroLayerBattleTest.h"

namespace {

class HeroLayerBattleBadReplies : public BadReplyMatrix<HeroLayerBattle>
{
protected:
    static void SetUpTestSuite()
    {
        HeroLayerBattle::SetUpTestSuite();
        ScreenArt::dialogBoxes(); // the dialogs' buttons, for the player to press
    }

    // Presses what the open dialogs offer, one after the other, as the player would.
    void closeDialogs()
    {
        for (int round = 0; round < 4; ++round) {
            ASSERT_TRUE(awaitReply());
            stepSeconds(1);
            QuestDialog* dialog = questDialog();
            if (!dialog)
                continue;
            engine::MenuItem* button = findButton(dialog, QuestDialog::kOkTag);
            if (!button)
                button = findButton(dialog, QuestDialog::kNextTag);
            ASSERT_NE(button, nullptr) << "a dialog without a way out";
            button->activate();
        }
    }
    bool idle() const { return !screen->m_bRequestPending && !screen->getChildByTag(BaseLayer::kLoadingTag); }
    void expectErrorLine() const
    {
        ASSERT_NE(questDialog(), nullptr);
        EXPECT_TRUE(showsText(questDialog(), kBattleError));
    }

    std::vector<BadReplyEndpoint> endpoints() override
    {
        auto answered = [this] { return !screen->m_bRequestPending; };
        return {
            {"battle request", kBattlePath, ReplyFormat::Encoded,
             battleReply(R"("attribute":2,"enemy_nowhp":25000)", R"({"coin":900,"battled":3})"),
             [this] {
                 script(m_reply);
                 screen->MenuCallback(findButton(screen, kBattleButton));
             },
             answered,
             [this](BadReply::Kind) {
                 stepFrame();
                 expectErrorLine();
                 EXPECT_FALSE(screen->m_bBattleRunning);
             },
             [this] { closeDialogs(); },
             // A reply only partly bad may well start the fight, which holds the menu.
             [this] { return idle() && (screen->m_bBattleRunning || !screen->m_bTouchBlocked); }},
            {"damage report", kBattlePath, ReplyFormat::Encoded,
             battleReply(R"("enemy_nowhp":99000)", R"({"coin":1200})"),
             [this] {
                 startFight();
                 // Sent as the report timer sends it; no tap, so that no second report follows.
                 script(m_reply);
                 screen->battle().RequestBattleDmg(2, 3000, 40);
             },
             answered,
             [this](BadReply::Kind kind) {
                 // An unreadable report is passed over; one the server refused says so.
                 if (kind == BadReply::Kind::Refused)
                     expectErrorLine();
                 else
                     EXPECT_EQ(questDialog(), nullptr);
                 EXPECT_TRUE(screen->m_bBattleRunning) << "the fight goes on";
             },
             [this] { closeDialogs(); }, [this] { return idle() && screen->m_bBattleRunning; }},
            {"final report", kBattlePath, ReplyFormat::Encoded,
             battleReply(R"("dprogress":4,"enemy_nowhp":0,"reward_coin":1500)", R"({"coin":2500})"),
             [this] {
                 startFight(R"("dprogress":3,"enemy_nowhp":10)");
                 script(m_reply);
                 tap(640, 360); // the kill, whose report is the last
                 stepSeconds(0.3f);
             },
             answered,
             [this](BadReply::Kind) {
                 expectErrorLine();
                 EXPECT_EQ(screen->stage().m_pMobSprite, nullptr) << "the unfinished dungeon is closed";
             },
             [this] {
                 // A completed dungeon asks for the next enemy when its dialog closes; none comes.
                 script({503, ""});
                 closeDialogs();
             },
             [this] {
                 return idle() && !screen->m_bBattleRunning && !screen->m_bTouchBlocked && !questDialog();
             }},
        };
    }

    bool exchange(const BadReplyEndpoint& endpoint, const FixtureServer::Reply& reply) override
    {
        m_reply = reply;
        server.clearRequests();
        endpoint.send();
        return stepUntil([&] { return server.requestCount(endpoint.path) >= 1; }) &&
               stepUntil(endpoint.handled);
    }

    // The reply of the case, scripted by the endpoint when its request is about to go out.
    void script(const FixtureServer::Reply& reply) { server.script(kBattlePath, reply); }
    using HeroLayerBattle::script;

    FixtureServer::Reply m_reply;
};

TEST_F(HeroLayerBattleBadReplies, EndInTheBattlesFailureWithTheRecordUnchanged)
{
    runBadReplies("the battle");
}

} // namespace
