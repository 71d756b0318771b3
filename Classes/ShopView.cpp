#include "ShopView.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "MessageDialog.h"
#include "Native.h"
#include "SoundManager.h"
#include "StoreCharge.h"
#include "UserData.h"
#include "fbResponseHandler.h"

#include "engine/base/EngineThread.h"
#include "engine/base/Log.h"
#include "engine/platform/Application.h"
#include "engine/platform/FileUtils.h"
#include "engine/render/SpriteFrameCache.h"
#include "engine/render/TextureCache.h"
#include "engine/scene/Label.h"
#include "engine/scene/Menu.h"
#include "engine/scene/Sprite.h"

using namespace engine;

namespace {

constexpr const char* kAtlas = "Images/coinshop.plist";
constexpr const char* kBackImage = "Images/Back/popup_back.png";
constexpr const char* kFont = "Fonts/Daum_SemiBold.ttf";
constexpr const char* kClickSound = "Sound/Effects/button_click.wav";
constexpr int kPriceTagsOnSale = 5; // the four rows and the starter package
constexpr int kCloseMenuZOrder = 3;
constexpr int kBuyMenuZOrder = 1;
// A deferred message this short is no message.
constexpr size_t kMessageMinLength = 4;
// Client targets whose English price label is in won.
constexpr int kWonSignTargets[] = {2, 12};

constexpr int kCancelled = 799;
constexpr int kEndedSilently = 798;

struct Text
{
    const char* korean;
    const char* english;
};
constexpr Text kTooMuchGold = {"소지한 금화가 너무 많아서\n더이상 금화를 구매할 수 없습니다.",
                               "You already have too many golds,\nSo, You can't purchase more Golds"};
constexpr Text kCancelledText = {"구매가 취소되었습니다.", "Canceled to purchase."};
constexpr Text kStoreFailedText = {"구매에 실패했습니다. (ERR0%d0200),", "Failed to purchase."};
constexpr Text kTransportFailedText = {"구매중에 오류가 발생했습니다.",
                                       "An error occurred\nwhile purchasing."};
constexpr Text kChargeFailedText = {"구매에 실패했습니다. (ERR0%d0100),", "Failed to purchase"};

// The charge's known answers and their messages.
struct ChargeMessage
{
    int result;
    Text text;
};
constexpr ChargeMessage kChargeMessages[] = {
    {StoreCharge::kCredited, {"코인 구매했습니다.", "Coin purchased."}},
    {StoreCharge::kAlreadyCredited, {"이미 구매한 상품입니다.", "You already purchased this item."}},
    {StoreCharge::kStarterTaken,
     {"스타터 패키지는\n한번만 구매가 가능합니다.", "You already purchased this item."}},
};

// The bonus parts of a pack's label: an added amount when there is one,
// else the plain amount.
struct BonusFormat
{
    Text withAdded;
    Text plain;
};
constexpr BonusFormat kLifeBonus = {{"+전투권 %d+%d", "+Battle %d + %d"}, {"+전투권 %d ", "+Battle %d"}};
constexpr BonusFormat kProtectBonus = {{"+장비보호권 %d+%d", "+EqProtect %d + %d"},
                                       {"+장비보호권 %d ", "+EqProtect %d"}};
// Bonus texts of this length or shorter are not shown.
constexpr size_t kBonusMinLength = 3;

bool isKorean()
{
    return UserData::getCurrentLanguage() == static_cast<int>(LanguageType::Korean);
}

const char* pick(const Text& text)
{
    return isKorean() ? text.korean : text.english;
}

// `format` with the numbers, for a text of the tables above.
template <class... Numbers> std::string formatted(const char* format, Numbers... numbers)
{
    char text[256];
    std::snprintf(text, sizeof text, format, numbers...);
    return text;
}

void appendBonus(std::string& text, const BonusFormat& format, int amount, int added, bool showAdded)
{
    if (showAdded)
        text += formatted(pick(format.withAdded), amount, added);
    else if (amount > 0)
        text += formatted(pick(format.plain), amount);
}

Label* addLabel(Node* row, const std::string& text, float size, const Color3B& color, Vec2 anchor, Vec2 at)
{
    Label* label = Label::createWithTTF(text, kFont, size);
    if (!label)
        return nullptr;
    label->setColor(color);
    label->setAnchorPoint(anchor);
    label->setPosition(at);
    row->addChild(label);
    return label;
}

} // namespace

