// The side buttons of the main screen: the popups under tag 104, the links
// and host calls, the offer of gold for ads, and the two rewards the server
// credits (rewarded video and event), with their messages.

#include <algorithm>
#include <string>
#include <vector>

#include "GameSettings.h"
#include "HeroLayerScreenTest.h"
#include "LargeDialog.h"
#include "MessageDialog.h"
#include "Native.h"
#include "RankingView.h"
#include "ShopView.h"
#include "urlstring.h"

#include "engine/platform/RecordingAudioBackend.h"

using namespace engine;

namespace {

constexpr int kTopPopupTag = 104, kTopPopupZOrder = 8;
constexpr int kMessageTag = 43123;
constexpr int kEventButtonTag = 31;
constexpr const char* kVideoRewardPath = "/ancrx_service/charge_coin_unityads.php";
constexpr const char* kEventRewardPath = "/ancrx_service/charge_coin_mojise.php";
constexpr const char* kFreePage = "store:free";
constexpr const char* kPaidPage = "store:paid";

// The host calls among `calls` that are not the client-target lookups every action makes.
std::vector<std::string> withoutLookups(std::vector<std::string> calls)
{
    calls.erase(std::remove(calls.begin(), calls.end(), "GetClientTarget"), calls.end());
    return calls;
}

class HeroLayerSideMenu : public HeroLayerScreenTest
{
protected:
    static void SetUpTestSuite()
    {
        HeroLayerScreenTest::SetUpTestSuite();
        ScreenArt::dialogBoxes();
        for (const char* image : {"Images/btn_close_normal.png", "Images/btn_close_selected.png",
                                  "Images/Back/rank_back2.png", "Images/Back/popup_back.png",
                                  "Images/btn_unityads_normal.png", "Images/btn_unityads_selected.png",
                                  "Images/btn_tnkads_normal.png", "Images/btn_tnkads_selected.png"})
            ScreenArt::image(image, 40, 40);
        ScreenArt::atlas("Images/coinshop.plist", {{"CoinShop/shop.png", 200, 40},
                                                   {"CoinShop/coin_back.png", 300, 80},
                                                   {"CoinShop/btn_buy_normal.png", 80, 40},
                                                   {"CoinShop/btn_buy_selected.png", 80, 40}});
        ScreenArt::write("Sound/Effects/button_click.wav", "RIFF");
    }

    void SetUp() override
    {
        HeroLayerScreenTest::SetUp();
        GameSettings::getInstance().storePages = {{"0", kFreePage},
                                                  {"1", "store:naver"},
                                                  {"2", "store:tstore"},
                                                  {"10", kPaidPage},
                                                  {"default", kFreePage}};
        GameSettings::getInstance().communityUrl = "cafe:anvilcrest";
        user->m_nUserIdx = 4321;
        user->m_strGuestId = "guest-key-1";
        user->m_nCoin = 100;
        user->m_bMojiseActive = true;
        screen = buildScreen();
        testhost::takeCalls();
    }

    Node* topPopup() const { return screen->getChildByTag(kTopPopupTag); }
    Node* message() const { return screen->getChildByTag(kMessageTag); }

    // Sends the reward of `path` through its button or frame step and waits for the answer.
    void receiveReward(const char* path, const FixtureServer::Reply& reply)
    {
        server.script(path, reply);
        if (std::string(path) == kEventRewardPath)
            screen->sideMenu().runSideAction(kEventButtonTag);
        else
            user->m_bUnityAdsRewarded = true;
        ASSERT_TRUE(stepUntil([&] { return message() != nullptr; })) << path;
    }

