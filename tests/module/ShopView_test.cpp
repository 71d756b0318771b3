// The coin shop, opened by the main screen as the player opens it: the pack
// labels, buying through the test host's store, the charge request and its
// plain-JSON reply, the host's failures, the purchase callables after the
// shop has gone, and the receipts kept until the server has judged them.

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "BadReplies.h"
#include "HeroLayerScreenTest.h"
#include "MessageDialog.h"
#include "ShopView.h"
#include "StoreCharge.h"
#include "urlstring.h"

#include "engine/scene/Menu.h"

using namespace engine;

namespace {

constexpr int kTopPopupTag = 104;
constexpr int kMessageTag = 43123;
constexpr const char* kChargePath = "/ancrx_service/charge_coin.php";
constexpr const char* kReceipt = R"({"orderId":"T-1","price":3000})";
constexpr const char* kSignature = "c2lnbmVkIGJ5IHRoZSBzdG9yZQ==";

class ShopViewTest : public HeroLayerScreenTest
{
protected:
    static void SetUpTestSuite()
    {
        HeroLayerScreenTest::SetUpTestSuite();
        ScreenArt::dialogBoxes();
        for (const char* image :
             {"Images/btn_close_normal.png", "Images/btn_close_selected.png", "Images/Back/popup_back.png"})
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
        user->m_nUserIdx = 77;
        user->m_nCoin = 1000;
        // The default offers, whatever an earlier test made of them.
        for (int slot = 0; slot < UserData::kPriceTagCount; ++slot)
            user->ResetPriceData(slot);
        screen = buildScreen();
        testhost::takeCalls();
    }

    ShopView* openShop()
    {
        screen->sideMenu().CoinShopCallback(nullptr);
        return shop();
    }
    ShopView* shop() const { return dynamic_cast<ShopView*>(screen->getChildByTag(kTopPopupTag)); }
    Node* message() const { return shop() ? shop()->getChildByTag(kMessageTag) : nullptr; }

    void pressBuy(int row)
    {
        Node* menu = shop()->getChildByTag(ShopView::kBuyMenuTag);
        ASSERT_NE(menu, nullptr);
        shop()->ButtonCallback(menu->getChildByTag(ShopView::kFirstBuyTag + row));
    }
    void pressMessageOk() { shop()->OnMessageBoxOkButton(message()); }

    std::vector<std::string> purchases()
    {
        std::vector<std::string> found;
        for (const std::string& call : testhost::takeCalls())
            if (call.starts_with("PurchaseItem"))
                found.push_back(call);
        return found;
    }

    // The store completes the waiting purchase on a thread of the host.
    static void storeCompletes(const char* receipt = kReceipt, const char* signature = kSignature)
    {
        testhost::fire("sendChargeResultSuccess", 0, 0, 0, receipt, signature, true);
    }
    static void storeFails(int code)
    {
        testhost::fire("sendChargeResultFailure", code, 0, 0, nullptr, nullptr, true);
    }

    // Buys row 0 and lets the store complete it; the charge's reply is `reply`.
    void buyAndCharge(const FixtureServer::Reply& reply)
    {
        server.script(kChargePath, reply);
        pressBuy(0);
        storeCompletes();
        ASSERT_TRUE(stepUntil([&] { return message() != nullptr; }));
    }

    std::vector<std::string> keptReceipts() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(writable()))
            if (entry.path().filename().string().starts_with("receipt-"))
                names.push_back(entry.path().filename().string());
        return names;
    }

    // The body of the last request to `path`.
    std::string lastBodyTo(const std::string& path) const
    {
        std::string body;
        for (const FixtureServer::Request& request : server.requests())
            if (request.path == path)
                body = request.body;
        return body;
    }

    // How often the answer to a kept receipt has been handled.
    size_t answersToKeptReceipts() const
    {
        const std::vector<std::string> lines = logLines();
        return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
            return line.starts_with("StoreCharge: the kept receipt ");
        }));
    }

    HeroLayer* screen = nullptr;
};

// Labels -----------------------------------------------------------------------------

TEST_F(ShopViewTest, LayoutHasFourRowsWithTheirBuyButtons)
{
    ShopView* view = openShop();
    ASSERT_NE(view, nullptr);
    Node* menu = view->getChildByTag(ShopView::kBuyMenuTag);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->getPosition(), Vec2(640, 360));
    for (int i = 0; i < ShopView::kPackCount; ++i) {
        Node* button = menu->getChildByTag(210 + i);
        ASSERT_NE(button, nullptr) << i;
        EXPECT_EQ(button->getPosition(), Vec2(114, 97 - 95.0f * i));
    }
    EXPECT_EQ(menu->getChildByTag(214), nullptr);
    EXPECT_TRUE(showsText(view, "1,600,000 G"));
    const std::vector<std::string> calls = testhost::takeCalls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "PurchaseCheck"), 1);
}