ShopView* ShopView::create()
{
    auto* shop = new ShopView();
    shop->autorelease();
    return shop;
}

ShopView::ShopView()
    : m_ptCenter(m_winSize.width / 2, m_winSize.height / 2), m_pLink(std::make_shared<PurchaseLink>())
{
    setTouchEnabled(true);
    setSwallowsTouches(true);
}

ShopView::~ShopView()
{
    m_pLink->shop = nullptr;
}

void ShopView::UpdateUserData()
{
    runCallback(m_pChangedCallback.get());
}

// Stage --------------------------------------------------------------------------

void ShopView::onEnter()
{
    BaseLayer::onEnter();
    setKeypadEnabled(true);
    SpriteFrameCache::getInstance().addSpriteFramesWithFile(kAtlas);
    m_bRequestPending = false;
    createBackground();
    createCloseButton();
    createPackList();
    bindPurchaseCallables();
    Native::PurchaseCheck();
}

void ShopView::onExit()
{
    m_pLink->shop = nullptr;
    // A receipt still waiting for its charge goes to the server without the shop.
    if (!m_strReceiptData.empty()) {
        m_strReceiptData.clear();
        StoreCharge::sendKept();
    }
    SpriteFrameCache::getInstance().removeSpriteFramesFromFile(kAtlas);
    BaseLayer::onExit();
}

void ShopView::createBackground()
{
    if (Sprite* back = Sprite::create(kBackImage)) {
        back->setPosition(m_ptCenter.x, m_ptCenter.y - 7);
        addChild(back, 0);
    }
    if (Sprite* title = Sprite::createWithSpriteFrameName("CoinShop/shop.png")) {
        title->setPosition(m_ptCenter.x, m_ptCenter.y + 198);
        addChild(title, 0);
    }
}

void ShopView::createCloseButton()
{
    MenuItemImage* close = MenuItemImage::create(
        "Images/btn_close_normal.png", "Images/btn_close_selected.png", this, &ShopView::ButtonCallback);
    if (close) {
        close->setPosition(m_ptCenter.x + 173, m_ptCenter.y + 208);
        close->setTag(kCloseTag);
    }
    Menu* menu = Menu::create(close);
    menu->setPosition(0, 0);
    addChild(menu, kCloseMenuZOrder);
}

void ShopView::createPackList()
{
    Menu* buttons = Menu::create();
    buttons->setPosition(m_ptCenter);
    addChild(buttons, kBuyMenuZOrder, kBuyMenuTag);
    for (int i = 0; i < kPackCount; ++i) {
        if (Sprite* row = Sprite::createWithSpriteFrameName("CoinShop/coin_back.png")) {
            row->setPosition(m_ptCenter.x, m_ptCenter.y + 96 - 95 * i);
            addChild(row, 0);
            addPackLabels(row, i);
        }
        MenuItemSprite* buy =
            MenuItemSprite::create(Sprite::createWithSpriteFrameName("CoinShop/btn_buy_normal.png"),
                                   Sprite::createWithSpriteFrameName("CoinShop/btn_buy_selected.png"), this,
                                   &ShopView::ButtonCallback);
        if (!buy)
            continue;
        buy->setPosition(114, 97 - 95 * i);
        buttons->addChild(buy, 0, kFirstBuyTag + i);
    }
}

