// The main screen's layout as data: every button by tag with its frames,
// anchor, position and scale, per language and store build; the labels and
// pictures the status panel works on.

#include "HeroLayerScreenTest.h"

#include "engine/base/DeviceClock.h"

using namespace engine;

namespace {

struct LayoutCase
{
    bool korean;
    int client;
};

void PrintTo(const LayoutCase& c, std::ostream* out)
{
    *out << (c.korean ? "Korean" : "English") << " client " << c.client;
}

class HeroLayerLayout : public HeroLayerScreenTest, public ::testing::WithParamInterface<LayoutCase>
{
protected:
    void expectButton(Node* screen, const ExpectedButton& expected)
    {
        SCOPED_TRACE("button " + std::to_string(expected.tag));
        auto* button = dynamic_cast<MenuItemSprite*>(findButton(screen, expected.tag));
        ASSERT_NE(button, nullptr);
        const char* const* frames = GetParam().korean ? expected.korean : expected.english;
        EXPECT_EQ(button->getNormalImage()->describeContent(), frames[0]);
        ASSERT_NE(button->getSelectedImage(), nullptr);
        EXPECT_EQ(button->getSelectedImage()->describeContent(), frames[1]);
        EXPECT_EQ(button->getAnchorPoint(), expected.anchor);
        EXPECT_EQ(button->getPosition(), expected.position);
        EXPECT_FLOAT_EQ(button->getScale(), expected.scale);
    }
};

TEST_P(HeroLayerLayout, EveryButtonByTag)
{
    testhost::setInt("GetClientTarget", GetParam().client);
    setLanguage(GetParam().korean);
    HeroLayer* screen = buildScreen();

    for (const ExpectedButton& button : kAlwaysButtons)
        expectButton(screen, button);
    expectButton(screen, kRouletteButton);

    const bool shares = GetParam().client != 2;
    for (const ExpectedButton* button : {&kShareButton, &kReviewButton}) {
        if (shares)
            expectButton(screen, *button);
        else
            EXPECT_EQ(findButton(screen, button->tag), nullptr) << button->tag;
    }
    expectButton(screen, kGoldForAds[shares ? 0 : 1]);

    // The event offer is open (need 1, time 0 before the server time) on client 0 only.
    if (GetParam().client == 0)
        expectButton(screen, kEventButton);
    else
        EXPECT_EQ(findButton(screen, kEventButton.tag), nullptr);
}

INSTANTIATE_TEST_SUITE_P(LanguagesAndBuilds, HeroLayerLayout,
                         ::testing::Values(LayoutCase{false, 0}, LayoutCase{true, 0}, LayoutCase{false, 2},
                                           LayoutCase{true, 2}, LayoutCase{false, 10}, LayoutCase{true, 10}),
                         [](const auto& info) {
                             return std::string(info.param.korean ? "Korean" : "English") + "Client" +
                                    std::to_string(info.param.client);
                         });

class HeroLayerLayoutTest : public HeroLayerScreenTest
{
};

TEST_F(HeroLayerLayoutTest, RouletteWaitsForItsLaunchOnTStoreBuilds)
{
    testhost::setInt("GetClientTarget", 2);
    engine::setDeviceTime(1430935200);
    EXPECT_EQ(findButton(buildScreen(), kRouletteButton.tag), nullptr);

    engine::setDeviceTime(1430935201);
    EXPECT_NE(findButton(buildScreen(), kRouletteButton.tag), nullptr);
}

TEST_F(HeroLayerLayoutTest, EventNeedsAnOpenOfferBeforeTheServerTime)
{
    struct Case
    {
        int need, time;
        bool shown;
    } cases[] = {
        {1, static_cast<int>(kDeviceTime) - 1, true},
        {1, static_cast<int>(kDeviceTime), false}, // not earlier than the server time
        {0, 0, false},
    };
    testhost::setInt("GetClientTarget", 99);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.need) + " " + std::to_string(c.time));
        user->m_nMojiseNeed = c.need;
        user->m_nMojiseTime = c.time;
        EXPECT_EQ(findButton(buildScreen(), kEventButton.tag) != nullptr, c.shown);
    }
}

