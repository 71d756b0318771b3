// Text that fits: each screen built with the generated art, at the longest values the game
// can show, in both languages; every text it places beside another is measured where the
// rasteriser inked it (TextBoxes.h) and must stay apart from its neighbours, inside the
// panel or button it belongs to, clear of the pictures beside it, on the screen, and whole.

#include <climits>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <rapidjson/document.h>

#include "PostView.h"
#include "PostViewCell.h"
#include "QuestDialog.h"
#include "RankingView.h"
#include "RouletteView.h"
#include "SideScreenTest.h"
#include "TextBoxes.h"
#include "urlstring.h"

#include "engine/scene/TableView.h"

using namespace engine;
using namespace textboxes;

namespace {

// The widest names the game's rules allow: twelve characters, the widest of each script.
const std::string kWidestLatinName(12, 'W');
std::string widestHangulName()
{
    std::string name;
    for (int i = 0; i < 12; ++i)
        name += "뷁";
    return name;
}

rapidjson::Document readJson(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream bytes;
    bytes << in.rdbuf();
    rapidjson::Document doc;
    doc.Parse(bytes.str().c_str());
    EXPECT_FALSE(doc.HasParseError()) << path;
    return doc;
}

class TextFit : public SideScreenTest, public ::testing::WithParamInterface<bool>
{
protected:
    void SetUp() override
    {
        SideScreenTest::SetUp();
        if (!std::filesystem::exists(std::string(ANVIL_ASSET_DIR) + "/Images/hero_manage1.plist"))
            GTEST_SKIP() << "the generated art is not in " << ANVIL_ASSET_DIR;
        korean = GetParam();
        setLanguage(korean);
    }

    HeroLayer* buildGeneratedScreen()
    {
        engine::FileUtils::getInstance().setSearchPaths({ANVIL_ASSET_DIR, ANVIL_DATA_DIR});
        return buildScreen();
    }

    static Text named(const std::string& name, const Label* label) { return textOf(name, label); }

