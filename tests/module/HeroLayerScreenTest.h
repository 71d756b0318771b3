#pragma once

// The main screen under test: stand-in art (the screen's atlas frames as
// small boxes, its image files, the font), the device language of the test's
// choosing, and a player record reset to a known state.

#include <memory>
#include <string>
#include <vector>

#include "BaseLayer.h"
#include "HeroLayer.h"
#include "ScreenArt.h"
#include "ScreenTest.h"
#include "UserData.h"

#include "engine/platform/Application.h"
#include "engine/scene/Menu.h"

// One button of the main menu as the screen must build it on a 1280 × 720 window.
struct ExpectedButton
{
    int tag;
    const char* korean[2]; // normal, pressed
    const char* english[2];
    engine::Vec2 anchor;
    engine::Vec2 position;
    float scale;
};

inline constexpr engine::Vec2 kTopRight{1, 1}, kTopCentre{0.5f, 1}, kLeftCentre{0, 0.5f},
    kBottomCentre{0.5f, 0};

// Present on every build; the share, review, event and roulette buttons are
// checked on their own. Gold-for-ads (30) moves with the share button.
inline const ExpectedButton kAlwaysButtons[] = {
    {16,
     {"btn_option_kr_normal.png", "btn_option_kr_selected.png"},
     {"btn_option_en_normal.png", "btn_option_en_selected.png"},
     kTopRight,
     {1210, 720},
     1.5f},
    {22,
     {"btn_post_kr_normal.png", "btn_post_kr_selected.png"},
     {"btn_post_en_normal.png", "btn_post_en_selected.png"},
     kTopRight,
     {990, 720},
     1.5f},
    {18,
     {"btn_rank_kr_normal.png", "btn_rank_kr_selected.png"},
     {"btn_rank_en_normal.png", "btn_rank_en_selected.png"},
     kTopRight,
     {1100, 720},
     1.5f},
    {29,
     {"btn_gprtmp_normal.png", "btn_gprtmp_normal.png"},
     {"btn_gprtmp_normal.png", "btn_gprtmp_normal.png"},
     kTopCentre,
     {1220, 330},
     1},
    {25,
     {"btn_gpleaderboard_normal.png", "btn_gpleaderboard_selected.png"},
     {"btn_gpleaderboard_normal.png", "btn_gpleaderboard_selected.png"},
     kTopCentre,
     {1220, 230},
     1},
    {26,
     {"btn_gpachievement_normal.png", "btn_gpachievement_selected.png"},
     {"btn_gpachievement_normal.png", "btn_gpachievement_selected.png"},
     kTopCentre,
     {1220, 130},
     1},
    {28,
     {"btn_cafe_kr_normal.png", "btn_cafe_kr_selected.png"},
     {"btn_cafe_en_normal.png", "btn_cafe_en_selected.png"},
     kTopCentre,
     {1220, 440},
     1},
    {15,
     {"btn_shop_normal.png", "btn_shop_selected.png"},
     {"btn_shop_normal.png", "btn_shop_selected.png"},
     kLeftCentre,
     {357, 680},
     1},
    {13,
     {"btn_battle_kr_normal.png", "btn_battle_kr_selected.png"},
     {"btn_battle_en_normal.png", "btn_battle_en_selected.png"},
     kBottomCentre,
     {990, 40},
     1.3f},
    {11,
     {"btn_enforce_kr_normal.png", "btn_enforce_kr_selected.png"},
     {"btn_enforce_en_normal.png", "btn_enforce_en_selected.png"},
     kBottomCentre,
     {524, 40},
     1.3f},
    {12,
     {"btn_enchante_kr_normal.png", "btn_enchante_kr_selected.png"},
     {"btn_enchante_en_normal.png", "btn_enchante_en_selected.png"},
     kBottomCentre,
     {716, 40},
     1.3f},
};
inline const ExpectedButton kShareButton = {19,
                                            {"btn_share_kr_normal.png", "btn_share_kr_selected.png"},
                                            {"btn_share_en_normal.png", "btn_share_en_selected.png"},
                                            kTopRight,
                                            {880, 715},
                                            1.5f};
inline const ExpectedButton kReviewButton = {20,
                                             {"btn_review_kr_normal.png", "btn_review_kr_selected.png"},
                                             {"btn_review_en_normal.png", "btn_review_en_selected.png"},
                                             kTopRight,
                                             {770, 715},
                                             1.5f};
inline const ExpectedButton kRouletteButton = {17,
                                               {"btn_roulette_normal.png", "btn_roulette_normal.png"},
                                               {"btn_roulette_normal.png", "btn_roulette_normal.png"},
                                               kTopCentre,
                                               {1220, 550},
                                               1.2f};
inline const ExpectedButton kEventButton = {31,
                                            {"Images/Text/event.png", "Images/Text/event.png"},
                                            {"Images/Text/event.png", "Images/Text/event.png"},
                                            kTopRight,
                                            {570, 705},
                                            1.5f};