TEST_F(ShopViewTest, PriceLabelByLanguageAndClientTarget)
{
    struct Case
    {
        bool korean;
        int clientType;
        const char* label;
    } cases[] = {
        {false, 0, "$ 2.9"},  {false, 2, "￦ 3,000"}, {false, 12, "￦ 3,000"}, {false, 10, "$ 2.9"},
        {false, 22, "$ 2.9"}, {true, 0, "3,000원 "},  {true, 2, "3,000원 "},
    };
    for (const Case& c : cases) {
        setLanguage(c.korean);
        testhost::setInt("GetClientTarget", c.clientType);
        ShopView* view = openShop();
        ASSERT_NE(view, nullptr);
        EXPECT_TRUE(showsText(view, c.label)) << c.label << " for " << c.clientType;
        view->keyBackClicked();
        ASSERT_EQ(shop(), nullptr);
    }
}

TEST_F(ShopViewTest, BonusLabelAndTheOffersExpiry)
{
    const int now = user->getTime();
    _PriceTag& offer = user->m_PriceTags[0];
    offer.szCount = "66,000 G";
    offer.nLife = 2;
    offer.nLifeAdded = 1;
    offer.nABPotion = 5;
    offer.limitTime = now + 60;
    ShopView* view = openShop();
    EXPECT_TRUE(showsText(view, "66,000 G"));
    EXPECT_TRUE(showsText(view, "+Battle 2 + 1+EqProtect 5"));
    EXPECT_TRUE(showsText(view, "+EqProtect 10")); // the default second pack
    view->keyBackClicked();

    // Drawn again after it ran out: the default offer is back.
    offer.limitTime = now;
    view = openShop();
    EXPECT_TRUE(showsText(view, "60,000 G"));
    EXPECT_FALSE(showsText(view, "66,000 G"));
    EXPECT_EQ(user->m_PriceTags[0].nLife, 0);
}

// Buying -----------------------------------------------------------------------------

TEST_F(ShopViewTest, GoldUpTo999999999MayBuyOneMoreMayNot)
{
    openShop();
    user->m_nCoin = 999999999;
    pressBuy(0);
    EXPECT_EQ(purchases(), std::vector<std::string>{"PurchaseItem|3000"});
    EXPECT_TRUE(shop()->m_bRequestPending);
    storeFails(798);
    stepFrame();
    EXPECT_FALSE(shop()->m_bRequestPending);

    user->m_nCoin = 1000000000;
    pressBuy(1);
    EXPECT_TRUE(purchases().empty());
    EXPECT_EQ(message(), nullptr);
    stepSeconds(0.35f);
    ASSERT_NE(message(), nullptr);
    EXPECT_TRUE(showsText(message(), "You already have too many golds,\nSo, You can't purchase more Golds"));
    EXPECT_FALSE(shop()->m_bRequestPending);
}

TEST_F(ShopViewTest, TapsBackKeyAndCloseAreIgnoredWhileBuying)
{
    server.script(kChargePath, {200, R"({"result":100,"coin":61000})", 300});
    ShopView* view = openShop();
    pressBuy(0);
    pressBuy(1);
    view->keyBackClicked();
    Node* close = nullptr;
    for (Node* child : view->getChildren())
        if (auto* menu = dynamic_cast<Menu*>(child); menu && menu->getChildByTag(ShopView::kCloseTag))
            close = menu->getChildByTag(ShopView::kCloseTag);
    ASSERT_NE(close, nullptr);
    view->ButtonCallback(close);
    EXPECT_EQ(shop(), view);
    EXPECT_EQ(purchases(), std::vector<std::string>{"PurchaseItem|3000"});

    storeCompletes();
    ASSERT_TRUE(stepUntil([&] { return message() != nullptr; }));
    // Until the final message is confirmed the shop stays.
    view->keyBackClicked();
    EXPECT_EQ(shop(), view);
    pressMessageOk();
    view->keyBackClicked();
    EXPECT_EQ(shop(), nullptr);
}