    bool korean = false;
};

// The gold counter at the largest amount a record holds, beside the whole main screen with
// the longest item names, prices and bonuses of the game's data.
TEST_P(TextFit, MainScreen)
{
    user->m_nCoin = 2000000000; // the most gold a record holds
    rapidjson::Document items = readJson(std::string(ANVIL_DATA_DIR) + "/server/items.json");
    ASSERT_TRUE(items.HasMember("kinds"));
    for (const rapidjson::Value& kind : items["kinds"].GetArray()) {
        _ItemInfo& slot = user->m_Items[kind["kind"].GetInt()];
        for (const rapidjson::Value& level : kind["levels"].GetArray()) {
            auto longer = [](std::string& into, const rapidjson::Value& text) {
                if (text.GetStringLength() > into.size())
                    into = text.GetString();
            };
            longer(slot.name, level["name"]);
            longer(slot.namekr, level["namekr"]);
            slot.price_enforce = std::max(slot.price_enforce, level["price_enforce"].GetInt());
            slot.price_enchant = std::max(slot.price_enchant, level["price_enchant"].GetInt());
            slot.atkAdded = std::max(slot.atkAdded, level["atkAddedMax"].GetInt());
            slot.defAdded = std::max(slot.defAdded, level["defAddedMax"].GetInt());
            slot.spdAdded = std::max(slot.spdAdded, level["spdAddedMax"].GetInt());
            slot.lukAdded = std::max(slot.lukAdded, level["lukAddedMax"].GetInt());
            slot.hpAdded = std::max(slot.hpAdded, level["hpAddedMax"].GetInt());
        }
        slot.level = 1;
        slot.icon = 101;
        slot.attribute = 1 + kind["kind"].GetInt() % 6;
    }
    user->m_nABPotion = 99999;
    user->m_nCacheBaseAtk = user->m_nCacheBaseDef = user->m_nCacheBaseSpd = user->m_nCacheBaseLuk = 999999;
    user->m_nCacheAddedAtk = user->m_nCacheAddedDef = user->m_nCacheAddedSpd = user->m_nCacheAddedLuk = 99999;
    user->m_nCacheAttr = 9; // "Unknown", the longest element text
    HeroLayer* screen = buildGeneratedScreen();
    screen->MenuCallback(findButton(screen, 1 + 5)); // the armour: the longest name
    ASSERT_NE(screen->sideMenu().m_pRankLabel, nullptr);
    screen->sideMenu().m_pRankLabel->setString(korean ? "주간 전투 순위 2147483647위 "
                                                      : "WeeklyBattle Rank.2147483647");

    const std::vector<Text> texts = textsUnder(*screen);
    EXPECT_GT(texts.size(), 40u);
    expectApart(texts);
    for (const Text& text : texts)
        expectInside(text, kScreen, "the screen");

    const Node* box = pictureOf(*screen, "box_coin.png");
    ASSERT_NE(box, nullptr);
    const Text gold = named("the gold counter", screen->status().m_pCoinLabel);
    EXPECT_EQ(screen->status().m_pCoinLabel->getString(), "2,000,000,000");
    expectInside(gold, areaOf(*box).inset(3), "its box");
    // The coin is drawn in a square at the box's left end.
    const Size boxSize = box->getContentSize();
    expectClear(gold, partOf(*box, 0, boxSize.height / boxSize.width), "the coin");
}

// The battle's header with every dungeon of the game's data against each element its
// enemies have, at the last wave, and a name longer than any of them.
TEST_P(TextFit, BattleHeader)
{
    rapidjson::Document data = readJson(std::string(ANVIL_DATA_DIR) + "/server/dungeons.json");
    ASSERT_TRUE(data.HasMember("dungeons"));
    struct Fight
    {
        std::string name, namekr;
        int element, waves;
    };
    std::vector<Fight> fights;
    for (const rapidjson::Value& dungeon : data["dungeons"].GetArray()) {
        const int waves = static_cast<int>(dungeon["waves"].Size());
        for (const rapidjson::Value& wave : dungeon["waves"].GetArray())
            fights.push_back({dungeon["name"].GetString(), dungeon["namekr"].GetString(),
                              wave["attribute"].GetInt(), waves});
    }
    fights.push_back({"The Sunken Cathedral of Whispers", "속삭임이 잠든 가라앉은 대성당", 9, 99});

    HeroLayer* screen = buildGeneratedScreen();
    for (const Fight& fight : fights) {
        SCOPED_TRACE(fight.name + " element " + std::to_string(fight.element));
        screen->battle().m_strDungeonName = fight.name;
        screen->battle().m_strDungeonNameKr = fight.namekr;
        screen->battle().m_nDungeonLength = screen->battle().m_nDungeonProgress = fight.waves;
        screen->battle().m_nEnemyIcon = 1;
        screen->battle().m_nEnemyAttr = fight.element;
        screen->battle().m_nEnemyMaxHp = 1000;
        screen->battle().m_nEnemyNowHp = 600;
        screen->battle().m_nEnemyAttrDmg = -100;
        user->m_nCacheAttr = 9;
        screen->battle().doBattlev2(nullptr);
        stepFrame();
        ASSERT_NE(screen->battle().m_pDungeonPanel, nullptr);
        ASSERT_NE(screen->battle().m_pHpBarBack, nullptr);

        const Text name = named("the dungeon's name", screen->battle().m_pBattleNameLabel);
        const Text wave = named("the wave", screen->battle().m_pWaveLabel);
        const Text hp = named("\"HP\"", screen->battle().m_pHpLabel);
        const Text element = named("the player's element", screen->battle().m_pDungeonElement);
        const Text autoHits = named("the auto rate", screen->battle().m_pAutoLabel);
        expectApart({name, wave, hp, element, autoHits});
        const Box header = areaOf(*screen->battle().m_pDungeonPanel).inset(4);
        for (const Text& text : {name, wave, hp})
            expectInside(text, header, "the header panel");
        for (const Text& text : {name, wave, hp, element, autoHits}) {
            expectInside(text, kScreen, "the screen");
            expectClear(text, areaOf(*screen->battle().m_pHpBarBack), "the HP bar");
        }
        const Node* table =
            pictureOf(*screen, korean ? "Images/attr_table_kr.png" : "Images/attr_table_en.png");
        ASSERT_NE(table, nullptr);
        expectClear(element, areaOf(*table), "the element table");
        screen->battle().cancelBattleV2();
    }
}

// The pocket counter in the well at the spin button's left end, at the most pockets a
// record holds.
TEST_P(TextFit, RouletteCounterBesideTheSpinLabel)
{
    user->m_nRouletteTicket = INT_MAX;
    RouletteView* roulette = open(RouletteView::create(), 1013);
    auto* counter = dynamic_cast<Label*>(roulette->getChildByTag(990));
    ASSERT_NE(counter, nullptr);
    const Node* spin = pictureOf(*roulette, "btn_rfree_normal.png");
    ASSERT_NE(spin, nullptr);
    const Text count = named("the pocket counter", counter);
    // The button's label is drawn from 42 % of its width; the well is what lies left of it.
    expectInside(count, partOf(*spin, 0, 0.42f).inset(3), "the spin button's well");
    expectApart(textsUnder(*roulette));
}

// The rankings' own line and rows with the widest names the rules allow, the furthest rank
// and the largest score, on each board.
TEST_P(TextFit, RankRows)
{
    const std::string name = korean ? widestHangulName() : kWidestLatinName;
    user->m_strUserName = name;
    std::string rows;
    for (int row = 1; row <= 10; ++row)
        rows += std::string(row > 1 ? "," : "") + R"({"rank":)" + std::to_string(row) + R"(,"name":")" +
                name + R"(","score":2147483647})";
    std::string board = "[" + rows + "]";
    server.script("/ancrx_service/rankingn.php",
                  {200, R"({"result":100,"ranking":{"myrank_power":2147483647,"myscore_power":2147483647,)"
                        R"("myrank_stage":2147483647,"myscore_stage":2147483647,"myrank_total":2147483647,)"
                        R"("myscore_total":2147483647,"power":)" +
                            board + R"(,"stage":)" + board + R"(,"total":)" + board + "}}"});
    RankingView* ranking = RankingView::create();
    ranking->initWithLayer(nullptr);
    open(ranking, 104);
    ASSERT_TRUE(answered("/ancrx_service/rankingn.php"));
    const Node* panel = pictureOf(*ranking, "Images/Back/rank_back2.png");
    ASSERT_NE(panel, nullptr);

    for (int tab : {0, 3, 4}) {
        SCOPED_TRACE("tab " + std::to_string(tab));
        ranking->showTab(tab);
        ASSERT_NE(ranking->m_pMyBack, nullptr);
        const std::vector<Text> own = {named("the own rank", ranking->m_pMyRankLabel),
                                       named("the own name", ranking->m_pMyNameLabel),
                                       named("the own score", ranking->m_pMyScoreLabel)};
        expectApart(own);
        for (const Text& text : own)
            expectInside(text, areaOf(*ranking->m_pMyBack).inset(4), "the highlight bar");
        const std::vector<Text> all = textsUnder(*ranking);
        EXPECT_EQ(all.size(), 33u);
        expectApart(all);
        for (const Text& text : all)
            expectInside(text, areaOf(*panel).inset(4), "the rankings panel");
    }
}