void ShopView::addPackLabels(Node* row, int slot)
{
    UserData* record = UserData::getInstance();
    if (record->getTime() >= record->m_PriceTags[slot].limitTime)
        record->ResetPriceData(slot);
    const _PriceTag& pack = record->m_PriceTags[slot];
    const Color3B colour(static_cast<uint8_t>(pack.colorR), static_cast<uint8_t>(pack.colorG),
                         static_cast<uint8_t>(pack.colorB));
    addLabel(row, pack.szCount, 23, colour, {0, 0.5f}, {20, 60});

    std::string bonus;
    appendBonus(bonus, kLifeBonus, pack.nLife, pack.nLifeAdded, pack.nLifeAdded >= 1);
    appendBonus(bonus, kProtectBonus, pack.nABPotion, pack.nABPotionAdded, pack.nABPotionAdded > 0);
    if (bonus.size() >= kBonusMinLength)
        addLabel(row, bonus, 14, colour, {0, 0.5f}, {20, 38});

    const int target = Native::GetClientType();
    const bool wonSign = std::find(std::begin(kWonSignTargets), std::end(kWonSignTargets), target) !=
                         std::end(kWonSignTargets);
    const std::string& price = isKorean() ? pack.szPriceKRW : wonSign ? pack.szPriceKRWSign : pack.szPriceUSD;
    addLabel(row, price, 22, Color3B::WHITE, {1, 0.5f}, {225, 18});
}

// Buttons and back key -----------------------------------------------------------

void ShopView::ButtonCallback(Ref* sender)
{
    auto* item = dynamic_cast<Node*>(sender);
    if (!item)
        return;
    if (item->getTag() == kCloseTag) {
        if (!m_bRequestPending)
            closeShop();
        return;
    }
    buy(item->getTag() - kFirstBuyTag);
}

void ShopView::keyBackClicked()
{
    if (!m_bRequestPending)
        closeShop();
}

bool ShopView::onTouchBegan(Touch*)
{
    return true;
}

void ShopView::closeShop()
{
    runCallback(m_pCloseCallback.get());
}

void ShopView::runCallback(CallFuncN* callback)
{
    if (!callback)
        return;
    // The handler may remove this shop.
    RefPtr<ShopView> keepShop(this);
    RefPtr<CallFuncN> keepAction(callback);
    keepAction->startWithTarget(this);
    keepAction->step(0);
    keepAction->stop();
}

// Buying -------------------------------------------------------------------------

void ShopView::buy(int index)
{
    if (m_bRequestPending || index < 0 || index >= kPriceTagsOnSale)
        return;
    SoundManager::sharedManager()->PlayEffect(kClickSound, false);
    UserData* record = UserData::getInstance();
    if (record->m_nCoin > kMaxCoinToBuy) {
        reserveMessageBox(pick(kTooMuchGold));
        return;
    }
    const _PriceTag& pack = record->m_PriceTags[index];
    m_nCount = pack.nCount;
    m_nPrice = pack.price;
    m_pLink->price = pack.price;
    EnableLoadingOnTop();
    m_bRequestPending = true;
    Native::PurchaseItem(m_nPrice);
}

void ShopView::bindPurchaseCallables()
{
    m_pLink->shop = this;
    const std::string folder = FileUtils::getInstance().getWritablePath();
    std::shared_ptr<PurchaseLink> link = m_pLink;
    fbResponseHandler* handler = fbResponseHandler::getInstance();
    handler->setPurchaseSuccess([link, folder](int code, const char* data, const char* signature) {
        onPurchaseComplete(link, folder, code, data, signature);
    });
    handler->setPurchaseFailure(
        [link](int code, const char* message) { onPurchaseErrorComplete(link, code, message); });
}

void ShopView::onPurchaseComplete(const std::shared_ptr<PurchaseLink>& link, const std::string& folder,
                                  int code, const char* receiptData, const char* receiptSignature)
{
    std::string data = receiptData ? receiptData : "";
    std::string signature = receiptSignature ? receiptSignature : "";
    std::string kept = StoreCharge::keep(folder, link->price, data, signature);
    runOnEngineThread([link, code, data = std::move(data), signature = std::move(signature),
                       kept = std::move(kept)]() mutable {
        if (kept.empty())
            log("ShopView: the receipt could not be kept; it is charged from memory only");
        if (link->shop)
            link->shop->reserveChargeCoin(code, std::move(data), std::move(signature), std::move(kept));
        else
            StoreCharge::sendKept();
    });
}