TEST_F(HeroLayerLayoutTest, EquipmentGridSelectedPanelAndProtection)
{
    user->m_Items[3].icon = -1;
    user->m_Items[6].icon = 7;
    user->m_nCoin = 1234567;
    HeroLayer* screen = buildScreen();

    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE("slot " + std::to_string(i));
        const Vec2 at(471 + 140 * (i % 5), 487 - 200 * (i / 5));
        MenuItem* slot = findButton(screen, i + 1);
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(slot->getPosition(), at);
        EXPECT_FLOAT_EQ(slot->getScale(), 0.7f);
        EXPECT_EQ(slot->getLocalZOrder(), 1);

        auto* picture = dynamic_cast<Sprite*>(screen->getChildByTag(51 + i));
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(picture->getPosition(), at);
        EXPECT_FLOAT_EQ(picture->getScale(), 1.65f);
        const std::string expected =
            i == 3 ? "icon_lock.png" : "Images/items/equip" + std::to_string(i == 6 ? 7 : 0) + ".png";
        EXPECT_EQ(picture->getSourceName(), expected);

        ASSERT_NE(screen->status().m_pSlotName[i], nullptr);
        EXPECT_EQ(screen->status().m_pSlotName[i]->getAnchorPoint(), kTopCentre);
        EXPECT_EQ(screen->status().m_pSlotName[i]->getPosition(), Vec2(at.x, 422 - 200 * (i / 5)));
        EXPECT_EQ(screen->status().m_pSlotName[i]->getDimensions(), Size(130, 50));
        ASSERT_NE(screen->status().m_pSlotBonus[i], nullptr);
        EXPECT_EQ(screen->status().m_pSlotBonus[i]->getPosition(), Vec2(at.x + 52, 432 - 200 * (i / 5)));
        EXPECT_EQ(screen->status().m_pSlotBonus[i]->getStyle().outlineColor, Color3B(251, 0, 0));
    }

    MenuItem* frame = findButton(screen, 0);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->getPosition(), Vec2(203, 456));
    auto* toggle = dynamic_cast<MenuItemToggle*>(findButton(screen, 21));
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(toggle->getSelectedIndex(), 1u);
    EXPECT_EQ(toggle->getAnchorPoint(), Vec2(0.5f, 0.6f));
    EXPECT_EQ(toggle->getPosition(), Vec2(303, 321));
    EXPECT_EQ(toggle->getLocalZOrder(), 3);

    ASSERT_NE(screen->status().m_pCoinLabel, nullptr);
    EXPECT_EQ(screen->status().m_pCoinLabel->getString(), "1,234,567");
    EXPECT_EQ(screen->status().m_pCoinLabel->getPosition(), Vec2(296, 680));
    EXPECT_EQ(screen->status().m_nCoinShown, 1234567);

    ASSERT_NE(screen->status().m_pSelectedName, nullptr);
    EXPECT_EQ(screen->status().m_pSelectedName->getTag(), 70);
    EXPECT_EQ(screen->status().m_pSelectedName->getString(), "Please choose Item");
    ASSERT_NE(screen->status().m_pUpgradeCost, nullptr);
    EXPECT_EQ(screen->status().m_pUpgradeCost->getString(), "0G");
    EXPECT_EQ(screen->status().m_pEnchantCost->getPosition(), Vec2(208, 246));
    ASSERT_NE(labelAt(screen, 402), nullptr);
    EXPECT_EQ(labelAt(screen, 402)->getString(), "0 ea");
    ASSERT_NE(screen->status().m_pElementLabel, nullptr);
    EXPECT_EQ(screen->status().m_pElementLabel->getPosition(), Vec2(398, 570));
    ASSERT_NE(screen->sideMenu().m_pRankLabel, nullptr);
    EXPECT_EQ(screen->sideMenu().m_pRankLabel->getPosition(), Vec2(1100, 570));
    EXPECT_EQ(screen->sideMenu().m_pRankLabel->getString(), "");
}

TEST_F(HeroLayerLayoutTest, KoreanCaptions)
{
    setLanguage(true);
    user->m_nABPotion = 3;
    HeroLayer* screen = buildScreen();
    ASSERT_NE(screen->status().m_pSelectedName, nullptr);
    EXPECT_EQ(screen->status().m_pSelectedName->getString(), "아이템을 선택해주세요.");
    EXPECT_EQ(labelAt(screen, 401)->getString(), "장비보호권 ");
    EXPECT_EQ(labelAt(screen, 402)->getString(), "3 개 ");
    EXPECT_EQ(screen->status().m_pUpgradeCaption->getString(), "강화비용 : ");
    EXPECT_EQ(screen->status().m_pEnchantCaption->getString(), "인챈트비용 : ");
    EXPECT_EQ(screen->status().m_pElementLabel->getString(), "속성 : 없음 ");
}

} // namespace