// Mailbox rows with the longest sender and message the mail command takes (64 and 300
// bytes) and the largest counts of every item.
TEST_P(TextFit, MailRows)
{
    std::string sender, message;
    if (korean) {
        for (int i = 0; i < 21; ++i)
            sender += "뷁";
        for (int i = 0; i < 100; ++i)
            message += "뷁";
    } else {
        sender = std::string(64, 'W');
        message = std::string(300, 'W');
    }
    std::string list;
    for (int type = 0; type <= 6; ++type)
        list += std::string(type ? "," : "") + R"({"sender":")" + sender + R"(","msg":")" +
                urlstring::urlEncode(message) + R"(","msgkr":")" + urlstring::urlEncode(message) +
                R"(","id":)" + std::to_string(type + 1) + R"(,"item_type":)" + std::to_string(type) +
                R"(,"item_count":100000000})";
    server.script("/ancrx_service/post_list.php", {200, R"({"PostList":[)" + list + "]}"});
    PostView* mailbox = PostView::create();
    mailbox->initWithLayer(nullptr);
    open(mailbox, 1014);
    ASSERT_TRUE(answered("/ancrx_service/post_list.php"));
    stepFrame();

    auto* table = dynamic_cast<TableView*>(mailbox->getChildByTag(100));
    ASSERT_NE(table, nullptr);
    const Box shown = areaOf(*table);
    int rows = 0;
    std::vector<const PostViewCell*> cells;
    std::vector<const Node*> pending{table};
    while (!pending.empty()) {
        const Node* node = pending.back();
        pending.pop_back();
        if (auto* cell = dynamic_cast<const PostViewCell*>(node))
            cells.push_back(cell);
        for (const Node* child : node->getChildren())
            pending.push_back(child);
    }
    for (const PostViewCell* cell : cells) {
        const Node* back = pictureOf(*cell, "list_cell.png");
        ASSERT_NE(back, nullptr);
        if (!shownOnStage(*cell) || !inside(areaOf(*back), shown))
            continue; // scrolled out of the list
        ++rows;
        SCOPED_TRACE("row at " + std::to_string(areaOf(*back).bottom));
        const std::vector<Text> texts = textsUnder(*cell);
        EXPECT_GE(texts.size(), 2u);
        expectApart(texts);
        const Node* receive = findDescendant(*cell, [](const Node& node) {
            return node.getTag() == 11 && dynamic_cast<const MenuItem*>(&node) && shownOnStage(node);
        });
        const Node* icon = cell->getChildByTag(20);
        for (const Text& text : texts) {
            expectInside(text, areaOf(*back).inset(3), "its row");
            if (receive)
                expectClear(text, areaOf(*receive), "the Receive button");
            if (icon)
                expectClear(text, areaOf(*icon), "the item's icon");
        }
    }
    EXPECT_GE(rows, 6);
}