void ShopView::onPurchaseErrorComplete(const std::shared_ptr<PurchaseLink>& link, int code, const char*)
{
    runOnEngineThread([link, code] {
        if (link->shop)
            link->shop->failPurchase(code);
        else
            log("ShopView: a purchase failure (%d) arrived after the shop closed", code);
    });
}

void ShopView::reserveChargeCoin(int code, std::string receiptData, std::string receiptSignature,
                                 std::string keptReceipt)
{
    m_nResultCode = code;
    m_strReceiptData = std::move(receiptData);
    m_strReceiptSignature = std::move(receiptSignature);
    m_strKeptReceipt = std::move(keptReceipt);
    scheduleOnce(&ShopView::scheduledChargeCoin, kChargeDelay);
}

void ShopView::scheduledChargeCoin(float)
{
    unschedule(&ShopView::scheduledChargeCoin);
    RequestChargeCoin();
}

void ShopView::RequestChargeCoin()
{
    ServerRequest::post(StoreCharge::endpointFor(Native::GetClientType()), "chargeRuby",
                        StoreCharge::requestBody(m_nPrice, m_strReceiptData, m_strReceiptSignature), this,
                        &ShopView::OnChargeCompleted);
    // The request holds the receipt now; its answer ends the kept copy.
    StoreCharge::markSent(m_strKeptReceipt);
    m_strReceiptData.clear();
    m_strReceiptSignature.clear();
}

void ShopView::failPurchase(int code)
{
    DisableLoadingOnTop();
    if (code == kCancelled) {
        reserveMessageBox(pick(kCancelledText));
    } else if (code == kEndedSilently) {
        m_bRequestPending = false;
        if (m_nPrice == kStarterPrice)
            closeShop();
    } else {
        reserveMessageBox(isKorean() ? formatted(kStoreFailedText.korean, code) : kStoreFailedText.english);
    }
}

void ShopView::OnChargeCompleted(HttpClient*, HttpResponse* response)
{
    DisableLoadingOnTop();
    const StoreCharge::Outcome outcome = StoreCharge::readReply(response);
    if (outcome.endsReceipt()) {
        StoreCharge::forget(m_strKeptReceipt);
        m_strKeptReceipt.clear();
    }
    if (outcome.transportFailed) {
        MessageBox(pick(kTransportFailedText));
        return;
    }
    for (const ChargeMessage& message : kChargeMessages) {
        if (message.result != outcome.result)
            continue;
        if (outcome.result == StoreCharge::kCredited)
            UpdateUserData();
        MessageBox(pick(message.text));
        return;
    }
    MessageBox(isKorean() ? formatted(kChargeFailedText.korean, outcome.result).c_str()
                          : kChargeFailedText.english);
}

// Message boxes ------------------------------------------------------------------

void ShopView::MessageBox(const char* text)
{
    MessageDialog* dialog = MessageDialog::create(text, this, &ShopView::OnMessageBoxOkButton, nullptr);
    if (!dialog)
        return;
    dialog->setPosition(m_ptCenter);
    addChild(dialog, DialogLayer::kMessageZOrder, DialogLayer::kMessageTag);
}

void ShopView::OnMessageBoxOkButton(Node* node)
{
    if (node)
        removeChild(node, true);
    m_bRequestPending = false;
    if (m_nPrice == kStarterPrice)
        closeShop();
}

void ShopView::reserveMessageBox(std::string text)
{
    m_strMessage = std::move(text);
    scheduleOnce(&ShopView::scheduledMessageBox, kMessageDelay);
}

void ShopView::scheduledMessageBox(float)
{
    unschedule(&ShopView::scheduledMessageBox);
    if (m_strMessage.size() >= kMessageMinLength)
        MessageBox(m_strMessage.c_str());
    UpdateUserData();
    DisableLoadingOnTop();
    m_bRequestPending = false;
}
