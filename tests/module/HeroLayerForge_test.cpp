// Upgrade, enchant and purchase against the fixture server: what is sent,
// how each reply is judged and applied, and the effects that show the
// outcome, stepped frame by frame. Last, two pictures drawn with the
// generated art: the hammer at work and the success caption.

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "HeroLayerScreenTest.h"
#include "Native.h"
#include "QuestDialog.h"
#include "urlstring.h"

#include "engine/core/GLView.h"
#include "engine/platform/RecordingAudioBackend.h"
#include "engine/render/ImageWriter.h"
#include "engine/render/Renderer.h"

using namespace engine;

namespace {

constexpr const char* kUpgradePath = "/ancrx_service/upgrade.php";
constexpr const char* kEnchantPath = "/ancrx_service/enchant.php";
constexpr const char* kBuyPath = "/ancrx_service/buyequip.php";
constexpr int kQuestTag = 43142;
constexpr int kEffectZOrder = 11;
constexpr int kUpgradeButton = 11, kEnchantButton = 12, kProtectBox = 21;
constexpr int kSelectedKind = 2, kUnownedKind = 7;

// The hammer lasts 14 frames of 0.1 s; the captions 1 s after it.
constexpr float kHammerSeconds = 1.4f;

constexpr const char* kPatternSuccess = "VibratePattern|0,100,50,75,50,50,50";
constexpr const char* kPatternGreatSuccess = "VibratePattern|0,150,50,130,50,75,50,50,50";

// A reply of "result" 100 with a player document and the request's outcome object.
std::string acceptedReply(const std::string& object, const std::string& members,
                          const std::string& userData = "{}")
{
    return R"({"result":100,"UserData":)" + userData + R"(,")" + object + R"(":{)" + members + "}}";
}

// The host calls that report to the leaderboards and achievements.
std::vector<std::string> reports(const std::vector<std::string>& calls)
{
    std::vector<std::string> found;
    std::copy_if(calls.begin(), calls.end(), std::back_inserter(found),
                 [](const std::string& call) { return call.starts_with("GooglePlay_save"); });
    return found;
}

// Cases of the tables below print as their names.
template <class Case>
requires requires(const Case& c)
{
    c.name;
}
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

class HeroLayerForge : public HeroLayerScreenTest
{
protected:
    static void SetUpTestSuite()
    {
        HeroLayerScreenTest::SetUpTestSuite();
        for (int frame = 1; frame <= 14; ++frame)
            ScreenArt::image("Images/effect/enf_" + std::to_string(frame) + ".png", 30, 30);
        for (const char* image :
             {"Images/effect/success1.png", "Images/effect/success2_1.png", "Images/effect/success2_2.png",
              "Images/Text/success.png", "Images/Text/success_kr.png", "Images/Text/success2.png",
              "Images/Text/success2_kr.png", "Images/Text/failure.png", "Images/Text/failure_kr.png",
              "Images/Text/failure2.png", "Images/Text/failure2_kr.png", "Images/npc/1.png",
              "Images/npc/5.png"})
            ScreenArt::image(image, 40, 20);
        for (const char* sound : {"Sound/Effects/button_click.wav", "Sound/Effects/enforce.wav",
                                  "Sound/Effects/success.wav", "Sound/Effects/failure.wav"})
            ScreenArt::write(sound, "RIFF");
    }

    void SetUp() override
    {
        HeroLayerScreenTest::SetUp();
        audio = ScreenArt::use();
        FileUtils::getInstance().setSearchPaths({ScreenArt::folder(), ANVIL_DATA_DIR});

        user->m_nUserIdx = 42;
        user->m_strGuestId = "guest-7";
        user->m_nCoin = 1000;
        user->m_Items[kSelectedKind].level = 3;
        user->m_Items[kSelectedKind].name = "Axe";
        user->m_Items[kUnownedKind].level = -1;
        user->m_Items[kUnownedKind].price_enforce = 5000;
        buildAndSelect();
    }

    void TearDown() override
    {
        Native::m_bIsLoadedAds = false;
        HeroLayerScreenTest::TearDown();
    }

    // Korean: the screen is built again in that language.
    void speak(bool korean)
    {
        if (!korean)
            return;
        setLanguage(true);
        buildAndSelect();
    }

    void buildAndSelect()
    {
        screen = buildScreen();
        screen->MenuCallback(findButton(screen, kSelectedKind + 1));
        ASSERT_EQ(screen->status().m_nSelectedEquip, kSelectedKind);
        testhost::takeCalls();
        audio->clear();
    }

    void tapButton(int tag)
    {
        MenuItem* item = findButton(screen, tag);
        ASSERT_NE(item, nullptr) << tag;
        Rect box = item->rect();
        tap(box.origin.x + box.size.width / 2, box.origin.y + box.size.height / 2);
    }

    void script(const char* path, const std::string& json, int delayMs = 0)
    {
        server.script(path, {200, urlstring::urlEncode(json), delayMs});
    }

    // Lets the outstanding reply arrive without game time passing (frames of
    // zero length), so that effect timing counts from its completion.
    bool awaitReply()
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (screen->m_bRequestPending) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            Director::getInstance()->mainLoop(0);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // The player taps the upgrade or enchant button with the selected piece; the reply arrives.
    void forge(int button, const std::string& reply)
    {
        script(button == kUpgradeButton ? kUpgradePath : kEnchantPath, reply);
        tapButton(button);
        ASSERT_TRUE(screen->m_bRequestPending);
        ASSERT_TRUE(awaitReply());
    }