TEST_F(ShopViewTest, ChargeRequestWaitsHalfASecondAndGoesToTheStoresEndpoint)
{
    struct Case
    {
        int clientType;
        const char* path;
    } cases[] = {
        {0, "/charge_coin.php"},          {1, "/charge_coin_naver.php"},     {11, "/charge_coin_naver.php"},
        {2, "/charge_coin_sktstore.php"}, {12, "/charge_coin_sktstore.php"}, {3, "/charge_coin_lguplus.php"},
        {13, "/charge_coin_lguplus.php"}, {5, "/charge_coin_global.php"},    {15, "/charge_coin_global.php"},
        {9, "/charge_coin_apple.php"},    {19, "/charge_coin_apple.php"},    {10, "/charge_coin_gpaid.php"},
        {99, "/charge_coin_test.php"},    {20, "/charge_coin.php"},          {21, "/charge_coin.php"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        testhost::setInt("GetClientTarget", c.clientType);
        const std::string path = std::string("/ancrx_service") + c.path;
        server.script(path, {200, R"({"result":100})"});
        server.clearRequests();
        openShop();
        pressBuy(0);
        storeCompletes();
        stepSeconds(0.45f);
        EXPECT_EQ(server.requestCount(path), 0u);
        ASSERT_TRUE(stepUntil([&] { return message() != nullptr; }));
        ASSERT_EQ(server.requestCount(path), 1u);
        EXPECT_EQ(lastBodyTo(path),
                  "useridx=77&price=3000&receipt_txid=" + urlstring::urlEncode(kReceipt) +
                      "&receipt_appid=Anvilcrest&receipt_sign=" + urlstring::urlEncode(kSignature));
        pressMessageOk();
        shop()->keyBackClicked();
    }
}

TEST_F(ShopViewTest, ChargeRepliesAndTheirMessages)
{
    setLanguage(true);
    struct Case
    {
        const char* name;
        FixtureServer::Reply reply;
        const char* text;
        int64_t coin;
        bool changed;
    } cases[] = {
        {"credited", {200, R"({"result":100,"coin":61000})"}, "코인 구매했습니다.", 61000, true},
        {"coin above the cap",
         {200, R"({"result":100,"coin":2147483647})"},
         "코인 구매했습니다.",
         2000000000,
         true},
        {"negative coin", {200, R"({"result":100,"coin":-5})"}, "코인 구매했습니다.", 0, true},
        {"replay", {200, R"({"result":977,"coin":1000})"}, "이미 구매한 상품입니다.", 1000, false},
        {"starter taken",
         {200, R"({"result":978})"},
         "스타터 패키지는\n한번만 구매가 가능합니다.",
         1000,
         false},
        {"refused",
         {200, R"({"result":970,"coin":1234})"},
         "구매에 실패했습니다. (ERR09700100),",
         1234,
         false},
        {"no result", {200, R"({"coin":1500})"}, "구매에 실패했습니다. (ERR0-10100),", 1500, false},
        {"percent-encoded",
         {200, urlstring::urlEncode(R"({"result":100,"coin":61000})")},
         "구매에 실패했습니다. (ERR0-10100),",
         1000,
         false},
        {"server error", {500, "down"}, "구매중에 오류가 발생했습니다.", 1000, false},
        {"dropped",
         {200, R"({"result":100,"coin":61000})", 0, true},
         "구매중에 오류가 발생했습니다.",
         1000,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        user->m_nCoin = 1000;
        user->m_nABPotion = 0;
        screen->status().m_nCoinTarget = 0;
        openShop();
        buyAndCharge(c.reply);
        EXPECT_TRUE(showsText(message(), c.text));
        EXPECT_EQ(user->m_nCoin, c.coin);
        // The changed callback rolls the main screen's gold counter.
        EXPECT_EQ(screen->status().m_nCoinTarget, c.changed ? c.coin : 0);
        EXPECT_TRUE(shop()->m_bRequestPending);
        pressMessageOk();
        EXPECT_FALSE(shop()->m_bRequestPending);
        shop()->keyBackClicked();
    }
}

TEST_F(ShopViewTest, ChargeReplyCarriesTheTicketsAndHearts)
{
    user->m_nABPotion = 1;
    user->m_nHeartCount = 1;
    user->m_nHeartChanged = 5;
    openShop();
    buyAndCharge({200, R"({"result":100,"abpotion":11,"heart_count":4,"heart_changed":4294967297})"});
    EXPECT_EQ(user->m_nABPotion, 11);
    EXPECT_EQ(user->m_nHeartCount, 4);
    EXPECT_EQ(user->m_nHeartChanged, 1); // the low 32 bits
}

TEST_F(ShopViewTest, StoreFailures)
{
    struct Case
    {
        int code;
        bool korean;
        const char* text; // nullptr: no message
    } cases[] = {
        {799, false, "Canceled to purchase."},
        {799, true, "구매가 취소되었습니다."},
        {798, false, nullptr},
        {123, true, "구매에 실패했습니다. (ERR01230200),"},
        {123, false, "Failed to purchase."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        setLanguage(c.korean);
        openShop();
        pressBuy(0);
        storeFails(c.code);
        stepSeconds(0.35f);
        if (c.text) {
            ASSERT_NE(message(), nullptr);
            EXPECT_TRUE(showsText(message(), c.text));
            pressMessageOk();
        } else {
            EXPECT_EQ(message(), nullptr);
        }
        EXPECT_FALSE(shop()->m_bRequestPending);
        EXPECT_EQ(server.requestCount(kChargePath), 0u);
        shop()->keyBackClicked();
    }
}

TEST_F(ShopViewTest, StarterPackageClosesTheShopWhenItsPurchaseEnds)
{
    _PriceTag& offer = user->m_PriceTags[0];
    offer.price = ShopView::kStarterPrice;
    offer.limitTime = user->getTime() + 600;
    // Ended by the store without a message.
    openShop();
    pressBuy(0);
    storeFails(798);
    stepFrame();
    EXPECT_EQ(shop(), nullptr);
    EXPECT_TRUE(logged("TouchOn from CloseCallback"));

    // Ended by the server's answer, once it is confirmed.
    openShop();
    server.script("/ancrx_service/charge_coin.php", {200, R"({"result":978})"});
    pressBuy(0);
    storeCompletes(R"({"orderId":"S-1","price":19000})");
    ASSERT_TRUE(stepUntil([&] { return message() != nullptr; }));
    EXPECT_NE(shop(), nullptr);
    pressMessageOk();
    EXPECT_EQ(shop(), nullptr);
}

// Threads and the shop's life ----------------------------------------------------------

TEST_F(ShopViewTest, PurchaseDeliveredOnAHostThreadWhileFramesRun)
{
    server.script(kChargePath, {200, R"({"result":100,"coin":61000})"});
    openShop();
    pressBuy(0);
    std::atomic<bool> delivered{false};
    std::thread host([&] {
        storeCompletes();
        delivered = true;
    });
    // The engine thread goes on drawing frames while the host delivers.
    const bool answered = stepUntil([&] { return delivered && message() != nullptr; });
    host.join();
    ASSERT_TRUE(answered);
    EXPECT_TRUE(showsText(message(), "Coin purchased."));
    EXPECT_EQ(user->m_nCoin, 61000);
    EXPECT_EQ(server.requestCount(kChargePath), 1u);
}

TEST_F(ShopViewTest, ResultsAfterTheShopHasGoneNeverReachIt)
{
    server.script(kChargePath, {200, R"({"result":100,"coin":61000})"});
    openShop();
    pressBuy(0);
    // The settings or rankings take the shop's place while the store is busy.
    screen->sideMenu().RankingCallback(0);
    ASSERT_EQ(shop(), nullptr);
    stepFrame();

    storeFails(123);
    stepSeconds(0.35f);
    EXPECT_TRUE(logged("ShopView: a purchase failure (123) arrived after the shop closed"));

    // A receipt is money paid: it is charged without the shop.
    storeCompletes();
    ASSERT_TRUE(stepUntil([&] { return server.requestCount(kChargePath) == 1; }));
    ASSERT_TRUE(stepUntil([&] { return keptReceipts().empty(); }));
    EXPECT_EQ(user->m_nCoin, 61000);
    EXPECT_EQ(screen->status().m_nCoinTarget, 61000);
}

// Kept receipts ----------------------------------------------------------------------

TEST_F(ShopViewTest, DeliveredReceiptIsKeptUntilTheServerHasJudgedIt)
{
    server.script(kChargePath, {200, R"({"result":100,"coin":61000})", 300});
    openShop();
    pressBuy(0);
    storeCompletes();
    // Kept before the engine thread has even seen it.
    ASSERT_EQ(keptReceipts().size(), 1u);
    const std::string kept = readWritable(keptReceipts()[0]);
    EXPECT_NE(kept.find(R"("price":3000)"), std::string::npos) << kept;
    EXPECT_NE(kept.find(kSignature), std::string::npos) << kept;
    stepSeconds(0.6f);
    EXPECT_EQ(keptReceipts().size(), 1u); // the request is out, the answer is not in
    ASSERT_TRUE(stepUntil([&] { return message() != nullptr; }));
    EXPECT_TRUE(keptReceipts().empty());
}

TEST_F(ShopViewTest, InterruptedPurchaseIsChargedAtTheNextStart)
{
    // The last run kept a receipt and ended before the server's answer.
    server.script(kChargePath, {500, "down"});
    openShop();
    pressBuy(0);
    storeCompletes();
    ASSERT_EQ(keptReceipts().size(), 1u);
    const std::string name = keptReceipts()[0];
    writeWritable("receipt-notours.json", "{\"price\":");

    struct Start
    {
        FixtureServer::Reply reply;
        bool kept;
        int64_t coin;
    } starts[] = {
        {{500, "down"}, true, 1000},                             // no answer: try again next time
        {{200, R"({"result":903})"}, true, 1000},                // the server could not store it
        {{200, R"({"result":100,"coin":61000})"}, false, 61000}, // credited
    };
    for (const Start& start : starts) {
        server.script(kChargePath, start.reply);
        server.clearRequests();
        user->m_nCoin = 1000;
        screen = buildScreen();
        const size_t answered = answersToKeptReceipts();
        ASSERT_TRUE(stepUntil([&] { return answersToKeptReceipts() > answered; }));
        stepSeconds(0.5f);
        EXPECT_EQ(server.requestCount(kChargePath), 1u);
        EXPECT_EQ(lastBodyTo(kChargePath),
                  "useridx=77&price=3000&receipt_txid=" + urlstring::urlEncode(kReceipt) +
                      "&receipt_appid=Anvilcrest&receipt_sign=" + urlstring::urlEncode(kSignature));
        EXPECT_EQ(std::filesystem::exists(writable() / name), start.kept);
        EXPECT_EQ(user->m_nCoin, start.coin);
    }
    // What we did not write is left alone, and logged.
    EXPECT_TRUE(std::filesystem::exists(writable() / "receipt-notours.json"));
    EXPECT_TRUE(logged("StoreCharge: receipt-notours.json is not a kept receipt; left alone"));
}

TEST_F(ShopViewTest, ReplayAnswerAlsoEndsAKeptReceipt)
{
    server.script(kChargePath, {500, "down"});
    openShop();
    pressBuy(0);
    storeCompletes();
    ASSERT_EQ(keptReceipts().size(), 1u);
    server.script(kChargePath, {200, R"({"result":977})"});
    const std::string name = keptReceipts()[0];
    screen = buildScreen();
    ASSERT_TRUE(stepUntil([&] { return keptReceipts().empty(); }));
    EXPECT_TRUE(logged("StoreCharge: the kept receipt " + name + " was answered with 977"));
    EXPECT_EQ(user->m_nCoin, 1000);
}

// Bad replies ------------------------------------------------------------------------

// Every bad reply (BadReplies.h) to a charge — the shop's own, and a kept
// receipt's sent again when the main screen opens — ends in the charge's
// outcome for a failed request: the receipt is kept for another try, the
// record is as it was, and the shop or the main screen is given back.
class ShopBadReplies : public BadReplyMatrix<ShopViewTest>
{
protected:
    bool screenFree() const
    {
        return !screen->getChildByTag(BaseLayer::kLoadingTag) && (!shop() || !shop()->m_bRequestPending);
    }

    std::vector<BadReplyEndpoint> endpoints() override
    {
        const std::string credited = R"({"result":100,"coin":61000,"UserData":{"rticket":9}})";
        return {
            {"shop charge", kChargePath, ReplyFormat::PlainJson, credited,
             [this] {
                 openShop();
                 pressBuy(0);
                 storeCompletes();
             },
             [this] { return message() != nullptr; },
             [this](BadReply::Kind kind) {
                 EXPECT_TRUE(showsText(message(), kind == BadReply::Kind::Unanswered
                                                      ? "An error occurred\nwhile purchasing."
                                                      : "Failed to purchase"));
                 EXPECT_EQ(keptReceipts().size(), 1u) << "the receipt stays for another try";
             },
             [this] {
                 if (message())
                     pressMessageOk();
             },
             [this] { return screenFree() && !message(); }, true},
            {"kept receipt", kChargePath, ReplyFormat::PlainJson, credited,
             [this] {
                 ASSERT_FALSE(
                     StoreCharge::keep(FileUtils::getInstance().getWritablePath(), 3000, kReceipt, kSignature)
                         .empty());
                 m_answered = answersToKeptReceipts();
                 screen = buildScreen();
             },
             [this] { return answersToKeptReceipts() > m_answered; },
             [this](BadReply::Kind) {
                 EXPECT_EQ(keptReceipts().size(), 1u) << "the receipt stays for the next start";
                 EXPECT_EQ(screen->getChildByTag(kMessageTag), nullptr) << "nothing is shown at start";
             },
             [] {}, [this] { return screenFree() && !screen->m_bTouchBlocked; }, true},
        };
    }

    size_t m_answered = 0;
};

TEST_F(ShopBadReplies, KeepTheReceiptAndTheRecord)
{
    runBadReplies("the charges");
}

} // namespace