    HeroLayer* screen = nullptr;
};

// Popups -----------------------------------------------------------------------------

TEST_F(HeroLayerSideMenu, CoinShopOpensOnceAndAnotherPopupReplacesItWithoutItsCloseHandler)
{
    screen->sideMenu().runSideAction(15);
    auto* shop = dynamic_cast<ShopView*>(topPopup());
    ASSERT_NE(shop, nullptr);
    EXPECT_EQ(shop->m_nPopupKind, 1022);
    EXPECT_EQ(shop->getLocalZOrder(), kTopPopupZOrder);
    EXPECT_FLOAT_EQ(shop->getScale(), 1.1f);
    EXPECT_TRUE(logged("TouchOff from CoinShopCallback"));
    EXPECT_TRUE(screen->m_bTouchBlocked);

    // Open already: nothing changes, not even the log.
    const size_t lines = logLines().size();
    screen->sideMenu().CoinShopCallback(nullptr);
    EXPECT_EQ(topPopup(), shop);
    EXPECT_EQ(logLines().size(), lines);

    // The rankings take the place; the shop's close handler does not run, so touch stays blocked.
    screen->sideMenu().RankingCallback(0);
    EXPECT_NE(dynamic_cast<RankingView*>(topPopup()), nullptr);
    EXPECT_FALSE(logged("TouchOn from CloseCallback"));
    EXPECT_TRUE(screen->m_bTouchBlocked);
}

TEST_F(HeroLayerSideMenu, CoinShopButtonIsIgnoredDuringABattle)
{
    screen->m_bBattleRunning = true;
    screen->m_bBattleLeft = true;
    screen->sideMenu().runSideAction(15);
    EXPECT_EQ(topPopup(), nullptr);
    EXPECT_TRUE(screen->m_bBattleLeft);
    screen->m_bBattleRunning = false;
    screen->sideMenu().runSideAction(15);
    EXPECT_NE(topPopup(), nullptr);
    EXPECT_FALSE(screen->m_bBattleLeft);
}

TEST_F(HeroLayerSideMenu, ShopCloseButtonRunsTheScreensCloseHandler)
{
    screen->sideMenu().runSideAction(15);
    auto* shop = dynamic_cast<ShopView*>(topPopup());
    ASSERT_NE(shop, nullptr);
    shop->keyBackClicked();
    EXPECT_EQ(topPopup(), nullptr);
    EXPECT_TRUE(logged("TouchOn from CloseCallback"));
    EXPECT_FALSE(screen->m_bTouchBlocked);
}

// Links and host calls ---------------------------------------------------------------

TEST_F(HeroLayerSideMenu, LinksAndHostCallsByClientType)
{
    const std::string englishShare = "Enjoy Together! best addictive Clicker!\n ";
    struct Case
    {
        int tag;
        int clientType;
        std::string call;
    } cases[] = {
        {19, 0, "ShareWith|" + englishShare + kFreePage},
        {19, 10, "ShareWith|" + englishShare + kPaidPage},
        {19, 2, "ShareWith|" + englishShare + kFreePage},
        {20, 1, "OpenWebBrowser|store:naver"},
        {20, 11, "OpenWebBrowser|store:naver"},
        {20, 2, "OpenWebBrowser|store:tstore"},
        {20, 12, "OpenWebBrowser|store:tstore"},
        {20, 10, "OpenWebBrowser|" + std::string(kPaidPage)},
        {20, 0, "OpenWebBrowser|" + std::string(kFreePage)},
        {20, 5, "OpenWebBrowser|" + std::string(kFreePage)},
        {25, 0, "GooglePlay_openLeaderBoard"},
        {26, 0, "GooglePlay_openAchievement"},
        {28, 0, "OpenWebBrowser|cafe:anvilcrest"},
    };
    for (const Case& c : cases) {
        testhost::setInt("GetClientTarget", c.clientType);
        Native::m_bIsOpenedWebview = false;
        EXPECT_TRUE(screen->sideMenu().runSideAction(c.tag));
        EXPECT_EQ(withoutLookups(testhost::takeCalls()), std::vector<std::string>{c.call})
            << "tag " << c.tag << ", client " << c.clientType;
    }
}

TEST_F(HeroLayerSideMenu, KoreanShareText)
{
    setLanguage(true);
    screen->sideMenu().runSideAction(19);
    EXPECT_EQ(withoutLookups(testhost::takeCalls()),
              std::vector<std::string>{std::string("ShareWith|노가다와 최고의 중독성! 함께 즐겨요!\n ") +
                                       kFreePage});
}

TEST_F(HeroLayerSideMenu, EventButtonAsksTheHostWhenTheOfferIsNotActive)
{
    user->m_bMojiseActive = false;
    screen->sideMenu().runSideAction(kEventButtonTag);
    EXPECT_EQ(withoutLookups(testhost::takeCalls()), std::vector<std::string>{"Mojise_showPopup"});
    EXPECT_EQ(server.requestCount(kEventRewardPath), 0u);
}

// Gold for ads -----------------------------------------------------------------------

TEST_F(HeroLayerSideMenu, AdOfferDialogLeadsToEitherAdNetwork)
{
    struct Case
    {
        void (HeroSideMenu::*button)(Node*);
        const char* touchOn;
        std::vector<std::string> calls;
    } cases[] = {
        {&HeroSideMenu::OnUnityAdsOkButton, "TouchOn from OnUnityAdsOkButton", {"UnitAds_Show"}},
        {&HeroSideMenu::OnTnkAdsOkButton,
         "TouchOn from OnTnkAdsOkButton",
         {"TnkAd_setUserName|4321", "TnkAd_showAdList"}},
    };
    for (const Case& c : cases) {
        screen->sideMenu().runSideAction(30);
        auto* dialog = dynamic_cast<LargeDialog*>(message());
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->getLocalZOrder(), 20);
        EXPECT_EQ(dialog->getPosition(), Vec2(640, 360));
        EXPECT_TRUE(showsText(dialog, "Get Golds via watch Ads\n(Reward Gold is 1000G ~ 3000G)"));
        EXPECT_TRUE(logged("TouchOff from LargeDialogBox"));
        (screen->sideMenu().*c.button)(dialog);
        EXPECT_EQ(message(), nullptr);
        EXPECT_TRUE(logged(c.touchOn));
        EXPECT_FALSE(screen->m_bTouchBlocked);
        EXPECT_EQ(withoutLookups(testhost::takeCalls()), c.calls);
    }
    // Its close button is the message box's OK handler.
    screen->sideMenu().LargeDialogBox();
    screen->dialogs().OnMessageDialogBoxOkButton(message());
    EXPECT_EQ(message(), nullptr);
    EXPECT_FALSE(screen->m_bTouchBlocked);
}