    // The player says yes to buying `kind`; the reply arrives.
    void buy(int kind, const std::string& reply, int status = 200)
    {
        server.script(kBuyPath, {status, urlstring::urlEncode(reply)});
        tapButton(kind + 1);
        QuestDialog* prompt = questDialog();
        ASSERT_NE(prompt, nullptr);
        // What the prompt's OK runs: its yes handler, then its next handler.
        screen->forge().OnBuyWeaponOkButton(prompt);
        screen->dialogs().OnQuestDialogBoxOkButton(prompt);
        ASSERT_TRUE(awaitReply());
    }

    QuestDialog* questDialog() const { return dynamic_cast<QuestDialog*>(screen->getChildByTag(kQuestTag)); }
    Node* overlay() const { return screen->getChildByTag(BaseLayer::kLoadingTag); }

    std::vector<Sprite*> effects() const
    {
        std::vector<Sprite*> found;
        for (Node* child : screen->getChildren())
            if (auto* sprite = dynamic_cast<Sprite*>(child);
                sprite && child->getLocalZOrder() == kEffectZOrder)
                found.push_back(sprite);
        return found;
    }
    Sprite* effect(const std::string& source) const
    {
        for (Sprite* sprite : effects())
            if (sprite->getSourceName() == source)
                return sprite;
        return nullptr;
    }

    // The portrait of the open conversation box and whether it stands on the left (side 1).
    std::string portrait(bool* onLeft = nullptr) const
    {
        QuestDialog* dialog = questDialog();
        if (!dialog)
            return "";
        for (Node* child : dialog->getChildren())
            if (auto* sprite = dynamic_cast<Sprite*>(child);
                sprite && sprite->getSourceName().starts_with("Images/npc/")) {
                if (onLeft)
                    *onLeft = sprite->getAnchorPoint() == Vec2(1, 0);
                return sprite->getSourceName();
            }
        return "";
    }

    int effectsPlayed(const std::string& file) const
    {
        return static_cast<int>(
            std::count_if(audio->calls().begin(), audio->calls().end(), [&](const auto& call) {
                return call.starts_with("playEffect #") && call.ends_with(" " + file);
            }));
    }

    HeroLayer* screen = nullptr;
    RecordingAudioBackend* audio = nullptr;
};

// Sending ---------------------------------------------------------------------------

struct SentCase
{
    const char* name;
    int button; // 0: the purchase prompt
    bool protect;
    const char* path;
    const char* body;
};

const SentCase kSentCases[] = {
    {"UpgradeUnticked", kUpgradeButton, false, kUpgradePath, "useridx=42&guestidx=guest-7&type=2&abp=0"},
    {"UpgradeTicked", kUpgradeButton, true, kUpgradePath, "useridx=42&guestidx=guest-7&type=2&abp=1"},
    {"EnchantUnticked", kEnchantButton, false, kEnchantPath, "useridx=42&guestidx=guest-7&type=2&abp=0"},
    {"EnchantTicked", kEnchantButton, true, kEnchantPath, "useridx=42&guestidx=guest-7&type=2&abp=1"},
    {"Purchase", 0, false, kBuyPath, "useridx=42&guestidx=guest-7&type=7"},
};

class HeroLayerForgeSent : public HeroLayerForge, public ::testing::WithParamInterface<SentCase>
{
};

TEST_P(HeroLayerForgeSent, BodyFollowsTheSelectionAndTheCheckbox)
{
    const SentCase& c = GetParam();
    user->m_nABPotion = 1;
    if (c.protect)
        tapButton(kProtectBox);
    ASSERT_EQ(screen->forge().m_bUseProtect, c.protect);
    // Held back, so that the waiting state can be seen.
    server.script(c.path, {200, "{}", 200});
    if (c.button) {
        tapButton(c.button);
    } else {
        tapButton(kUnownedKind + 1);
        screen->forge().OnBuyWeaponOkButton(questDialog());
    }
    EXPECT_TRUE(screen->m_bRequestPending);
    EXPECT_NE(overlay(), nullptr);
    ASSERT_TRUE(awaitReply());
    EXPECT_EQ(overlay(), nullptr);

    std::vector<FixtureServer::Request> sent;
    for (const FixtureServer::Request& request : server.requests())
        if (request.path == c.path)
            sent.push_back(request);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].body, c.body);
}