inline const ExpectedButton kGoldForAds[2] = {
    // with the share button, without it
    {30,
     {"btn_rest_kr.png", "btn_rest_kr.png"},
     {"btn_rest_en.png", "btn_rest_en.png"},
     kTopRight,
     {660, 705},
     1.25f},
    {30,
     {"btn_rest_kr.png", "btn_rest_kr.png"},
     {"btn_rest_en.png", "btn_rest_en.png"},
     kTopRight,
     {880, 705},
     1.25f},
};

// Frames of the screen's atlas besides the buttons'.
inline const char* const kOtherFrames[] = {"box_coin.png",       "hero_facebox.png", "icon_lock.png",
                                           "icon_antibreak.png", "cb_checked.png",   "cb_normal.png"};
// Frames are boxes of this size; equipment picture n is (20 + n) pixels square.
inline constexpr int kFrameWidth = 40, kFrameHeight = 20;

class HeroLayerScreenTest : public ScreenTest
{
protected:
    static void SetUpTestSuite() { writeFixtureArt(); }

    void SetUp() override
    {
        ScreenTest::SetUp();
        engine::FileUtils::getInstance().setSearchPaths({ScreenArt::folder(), ANVIL_DATA_DIR});
        setLanguage(false);
        resetRecord();
        user = UserData::getInstance();
    }

    void TearDown() override
    {
        ScreenTest::TearDown();
        m_application.reset();
    }

    void setLanguage(bool korean)
    {
        m_application.reset();
        m_application = std::make_unique<DeviceLanguage>(korean ? engine::LanguageType::Korean
                                                                : engine::LanguageType::English);
    }

    // A new main screen as the running scene's root layer, on stage.
    HeroLayer* buildScreen()
    {
        HeroLayer* screen = HeroLayer::create();
        runWithRoot(screen, BaseLayer::kRootLayerTag);
        return screen;
    }

    // The button of the main menu with `tag`, found by walking the scene tree.
    static engine::MenuItem* findButton(engine::Node* root, int tag)
    {
        for (engine::Node* child : root->getChildren()) {
            auto* item = dynamic_cast<engine::MenuItem*>(child);
            if (item && item->getTag() == tag && dynamic_cast<engine::Menu*>(item->getParent()))
                return item;
            if (engine::MenuItem* found = findButton(child, tag))
                return found;
        }
        return nullptr;
    }

    // Whether a label under `node` reads `text`.
    static bool showsText(engine::Node* node, const std::string& text)
    {
        auto* label = dynamic_cast<engine::Label*>(node);
        if (label && label->getString() == text)
            return true;
        for (engine::Node* child : node->getChildren())
            if (showsText(child, text))
                return true;
        return false;
    }

    // The screen's child of `tag` as a label (the first one with that tag).
    static engine::Label* labelAt(engine::Node* screen, int tag)
    {
        return dynamic_cast<engine::Label*>(screen->getChildByTag(tag));
    }

    UserData* user = nullptr;

private:
    static void resetRecord()
    {
        UserData* record = UserData::getInstance();
        record->ResetUserData();
        for (_ItemInfo& item : record->m_Items)
            item.price_enforce = item.price_enchant = 0;
        record->m_nCacheGrade = 1;
        record->m_nCacheBaseAtk = record->m_nCacheBaseDef = record->m_nCacheBaseSpd =
            record->m_nCacheBaseLuk = 0;
        record->m_nCacheAddedAtk = record->m_nCacheAddedDef = record->m_nCacheAddedSpd =
            record->m_nCacheAddedLuk = 0;
        record->m_nCacheAttr = 0;
        record->m_bUnreadMessage = false;
        record->m_nMojiseNeed = 1;
        record->m_nMojiseTime = 0;
        record->m_nTimeOffset = 0;
        record->m_bUnityAdsRewarded = false;
        // A player past the tutorial, so that no cutscene covers the screen.
        record->m_bTutorialDone = true;
        record->m_bNotice = false;
    }

    static void writeFixtureArt()
    {
        std::vector<ScreenArt::Frame> frames;
        for (const char* name : kOtherFrames)
            frames.push_back({name, kFrameWidth, kFrameHeight});
        auto addFrames = [&](const ExpectedButton& button) {
            if (button.tag == kEventButton.tag)
                return; // an image file, not a frame
            for (const char* const* names : {button.korean, button.english})
                for (int state = 0; state < 2; ++state)
                    frames.push_back({names[state], kFrameWidth, kFrameHeight});
        };
        for (const ExpectedButton& button : kAlwaysButtons)
            addFrames(button);
        for (const ExpectedButton& button : {kShareButton, kReviewButton, kRouletteButton, kGoldForAds[0]})
            addFrames(button);
        ScreenArt::atlas("Images/hero_manage1.plist", frames);

        for (const char* image :
             {"Images/Back/hero_back.png", "Images/hero_window.png", "Images/hero_window_kr.png",
              "Images/items/equipnone.png", "Images/Text/event.png"})
            ScreenArt::image(image, 30, 30);
        for (int icon = 0; icon < 20; ++icon)
            ScreenArt::image("Images/items/equip" + std::to_string(icon) + ".png", 20 + icon, 20 + icon);
        ScreenArt::font("Fonts/Daum_SemiBold.ttf");
    }

    std::unique_ptr<DeviceLanguage> m_application;
};