// Rewards ----------------------------------------------------------------------------

TEST_F(HeroLayerSideMenu, RewardedVideoIsRequestedOnceAfterTheHostReportsIt)
{
    server.script(kVideoRewardPath, {200, R"({"result":100,"price":1500,"coin":1600})"});
    testhost::fire("onUnityAdsReward");
    stepFrame();
    EXPECT_FALSE(user->m_bUnityAdsRewarded);
    EXPECT_TRUE(logged("TouchOff from RequestChargeCoin"));
    ASSERT_TRUE(stepUntil([&] { return message() != nullptr; }));
    stepSeconds(0.5f);
    EXPECT_EQ(server.requestCount(kVideoRewardPath), 1u);

    FixtureServer::Request request;
    for (const FixtureServer::Request& sent : server.requests())
        if (sent.path == kVideoRewardPath)
            request = sent;
    const std::string time = std::to_string(user->getTime());
    EXPECT_EQ(request.body, "useridx=4321&receipt_txid=" +
                                urlstring::urlEncode(UserData::simpleEncrypt2("guest-key-1" + time)) +
                                "&receipt_appid=Anvilcrest&receipt_sign=" + time);
    EXPECT_TRUE(showsText(message(), "1500 Golds received via view Ads."));
    EXPECT_EQ(user->m_nCoin, 1600);
    EXPECT_TRUE(logged("TouchOn from OnChargeCompleted"));
}

TEST_F(HeroLayerSideMenu, RewardRepliesAndTheirMessages)
{
    setLanguage(true);
    struct Case
    {
        const char* name;
        const char* path;
        FixtureServer::Reply reply;
        const char* text;
        int64_t coin;
    } cases[] = {
        {"granted",
         kVideoRewardPath,
         {200, R"({"price":2000,"coin":5000})"},
         "광고시청으로\n 2000골드를 획득하였습니다.",
         5000},
        {"no price",
         kVideoRewardPath,
         {200, R"({"coin":5000})"},
         "광고 시청 확인에 실패했습니다. (ERR000100),",
         5000},
        {"price refused",
         kVideoRewardPath,
         {200, R"({"price":-3,"coin":7})"},
         "광고 시청 확인에 실패했습니다. (ERR0-30100),",
         7},
        {"percent-encoded",
         kVideoRewardPath,
         {200, urlstring::urlEncode(R"({"price":2000,"coin":5000})")},
         "광고 시청 확인에 실패했습니다. (ERR0-10100),",
         100},
        {"server error", kVideoRewardPath, {500, "oops"}, "광고 시청 확인중에 오류가 발생했습니다.", 100},
        {"event granted",
         kEventRewardPath,
         {200, R"({"price":1200,"coin":1300})"},
         "앱 설치 보상으로\n 1200골드를 획득하였습니다.",
         1300},
        {"event failed",
         kEventRewardPath,
         {200, "[1,2]"},
         "앱 설치 보상 확인에 실패했습니다. (ERR0-10100),",
         100},
        {"event empty", kEventRewardPath, {200, ""}, "보상확인에 오류가 발생했습니다.", 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        user->m_nCoin = 100;
        receiveReward(c.path, c.reply);
        EXPECT_TRUE(showsText(message(), c.text));
        EXPECT_EQ(user->m_nCoin, c.coin);
        screen->dialogs().OnMessageDialogBoxOkButton(message());
        EXPECT_FALSE(screen->m_bTouchBlocked);
    }
}

TEST_F(HeroLayerSideMenu, EventButtonIsHiddenAfterItsRewardOnly)
{
    Node* event = screen->m_pMainMenu->getChildByTag(kEventButtonTag);
    ASSERT_NE(event, nullptr);
    receiveReward(kVideoRewardPath, {200, R"({"price":2000})"});
    EXPECT_TRUE(event->isVisible());
    screen->dialogs().OnMessageDialogBoxOkButton(message());
    receiveReward(kEventRewardPath, {200, R"({"price":0})"});
    EXPECT_TRUE(event->isVisible());
    screen->dialogs().OnMessageDialogBoxOkButton(message());
    receiveReward(kEventRewardPath, {200, R"({"price":2000})"});
    EXPECT_FALSE(event->isVisible());
    EXPECT_TRUE(logged("TouchOn from OnChargeMojiseCompleted"));
}

} // namespace