INSTANTIATE_TEST_SUITE_P(Requests, HeroLayerForgeSent, ::testing::ValuesIn(kSentCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HeroLayerForge, SecondRequestWhilePendingSendsNothing)
{
    script(kUpgradePath, acceptedReply("upgrade", R"("success":-1)"), 300);
    tapButton(kUpgradeButton);
    tapButton(kUpgradeButton);
    // Called straight, past the blocked menu: the pending flag alone holds them back.
    screen->forge().RequestUpgrade(kSelectedKind);
    screen->forge().RequestEnchant(kSelectedKind);
    screen->forge().RequestBuyEquip(kUnownedKind);
    ASSERT_TRUE(awaitReply());
    EXPECT_EQ(server.requestCount(kUpgradePath), 1u);
    EXPECT_EQ(server.requestCount(kEnchantPath), 0u);
    EXPECT_EQ(server.requestCount(kBuyPath), 0u);
}

TEST_F(HeroLayerForge, EnchantAndPurchaseForgetTheLastResultWhenSent)
{
    for (auto send : {&HeroForge::RequestEnchant, &HeroForge::RequestBuyEquip}) {
        screen->forge().m_nLastResult = 4;
        (screen->forge().*send)(kSelectedKind);
        EXPECT_EQ(screen->forge().m_nLastResult, -1);
        ASSERT_TRUE(awaitReply());
    }
}

// Failed replies --------------------------------------------------------------------

struct FailedCase
{
    const char* name;
    int status;
    std::string body; // sent percent-encoded
    bool documentApplied;
    bool resultRefused; // a purchase forgets its kind
};

const std::string kGoldDocument = R"({"coin":777})";

const FailedCase kFailedCases[] = {
    {"ServerError", 500, acceptedReply("%s", R"("success":3)", kGoldDocument), false, false},
    {"NotJson", 200, "garbage", false, false},
    {"ResultMissing", 200, R"({"UserData":{"coin":777}})", false, true},
    {"ResultAsText", 200, R"({"result":"100","UserData":{"coin":777}})", false, true},
    {"ResultNot100", 200, R"({"result":200,"UserData":{"coin":777}})", false, true},
    {"ObjectMissing", 200, R"({"result":100,"UserData":{"coin":777}})", true, false},
    {"ObjectNotAnObject", 200, R"({"result":100,"UserData":{"coin":777},"%s":5})", true, false},
};

struct FailedRequest
{
    const char* name;
    int button; // 0: purchase
    const char* object;
    const char* errorText;
};
const FailedRequest kFailedRequests[] = {
    {"Upgrade", kUpgradeButton, "upgrade",
     "An Error occured to upgrade.\nPlease try again in a few minutes."},
    {"Enchant", kEnchantButton, "enchant",
     "An Error occured to enchant.\nPlease try again in a few minutes."},
    {"Purchase", 0, "buyequip", "An Error occured to buy equipments.\nPlease try again in a few minutes."},
};

class HeroLayerForgeFailed : public HeroLayerForge,
                             public ::testing::WithParamInterface<std::tuple<FailedRequest, FailedCase>>
{
};

TEST_P(HeroLayerForgeFailed, OpensTheErrorDialogAndGivesTouchesBack)
{
    const auto& [request, failure] = GetParam();
    std::string body = failure.body;
    if (size_t at = body.find("%s"); at != std::string::npos)
        body.replace(at, 2, request.object);
    if (request.button) {
        server.script(request.button == kUpgradeButton ? kUpgradePath : kEnchantPath,
                      {failure.status, urlstring::urlEncode(body)});
        tapButton(request.button);
        ASSERT_TRUE(awaitReply());
    } else {
        buy(kUnownedKind, body, failure.status);
    }
    ASSERT_NE(questDialog(), nullptr);
    EXPECT_TRUE(showsText(questDialog(), request.errorText));
    EXPECT_TRUE(logged("TouchOn from showErrorDialog"));
    EXPECT_EQ(overlay(), nullptr);
    EXPECT_EQ(user->m_nCoin, failure.documentApplied ? 777 : 1000);
    EXPECT_TRUE(effects().empty());
    if (!request.button) {
        EXPECT_EQ(screen->forge().m_nBuyEquipType, failure.resultRefused ? -1 : kUnownedKind);
    }
    // Closing the line gives the menu back.
    screen->dialogs().OnQuestDialogBoxOkButton(questDialog());
    EXPECT_FALSE(screen->m_bTouchBlocked);
}

INSTANTIATE_TEST_SUITE_P(Replies, HeroLayerForgeFailed,
                         ::testing::Combine(::testing::ValuesIn(kFailedRequests),
                                            ::testing::ValuesIn(kFailedCases)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
                         });

// Refusals --------------------------------------------------------------------------

struct RefusalCase
{
    const char* name;
    int button; // 0: purchase
    bool korean;
    const char* success; // the members of the outcome object
    const char* text;
    const char* touchLine;
};

const RefusalCase kRefusalCases[] = {
    {"UpgradeBest", kUpgradeButton, false, R"("success":-2)",
     "This is Best class.\nNot able to upgrade anymore.", "TouchOn from OnUpgradeCompleted"},
    {"UpgradeGold", kUpgradeButton, false, R"("success":-1)",
     "Shortage of Gold, please find an alternative way!~~", "TouchOn from OnUpgradeCompleted"},
    {"UpgradeNoTicket", kUpgradeButton, false, R"("success":-3)", "You don't have EquipProtecter.",
     "TouchOn from OnUpgradeCompleted"},
    {"UpgradeOther", kUpgradeButton, false, R"("success":-7)",
     "An Error occured to upgrade.\nPlease wait for second and\nretry again.",
     "TouchOn from OnUpgradeCompleted"},
    {"UpgradeSuccessMissing", kUpgradeButton, false, R"("coin":5)",
     "Shortage of Gold, please find an alternative way!~~", "TouchOn from OnUpgradeCompleted"},
    {"UpgradeSuccessAsText", kUpgradeButton, false, R"("success":"3")",
     "Shortage of Gold, please find an alternative way!~~", "TouchOn from OnUpgradeCompleted"},
    {"UpgradeGoldKorean", kUpgradeButton, true, R"("success":-1)",
     "골드가 부족합니다!! 방안을 마련해주세요!! 제발~~", "TouchOn from OnUpgradeCompleted"},
    {"EnchantBest", kEnchantButton, false, R"("success":-2)",
     "This is Best enchant.\nNot able to enchant more.", "TouchOn from OnEnchantCompleted"},
    {"EnchantGold", kEnchantButton, false, R"("success":-1)",
     "Shortage of Gold, please find an alternative way!~~", "TouchOn from OnEnchantCompleted"},
    {"EnchantNoTicket", kEnchantButton, false, R"("success":-3)", "You don't have EquipProtecter",
     "TouchOn from OnEnchantCompleted"},
    {"EnchantOther", kEnchantButton, false, R"("success":-4)",
     "An Error occured to enchant.\nPlease wait for second and\nretry again.",
     "TouchOn from OnEnchantCompleted"},
    {"EnchantNoTicketKorean", kEnchantButton, true, R"("success":-3)", "장비보호권이 없습니다.",
     "TouchOn from OnEnchantCompleted"},
    {"PurchaseGold", 0, false, R"("success":-1)", "Shortage of Gold, please find an alternative way!~~",
     "TouchOn from OnBuyEquipCompleted"},
    {"PurchaseOther", 0, false, R"("success":-2)",
     "An Error occured to buy equipments.\nPlease try again in a few minutes.",
     "TouchOn from OnBuyEquipCompleted"},
    {"PurchaseOtherKorean", 0, true, R"("success":-3)",
     "장비를 구매하는데 실패했습니다.\n잠시 후 다시 시도해주세요.", "TouchOn from OnBuyEquipCompleted"},
};

class HeroLayerForgeRefusal : public HeroLayerForge, public ::testing::WithParamInterface<RefusalCase>
{
};

TEST_P(HeroLayerForgeRefusal, BlacksmithSaysWhyAndNothingIsCounted)
{
    const RefusalCase& c = GetParam();
    speak(c.korean);
    const char* object = c.button == kUpgradeButton   ? "upgrade"
                         : c.button == kEnchantButton ? "enchant"
                                                      : "buyequip";
    // The document is applied even though the request was refused.
    const std::string reply = acceptedReply(object, c.success, R"({"coin":900})");
    if (c.button)
        forge(c.button, reply);
    else
        buy(kUnownedKind, reply);

    ASSERT_NE(questDialog(), nullptr);
    EXPECT_TRUE(showsText(questDialog(), c.text));
    bool onLeft = false;
    EXPECT_EQ(portrait(&onLeft), "Images/npc/1.png");
    EXPECT_TRUE(onLeft);
    EXPECT_TRUE(logged(c.touchLine));
    EXPECT_EQ(effectsPlayed("Sound/Effects/button_click.wav"),
              c.button ? 1 : 2); // the prompt's tap clicks too
    std::vector<std::string> calls = testhost::takeCalls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "Vibrate|10"), calls.end());
    EXPECT_TRUE(reports(calls).empty());
    EXPECT_EQ(user->m_nCoin, 900);
    EXPECT_EQ(screen->status().m_nCoinTarget, 900);
    EXPECT_EQ(user->m_nSuccessed + user->m_nFailured + user->m_nEnchantHighCount + user->m_nEnchantLowCount,
              0);
    EXPECT_TRUE(effects().empty());
    if (!c.button) {
        EXPECT_EQ(screen->forge().m_nBuyEquipType, -1);
        EXPECT_EQ(screen->status().m_nSelectedEquip, kSelectedKind);
    }
    screen->dialogs().OnQuestDialogBoxOkButton(questDialog());
    EXPECT_FALSE(screen->m_bTouchBlocked);
}