// Every NPC line: the shipped cutscene scripts with their portraits and sides, and the main
// screen's own conversation boxes as the game opens them (the soldier's refusal of a battle,
// the purchase question, the blacksmith's reminder).
TEST_P(TextFit, NpcLines)
{
    auto checkDialog = [&](const Node& dialog, const std::string& what) {
        SCOPED_TRACE(what);
        const std::vector<Text> texts = textsUnder(dialog);
        ASSERT_EQ(texts.size(), 1u);
        const Node* back = pictureOf(dialog, "quest_dialog/quest_back.png");
        ASSERT_NE(back, nullptr);
        expectWhole(texts[0]);
        expectInside(texts[0], areaOf(*back).inset(6), "the box");
        expectInside(texts[0], kScreen, "the screen");
        for (const Node* node : dialog.getChildren()) {
            auto* sprite = dynamic_cast<const Sprite*>(node);
            if (sprite && sprite->getSourceName().starts_with("Images/"))
                expectClear(texts[0], areaOf(*sprite), "the portrait");
        }
        const Node* button = findDescendant(
            dialog, [](const Node& node) { return dynamic_cast<const MenuItem*>(&node) != nullptr; });
        ASSERT_NE(button, nullptr);
        for (const Node* item : button->getParent()->getChildren())
            expectClear(texts[0], areaOf(*item), "a button");
    };

    std::vector<std::string> scripts = {std::string(ANVIL_DATA_DIR) + "/script/script_2.json"};
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(ANVIL_DATA_DIR) + "/server/cutscene"))
        scripts.push_back(entry.path().string());
    PopupOwner* stage = PopupOwner::create();
    runWithRoot(stage, BaseLayer::kRootLayerTag);
    int lines = 0;
    for (const std::string& path : scripts) {
        rapidjson::Document script = readJson(path);
        for (const rapidjson::Value& line : script["Script"].GetArray()) {
            const std::string command = line["command"].GetString();
            if (command != "script" && command != "scriptleft")
                continue;
            const char* text = line[korean ? "textkr" : "text"].GetString();
            const int portrait = line.HasMember("icon") ? line["icon"].GetInt() : line["icon1"].GetInt();
            QuestDialog* dialog = QuestDialog::create(25, "", text, portrait, command == "scriptleft" ? 1 : 0,
                                                      stage, &PopupOwner::onClose);
            ASSERT_NE(dialog, nullptr);
            dialog->setPosition(640, 360);
            stage->addChild(dialog, 19);
            stepFrame();
            checkDialog(*dialog, path + " line " + std::to_string(line["line"].GetInt()));
            stage->removeChild(dialog, true);
            ++lines;
        }
    }
    EXPECT_GT(lines, 10);

    // The main screen's own boxes, opened by the game.
    HeroLayer* screen = buildGeneratedScreen();
    auto openedBox = [&]() -> const Node* { return screen->getChildByTag(43142); };
    screen->MenuCallback(findButton(screen, 11)); // the upgrade, nothing chosen
    ASSERT_NE(openedBox(), nullptr);
    checkDialog(*openedBox(), "the blacksmith's reminder");
    screen->removeChild(const_cast<Node*>(openedBox()), true);
    screen->m_bTouchBlocked = false;

    user->m_Items[4].level = -1;
    user->m_Items[4].price_enforce = 2147483647;
    screen->MenuCallback(findButton(screen, 5)); // the unowned wand: the longest purchase line
    ASSERT_NE(openedBox(), nullptr);
    checkDialog(*openedBox(), "the purchase question");
    screen->removeChild(const_cast<Node*>(openedBox()), true);
    screen->m_bTouchBlocked = false;

    server.script("/ancrx_service/battle_v2.php", {200, urlstring::urlEncode(R"({"result":930})")});
    screen->MenuCallback(findButton(screen, 13));
    ASSERT_TRUE(stepUntil([&] { return openedBox() != nullptr; }));
    checkDialog(*openedBox(), "the soldier's refusal");
}

INSTANTIATE_TEST_SUITE_P(Languages, TextFit, ::testing::Values(true, false),
                         [](const auto& info) { return std::string(info.param ? "Korean" : "English"); });

} // namespace
