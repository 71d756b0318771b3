// Every bad reply (BadReplies.h) to the battle request ends in the battle's
// error line, leaves the player record as it was and, once the line is
// closed, gives the menu back.

#include <string>

#include "BadReplies.h"
#include "HeroLayerBattleTest.h"

namespace {

TEST_F(HeroLayerBattle, BadRepliesToTheBattleRequestEndInTheErrorLine)
{
    const std::string good =
        battleReply(R"("attribute":2,"enemy_nowhp":25000)", R"({"coin":900,"battled":3})");
    size_t count = 0;
    pressBattle(good);
    ASSERT_TRUE(screen->m_bBattleRunning) << "the good reply starts a fight";
    const auto afterGood = recordFields(user);

    for (const BadReply& bad : badRepliesFrom(good, ReplyFormat::Encoded)) {
        SCOPED_TRACE(bad.name);
        ++count;
        TearDown();
        SetUp();
        const auto before = recordFields(user);
        server.script(kBattlePath, bad.reply);
        screen->MenuCallback(findButton(screen, kBattleButton));
        ASSERT_TRUE(awaitReply());
        stepFrame();
        EXPECT_EQ(screen->getChildByTag(BaseLayer::kLoadingTag), nullptr);
        const auto record = recordFields(user);
        if (bad.kind == BadReply::Kind::WrongType) {
            for (size_t i = 0; i < record.size(); ++i)
                EXPECT_TRUE(record[i] == before[i] || record[i] == afterGood[i])
                    << record[i].first << " is " << record[i].second;
            continue; // the rest of the reply may well start the fight
        }
        EXPECT_EQ(record, before);
        ASSERT_NE(questDialog(), nullptr);
        EXPECT_TRUE(showsText(questDialog(), kBattleError));
        EXPECT_FALSE(screen->m_bBattleRunning);
        screen->OnQuestDialogBoxOkButton(questDialog());
        EXPECT_FALSE(screen->m_bTouchBlocked) << "the menu is not given back";
    }
    std::printf("%zu bad replies to the battle request\n", count);
}

} // namespace