INSTANTIATE_TEST_SUITE_P(Outcomes, HeroLayerForgeRefusal, ::testing::ValuesIn(kRefusalCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Accepted outcomes -----------------------------------------------------------------

struct CountCase
{
    int button;
    int outcome;
    int successed, failured, high, low; // the counters afterwards, from 10 each
};

const CountCase kCountCases[] = {
    {kUpgradeButton, 0, 10, 11, 10, 10}, {kUpgradeButton, 2, 10, 11, 10, 10},
    {kUpgradeButton, 3, 11, 10, 10, 10}, {kUpgradeButton, 5, 11, 10, 10, 10},
    {kEnchantButton, 0, 10, 10, 10, 11}, {kEnchantButton, 2, 10, 10, 10, 11},
    {kEnchantButton, 3, 10, 10, 11, 10}, {kEnchantButton, 4, 10, 10, 11, 10},
};

void PrintTo(const CountCase& c, std::ostream* os)
{
    *os << (c.button == kUpgradeButton ? "upgrade " : "enchant ") << c.outcome;
}

class HeroLayerForgeCounts : public HeroLayerForge, public ::testing::WithParamInterface<CountCase>
{
};

TEST_P(HeroLayerForgeCounts, OutcomeIsCountedReportedAndHammered)
{
    const CountCase& c = GetParam();
    const bool upgrade = c.button == kUpgradeButton;
    user->m_nSuccessed = user->m_nFailured = user->m_nEnchantHighCount = user->m_nEnchantLowCount = 10;
    forge(c.button, acceptedReply(upgrade ? "upgrade" : "enchant",
                                  R"("success":)" + std::to_string(c.outcome) +
                                      R"(,"coin":4321,"count":17,"enchantvalue":6)",
                                  R"({"cacheGrade":7})"));
    EXPECT_EQ(user->m_nSuccessed, c.successed);
    EXPECT_EQ(user->m_nFailured, c.failured);
    EXPECT_EQ(user->m_nEnchantHighCount, c.high);
    EXPECT_EQ(user->m_nEnchantLowCount, c.low);
    EXPECT_EQ(upgrade ? user->m_nUpgraded : user->m_nEnchantCount, 17);
    EXPECT_EQ(upgrade ? screen->forge().m_nLastUpgradeResult : screen->forge().m_nLastResult, c.outcome);
    if (!upgrade) {
        EXPECT_EQ(screen->forge().m_nEnchantValue, 6);
    }
    EXPECT_EQ(user->m_nCoin, 4321);
    EXPECT_EQ(screen->status().m_nCoinTarget, 4321);
    const std::vector<std::string> reported = {std::string("GooglePlay_saveAchievement|") +
                                                   (upgrade ? "1" : "2") + "|0",
                                               "GooglePlay_saveScore|0|7"};
    EXPECT_EQ(reports(testhost::takeCalls()), reported);

    // The hammer is at work over the left of the screen, and touch stays blocked.
    Sprite* hammer = effect("Images/effect/enf_1.png");
    ASSERT_NE(hammer, nullptr);
    EXPECT_EQ(hammer->getPosition(), Vec2(200, 385));
    EXPECT_EQ(effectsPlayed("Sound/Effects/enforce.wav"), 1);
    EXPECT_TRUE(screen->m_bTouchBlocked);
    EXPECT_EQ(questDialog(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Outcomes, HeroLayerForgeCounts, ::testing::ValuesIn(kCountCases),
                         [](const auto& info) {
                             return std::string(info.param.button == kUpgradeButton ? "Upgrade" : "Enchant") +
                                    std::to_string(info.param.outcome);
                         });

struct GoldCase
{
    const char* name;
    const char* members;
    int64_t gold;
};
const GoldCase kGoldCases[] = {
    {"Int", R"("success":0,"coin":1234)", 1234},
    {"Missing", R"("success":0)", 0},
    // An amount that is not a number leaves the gold the player had (1,000 before the request).
    {"AsText", R"("success":0,"coin":"1234")", 1000},
    {"AboveTheCeiling", R"("success":0,"coin":2000000001)", 2000000000},
    // A 64-bit amount clamps to the ceiling instead of wrapping around.
    {"Beyond32Bits", R"("success":0,"coin":4294967301)", 2000000000},
    {"Negative", R"("success":0,"coin":-5)", 0},
};

class HeroLayerForgeGold : public HeroLayerForge, public ::testing::WithParamInterface<GoldCase>
{
};

TEST_P(HeroLayerForgeGold, ObjectsGoldIsClamped)
{
    forge(kUpgradeButton, acceptedReply("upgrade", GetParam().members));
    EXPECT_EQ(user->m_nCoin, GetParam().gold);
}

INSTANTIATE_TEST_SUITE_P(Amounts, HeroLayerForgeGold, ::testing::ValuesIn(kGoldCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HeroLayerForge, PurchaseSelectsTheBoughtPieceWithoutAnEffect)
{
    buy(kUnownedKind,
        acceptedReply(
            "buyequip", R"("success":0,"coin":250)",
            R"({"cacheGrade":3,"Items":[{"type":7,"level":1,"name":"Helmet","icon":9,"price_enforce":300}]})"));
    EXPECT_EQ(screen->status().m_nSelectedEquip, kUnownedKind);
    EXPECT_EQ(screen->forge().m_nBuyEquipType, -1);
    EXPECT_EQ(screen->forge().m_nLastResult, 0);
    EXPECT_EQ(user->m_nCoin, 250);
    EXPECT_EQ(screen->status().m_nCoinTarget, 250);
    EXPECT_EQ(screen->status().m_pSelectedName->getString(), "Helmet");
    EXPECT_EQ(screen->status().m_pUpgradeCost->getString(), "300G ");
    EXPECT_EQ(screen->status().m_pSelectedImage->getSourceName(), "Images/items/equip9.png");
    EXPECT_EQ(reports(testhost::takeCalls()), std::vector<std::string>{"GooglePlay_saveScore|0|3"});
    EXPECT_TRUE(effects().empty());
    EXPECT_EQ(questDialog(), nullptr);
    EXPECT_FALSE(screen->m_bTouchBlocked);
}

// Effects, stepped frame by frame ---------------------------------------------------

TEST_F(HeroLayerForge, HammerShowsItsFourteenFramesThenTheOutcome)
{
    forge(kUpgradeButton, acceptedReply("upgrade", R"("success":0)"));
    Sprite* hammer = effect("Images/effect/enf_1.png");
    ASSERT_NE(hammer, nullptr);
    RefPtr<Sprite> keep(hammer);
    std::vector<std::string> shown = {hammer->getSourceName()};
    for (int frame = 0; frame < 80; ++frame) { // 1.33 s
        stepFrame();
        if (shown.back() != hammer->getSourceName())
            shown.push_back(hammer->getSourceName());
    }
    std::vector<std::string> expected;
    for (int n = 1; n <= 14; ++n)
        expected.push_back("Images/effect/enf_" + std::to_string(n) + ".png");
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(hammer->getParent(), screen);
    stepSeconds(0.1f);
    EXPECT_EQ(hammer->getParent(), nullptr);
    EXPECT_NE(effect("Images/Text/failure.png"), nullptr);
}

TEST_F(HeroLayerForge, UpgradeOutcomeZeroShowsOnlyTheCaptionForASecond)
{
    forge(kUpgradeButton, acceptedReply("upgrade", R"("success":0)"));
    stepSeconds(kHammerSeconds + 0.05f);
    Sprite* caption = effect("Images/Text/failure.png");
    ASSERT_NE(caption, nullptr);
    RefPtr<Sprite> keep(caption);
    EXPECT_EQ(effects().size(), 1u);
    EXPECT_EQ(caption->getPosition(), Vec2(640, 432));
    EXPECT_FLOAT_EQ(caption->getScale(), 1.1f);
    EXPECT_EQ(questDialog(), nullptr);
    EXPECT_EQ(effectsPlayed("Sound/Effects/failure.wav"), 1);
    EXPECT_TRUE(logged("requestMyRankGooglePlay 1"));

    stepSeconds(0.85f);
    EXPECT_TRUE(screen->m_bTouchBlocked);
    EXPECT_FALSE(logged("TouchOn from endEffect_toff"));
    stepSeconds(0.2f);
    EXPECT_FALSE(screen->m_bTouchBlocked);
    EXPECT_TRUE(screen->m_pMainMenu->isTouchEnabled());
    EXPECT_TRUE(logged("TouchOn from endEffect_toff"));
    EXPECT_EQ(caption->getParent(), nullptr);
    EXPECT_TRUE(effects().empty());
}

struct ShownCase
{
    const char* name;
    int outcome;
    bool korean;
    std::vector<std::string> pictures; // at the effect z-order after the hammer
    const char* line;                  // the blacksmith's, or null
    const char* vibration;             // the host call, or null
    const char* sound;
    float releasedAfter; // seconds after the hammer
};

const ShownCase kShownCases[] = {
    {"LevelDown",
     1,
     false,
     {"Images/Text/failure2.png"},
     "Fail to upgrade.\nPower went 1 level down.",
     "Vibrate|200",
     "Sound/Effects/failure.wav",
     1},
    {"Reset",
     2,
     false,
     {"Images/Text/failure2.png"},
     "Fail to upgrade.\nEquipment got initialization",
     "Vibrate|400",
     "Sound/Effects/failure.wav",
     1},
    {"ResetKorean",
     2,
     true,
     {"Images/Text/failure2_kr.png"},
     "강화에 실패했습니다.\n장비가 초기화 되었습니다.",
     "Vibrate|400",
     "Sound/Effects/failure.wav",
     1},
    {"Success",
     3,
     false,
     {"Images/effect/success1.png", "Images/Text/success.png"},
     nullptr,
     kPatternSuccess,
     "Sound/Effects/success.wav",
     1},
    {"SuccessKorean",
     3,
     true,
     {"Images/effect/success1.png", "Images/Text/success_kr.png"},
     nullptr,
     kPatternSuccess,
     "Sound/Effects/success.wav",
     1},
    {"GreatSuccess4",
     4,
     false,
     {"Images/effect/success2_2.png", "Images/Text/success2.png"},
     nullptr,
     kPatternGreatSuccess,
     "Sound/Effects/success.wav",
     0.8f},
    {"GreatSuccess5",
     5,
     false,
     {"Images/effect/success2_2.png", "Images/Text/success2.png"},
     nullptr,
     kPatternGreatSuccess,
     "Sound/Effects/success.wav",
     0.8f},
};

class HeroLayerForgeShown : public HeroLayerForge, public ::testing::WithParamInterface<ShownCase>
{
};

TEST_P(HeroLayerForgeShown, UpgradeOutcomeShowsItsCaptionLineAndFeel)
{
    const ShownCase& c = GetParam();
    speak(c.korean);
    forge(kUpgradeButton, acceptedReply("upgrade", R"("success":)" + std::to_string(c.outcome)));
    testhost::takeCalls();
    stepSeconds(kHammerSeconds + 0.05f);

    std::vector<std::string> pictures;
    for (Sprite* sprite : effects())
        pictures.push_back(sprite->getSourceName());
    EXPECT_EQ(pictures, c.pictures);
    if (c.outcome >= 3) {
        Sprite* spark = effects().front();
        EXPECT_EQ(spark->getPosition(), c.outcome == 3 ? Vec2(203, 456) : Vec2(640, 360));
    }
    if (c.line) {
        ASSERT_NE(questDialog(), nullptr);
        EXPECT_TRUE(showsText(questDialog(), c.line));
    } else {
        EXPECT_EQ(questDialog(), nullptr);
    }
    std::vector<std::string> calls = testhost::takeCalls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), c.vibration), calls.end());
    EXPECT_EQ(effectsPlayed(c.sound), 1);

    stepSeconds(c.releasedAfter - 0.15f);
    EXPECT_FALSE(logged("TouchOn from endEffect_toff"));
    stepSeconds(0.25f);
    EXPECT_TRUE(logged("TouchOn from endEffect_toff"));
    // The dialog stays open and swallows touches itself.
    EXPECT_EQ(questDialog() != nullptr, c.line != nullptr);
}

INSTANTIATE_TEST_SUITE_P(Outcomes, HeroLayerForgeShown, ::testing::ValuesIn(kShownCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HeroLayerForge, SparkTurnsOverTheSelectedPieceForASecond)
{
    forge(kUpgradeButton, acceptedReply("upgrade", R"("success":3)"));
    stepSeconds(kHammerSeconds + 0.05f);
    Sprite* spark = effect("Images/effect/success1.png");
    ASSERT_NE(spark, nullptr);
    RefPtr<Sprite> keep(spark);
    stepSeconds(0.5f);
    EXPECT_LT(spark->getRotation(), -5);
    EXPECT_GT(spark->getRotation(), -25);
    stepSeconds(0.4f);
    EXPECT_EQ(spark->getParent(), screen);
    stepSeconds(0.15f);
    EXPECT_EQ(spark->getParent(), nullptr);
    EXPECT_FLOAT_EQ(spark->getRotation(), -30);
    EXPECT_TRUE(effects().empty());
}

TEST_F(HeroLayerForge, BurstAlternatesItsPicturesStartingWithTheSecond)
{
    forge(kUpgradeButton, acceptedReply("upgrade", R"("success":4)"));
    stepSeconds(kHammerSeconds + 0.02f);
    Sprite* burst = effect("Images/effect/success2_2.png");
    ASSERT_NE(burst, nullptr);
    RefPtr<Sprite> keep(burst);
    std::vector<std::string> shown = {burst->getSourceName()};
    for (int frame = 0; frame < 60 && burst->getParent(); ++frame) {
        stepFrame();
        if (burst->getParent() && shown.back() != burst->getSourceName())
            shown.push_back(burst->getSourceName());
    }
    std::vector<std::string> expected;
    for (int step = 1; step <= 8; ++step)
        expected.push_back("Images/effect/success2_" + std::to_string(step % 2 + 1) + ".png");
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(burst->getParent(), nullptr);
}

struct AdsCase
{
    const char* name;
    int client;
    bool lowDraw; // a draw of 5 or less
    bool shown;
};
const AdsCase kAdsCases[] = {
    {"FreeEditionLowDraw", 0, true, true},
    {"FreeEditionHighDraw", 0, false, false},
    {"PaidEditionLowDraw", 10, true, false},
};

class HeroLayerForgeAds : public HeroLayerForge, public ::testing::WithParamInterface<AdsCase>
{
};

TEST_P(HeroLayerForgeAds, SuccessCaptionMayBeFollowedByAnInterstitial)
{
    const AdsCase& c = GetParam();
    testhost::setInt("GetClientTarget", c.client);
    Native::m_bIsLoadedAds = true;
    // A seed whose first draw of 0…100 falls on the wanted side of 5.
    long seed = 1;
    for (; seed < 10000; ++seed) {
        ::srand48(seed);
        if ((RandomInt(0, 100) <= 5) == c.lowDraw)
            break;
    }
    // The gold does not change, so the counter draws nothing on the way.
    forge(kUpgradeButton, acceptedReply("upgrade", R"("success":3,"coin":1000)"));
    ::srand48(seed);
    testhost::takeCalls();
    stepSeconds(kHammerSeconds + 1.1f);
    EXPECT_EQ(effect("Images/Text/success.png"), nullptr);
    std::vector<std::string> calls = testhost::takeCalls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "ShowAdsFull"), c.shown ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Clients, HeroLayerForgeAds, ::testing::ValuesIn(kAdsCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct EnchantCase
{
    const char* name;
    bool korean;
    int outcome;
    int atk, def, spd, luk, hp, attribute;
    const char* line;
    const char* portrait;
    const char* vibration; // or null
};

const EnchantCase kEnchantCases[] = {
    {"KoreanAtkAndFire", true, 3, 5, 0, 0, 0, 0, 2,
     "인챈트에 성공했습니다.\n추가능력치 ATK +5과 속성-불  로 변경되었어요~", "Images/npc/5.png",
     kPatternSuccess},
    {"EnglishDefDown", false, 3, 0, -3, 0, 0, 0, 0,
     "I succeeded in enchant.\nAdded stat will be Added Stat DEF -3.", "Images/npc/5.png", kPatternSuccess},
    // No separator until the text is past 18 bytes.
    {"EnglishThreeStats", false, 4, 5, 3, 1, 0, 0, 0,
     "I succeeded in enchant.\nAdded stat will be Added Stat ATK +5DEF +3, AUTO +1.", "Images/npc/5.png",
     kPatternGreatSuccess},
    {"KoreanTwoStatsGreat", true, 5, 5, 0, 0, 0, 2, 0,
     "인챈트에 성공했습니다.\n추가능력치 ATK +5, HP +2 로 변경되었어요~~", "Images/npc/5.png",
     kPatternGreatSuccess},
    {"KoreanElementOnly", true, 3, 0, 0, 0, 0, 0, 1, "인챈트에 성공했습니다.\n속성-물  로 변경되었어요~",
     "Images/npc/5.png", kPatternSuccess},
    {"EnglishStatAndUnknownElement", false, 3, 0, 0, 0, 7, 0, 9,
     "I succeeded in enchant.\nAdded stat will be Added Stat LUK +7과 Elemental-Unknown.", "Images/npc/5.png",
     kPatternSuccess},
    {"KoreanUnknownElementOnly", true, 3, 0, 0, 0, 0, 0, 9,
     "인챈트에 성공했습니다.\n속성 : ???  로 변경되었어요~", "Images/npc/5.png", kPatternSuccess},
    {"EnglishNothingAdded", false, 3, 0, 0, 0, 0, 0, 0, "I succeeded in enchant.\nAdded stat will be .",
     "Images/npc/5.png", kPatternSuccess},
    {"Failure", false, 0, 5, 0, 0, 0, 0, 2, "I failed in enchant. T_T", "Images/npc/1.png", nullptr},
    {"FailureKorean", true, 0, 5, 0, 0, 0, 0, 2, "인챈트에 실패했어요..ㅠ.ㅠ ", "Images/npc/1.png", nullptr},
    {"BigFailure", false, 1, 0, 0, 0, 0, 0, 0,
     "I made a big failure on Inchent..T_T\nAdditional capability figure has disappeared.",
     "Images/npc/1.png", "Vibrate|200"},
    {"BigFailureKorean", true, 2, 0, 0, 0, 0, 0, 0,
     "인챈트에 대실패했어요..ㅠ.ㅠ\n부가 능력치가 사라졌습니다..", "Images/npc/1.png", "Vibrate|200"},
};

class HeroLayerForgeEnchant : public HeroLayerForge, public ::testing::WithParamInterface<EnchantCase>
{
};

TEST_P(HeroLayerForgeEnchant, LineNamesTheAddedStatsOfTheAppliedPiece)
{
    const EnchantCase& c = GetParam();
    speak(c.korean);
    char item[256];
    std::snprintf(item, sizeof item,
                  R"({"Items":[{"type":2,"level":3,"name":"Axe","atkAdded":%d,"defAdded":%d,"spdAdded":%d,)"
                  R"("lukAdded":%d,"hpAdded":%d,"attribute":%d}]})",
                  c.atk, c.def, c.spd, c.luk, c.hp, c.attribute);
    forge(kEnchantButton, acceptedReply("enchant", R"("success":)" + std::to_string(c.outcome), item));
    testhost::takeCalls();
    stepSeconds(kHammerSeconds - 0.1f);
    EXPECT_EQ(questDialog(), nullptr);
    stepSeconds(0.15f);

    ASSERT_NE(questDialog(), nullptr);
    EXPECT_TRUE(showsText(questDialog(), c.line)) << c.line;
    bool onLeft = false;
    EXPECT_EQ(portrait(&onLeft), c.portrait);
    EXPECT_EQ(onLeft, c.outcome < 3);
    EXPECT_TRUE(effects().empty()); // an enchant has no caption
    std::vector<std::string> calls = testhost::takeCalls();
    const auto vibrations = std::count_if(calls.begin(), calls.end(),
                                          [](const auto& call) { return call.starts_with("Vibrate"); });
    EXPECT_EQ(vibrations, c.vibration ? 1 : 0);
    if (c.vibration) {
        EXPECT_NE(std::find(calls.begin(), calls.end(), c.vibration), calls.end());
    }
    EXPECT_EQ(effectsPlayed(c.outcome >= 3 ? "Sound/Effects/success.wav" : "Sound/Effects/failure.wav"), 1);
    EXPECT_TRUE(logged("requestMyRankGooglePlay 1"));

    // Touch comes back only when the blacksmith's line is closed.
    stepSeconds(2);
    EXPECT_TRUE(screen->m_bTouchBlocked);
    screen->dialogs().OnQuestDialogBoxOkButton(questDialog());
    EXPECT_FALSE(screen->m_bTouchBlocked);
}

INSTANTIATE_TEST_SUITE_P(Outcomes, HeroLayerForgeEnchant, ::testing::ValuesIn(kEnchantCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HeroLayerForge, UnknownOutcomeGivesTouchesBackAndShowsNothing)
{
    for (int button : {kUpgradeButton, kEnchantButton}) {
        SCOPED_TRACE(button);
        forge(button, acceptedReply(button == kUpgradeButton ? "upgrade" : "enchant", R"("success":7)"));
        stepSeconds(kHammerSeconds + 0.05f);
        EXPECT_FALSE(screen->m_bTouchBlocked);
        EXPECT_TRUE(screen->m_pMainMenu->isTouchEnabled());
        EXPECT_TRUE(
            logged(button == kUpgradeButton ? "TouchOn from endEffect_enf" : "TouchOn from endEffect_enc"));
        EXPECT_TRUE(effects().empty());
        EXPECT_EQ(questDialog(), nullptr);
    }
}

TEST_F(HeroLayerForge, MissingEffectArtDoesNotHoldTouchesBack)
{
    // The screen is built; from here on none of the effect pictures can be found.
    FileUtils::getInstance().setSearchPaths({ANVIL_DATA_DIR});
    forge(kUpgradeButton, acceptedReply("upgrade", R"("success":3)"));
    EXPECT_TRUE(effects().empty());
    EXPECT_FALSE(screen->m_bTouchBlocked);
    EXPECT_TRUE(logged("TouchOn from endEffect_toff"));
    EXPECT_TRUE(logged("requestMyRankGooglePlay 1"));
}

// Pictures ------------------------------------------------------------------------

class HeroLayerForgePicture : public HeroLayerForge
{
protected:
    void SetUp() override
    {
        HeroLayerForge::SetUp();
        if (std::string why = startDrawing({"Images/effect/enf_1.png"}); !why.empty())
            GTEST_SKIP() << why;
        user->m_Items[kSelectedKind].icon = 301; // the generated pictures are numbered so
        user->m_Items[kSelectedKind].attribute = 2;
        buildAndSelect();
        stepFrame();
        before = readFrame();
    }

    std::vector<uint8_t> before;
};

TEST_F(HeroLayerForgePicture, HammerAtWork)
{
    forge(kUpgradeButton, acceptedReply("upgrade", R"("success":3,"coin":1000)"));
    stepSeconds(0.65f);
    ASSERT_NE(effect("Images/effect/enf_7.png"), nullptr);
    std::vector<uint8_t> during = readFrame();
    // The hammer covers the middle of its place, where the main screen showed something else.
    EXPECT_NE(pixel(during, 200, 385), pixel(before, 200, 385));
    writeScreenshot(during, "herolayer_forge_hammer.png");
}

TEST_F(HeroLayerForgePicture, SuccessCaption)
{
    forge(kUpgradeButton, acceptedReply("upgrade", R"("success":3,"coin":1000)"));
    stepSeconds(kHammerSeconds + 0.5f);
    ASSERT_NE(effect("Images/Text/success.png"), nullptr);
    std::vector<uint8_t> during = readFrame();
    EXPECT_NE(pixel(during, 640, 432), pixel(before, 640, 432));
    EXPECT_NE(pixel(during, 203, 456), pixel(before, 203, 456));
    writeScreenshot(during, "herolayer_forge_success.png");
}

} // namespace

// The caption of a level lost gives touches back a second after it appears.
// A player who closes the blacksmith's line before then and upgrades again
// must not get that release in the middle of the next hammer.
TEST_F(HeroLayerForge, AnEarlierCaptionNeverReleasesTouchDuringTheNextHammer)
{
    forge(kUpgradeButton, acceptedReply("upgrade", R"("success":1)"));
    stepSeconds(kHammerSeconds + 0.05f);
    ASSERT_NE(effect("Images/Text/failure2.png"), nullptr);
    stepSeconds(0.2f);
    QuestDialog* line = questDialog();
    ASSERT_NE(line, nullptr);
    screen->dialogs().OnQuestDialogBoxOkButton(line);
    ASSERT_FALSE(screen->m_bTouchBlocked);

    server.clearRequests();
    forge(kUpgradeButton, acceptedReply("upgrade", R"("success":3)"));
    for (int i = 0; i < 6; ++i) { // taps through the hammer, past the old caption's second
        stepSeconds(0.2f);
        tapButton(kUpgradeButton);
    }
    awaitReply();
    const auto requests = server.requests();
    EXPECT_EQ(
        std::count_if(requests.begin(), requests.end(),
                      [](const FixtureServer::Request& request) { return request.path == kUpgradePath; }),
        1)
        << "only the second upgrade may go out";
    stepSeconds(0.3f);
    EXPECT_NE(effect("Images/Text/success.png"), nullptr) << "the second hammer ends on its own outcome";
    EXPECT_EQ(effect("Images/Text/failure2.png"), nullptr);
}
