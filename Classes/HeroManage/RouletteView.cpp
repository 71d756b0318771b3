#include "RouletteView.h"

#include <cstdio>
#include <vector>

#include "LocalText.h"
#include "MessageDialog.h"
#include "Native.h"
#include "QuestDialog.h"
#include "ServerRequest.h"
#include "SoundManager.h"
#include "UserData.h"
#include "urlstring.h"

#include "engine/action/Action.h"
#include "engine/core/Director.h"
#include "engine/render/SpriteFrameCache.h"
#include "engine/scene/Menu.h"

using namespace engine;

namespace {

constexpr float kCounterMargin = 10; // between the count and the spin button's left edge
constexpr const char* kAtlas = "Images/roulette.plist";
constexpr const char* kFont = "Fonts/Daum_SemiBold.ttf";
constexpr const char* kClickSound = "Sound/Effects/button_click.wav";
constexpr const char* kWheelSound = "Sound/Effects/roulette.wav";
// Pause and vibrate, in milliseconds: the ticks slow down with the wheel.
constexpr const char* kWheelPattern =
    "0,30,40,30,40,30,40,30,40,30,40,30,40,30,40,30,40,30,40,30,60,30,60,30,60,"
    "30,60,30,60,30,60,30,60,30,60,30,170,30,170,30,370,30,370,30";
constexpr Color3B kCounterOutline{251, 232, 135};
constexpr int kPaidClient = 10;
constexpr int kBlacksmithPortrait = 1;
constexpr int kShortBoxPortrait = 6;

// Sector by result code; any other code lands on sector 3.
constexpr int kSectorByResult[] = {6, 8, 0, 9, 2, 7, 4, 1, 5, 3};
constexpr int kFallbackSector = 3;

// The wheel's run after the first turn to the sector: degrees and seconds.
struct Turn
{
    float degrees, seconds;
};
constexpr Turn kSlowingTurns[] = {{360, 0.4f}, {360, 0.6f}, {240, 0.8f}, {120, 1.0f}};

const char* const kPackFrames[5][2] = {
    {"btn_rfree_normal.png", "btn_rfree_selected.png"},
    {"btn_r1buy_normal.png", "btn_r1buy_selected.png"},
    {"btn_r6buy_normal.png", "btn_r6buy_selected.png"},
    {"btn_r14buy_normal.png", "btn_r14buy_selected.png"},
    {"btn_r30buy_normal.png", "btn_r30buy_selected.png"},
};

struct ErrorText
{
    int code;
    const char* korean;
    const char* english;
};
constexpr ErrorText kErrorTexts[] = {
    {960, "골드가 부족합니다!! 방안을 마련해주세요!! 제발~~", "Not enough golds."},
    {961, "복주머니가 없어요!! 복주머니를 구매하고 다시 해주세요~~",
     "You don't have Roulette Pockets.\nPlease try again after buy roulette pocket."},
    {962, "복주머니 구매정보를 찾을수 없습니다.",
     "An Error occured to buy roulette pocket.\nPlease try again in a few minutes."},
};
constexpr ErrorText kSpinFailure = {0, "룰렛 작동에 실패했습니다.\n잠시 후 다시 시도해주세요.",
                                    "An Error occured to roulette.\nPlease try again in a few minutes."};
constexpr int kNoPockets = 961;

const char* blacksmith()
{
    return localText("대장장이 ", "BlackSmith");
}

int intOr(const rapidjson::Value& object, const char* name, int fallback)
{
    auto member = object.FindMember(name);
    return member != object.MemberEnd() && member->value.IsInt() ? member->value.GetInt() : fallback;
}

std::string format(const char* pattern, long long value)
{
    char text[160];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

} // namespace

const RouletteView::Pack RouletteView::kPacks[5] = {{0, 0}, {1, 3000}, {6, 15000}, {14, 30000}, {30, 60000}};

RouletteView* RouletteView::create()
{
    auto* view = new RouletteView();
    view->autorelease();
    return view;
}

RouletteView::RouletteView() : LayerColor(Color4B(0, 0, 0, 200))
{
    setTouchEnabled(true);
    setSwallowsTouches(true);
}

int RouletteView::sectorFor(int rresult)
{
    return rresult >= 0 && rresult < kSectors ? kSectorByResult[rresult] : kFallbackSector;
}

void RouletteView::UpdateUserData()
{
    m_changedCallback.run(this);
}

void RouletteView::onEnter()
{
    LayerColor::onEnter();
    setKeypadEnabled(true);
    SpriteFrameCache::getInstance().addSpriteFramesWithFile(kAtlas);
    m_bBusy = false;
    buildLayout();
}

void RouletteView::onExit()
{
    Native::hideAds();
    SpriteFrameCache::getInstance().removeSpriteFramesFromFile(kAtlas);
    LayerColor::onExit();
}

void RouletteView::buildLayout()
{
    const Size win = Director::getInstance()->getWinSize();
    const Vec2 wheel(win.width / 3, win.height / 2);
    for (const char* frame : {"roulette_bg.png", "roulette_board.png", "roulette_arrow.png"}) {
        Sprite* sprite = Sprite::createWithSpriteFrameName(frame);
        if (!sprite)
            continue;
        sprite->setPosition(wheel);
        sprite->setScale(1.4f);
        addChild(sprite);
        if (std::string(frame) == "roulette_board.png")
            m_pBoard = sprite;
    }

    Menu* menu = Menu::create();
    menu->setPosition(0, 0);
    if (MenuItemImage* close =
            MenuItemImage::create("Images/btn_close_normal.png", "Images/btn_close_selected.png", this,
                                  &RouletteView::MenuCallback)) {
        close->setAnchorPoint({1, 1});
        close->setScale(1.5f);
        close->setPosition(win.width, win.height);
        close->setTag(kCloseTag);
        menu->addChild(close);
    }
    float spinStart = 0;
    for (int pack = 0; pack < 5; ++pack) {
        MenuItemSprite* button = MenuItemSprite::create(
            Sprite::createWithSpriteFrameName(kPackFrames[pack][0]),
            Sprite::createWithSpriteFrameName(kPackFrames[pack][1]), this, &RouletteView::MenuCallback);
        if (!button)
            continue;
        button->setScale(1.2f);
        button->setPosition(win.width * 3 / 4, (5 - pack) * win.height / 7 + 10);
        button->setTag(kSpinTag + pack);
        menu->addChild(button);
        if (pack == 0)
            spinStart = button->getBoundingBox().getMinX();
    }
    addChild(menu, 2);

    m_pCounter = Label::createWithTTF(format("%lld", UserData::getInstance()->m_nRouletteTicket), kFont, 32);
    if (m_pCounter) {
        m_pCounter->enableOutline(kCounterOutline, 1);
        m_pCounter->setAnchorPoint({1, 0.5f});
        m_pCounter->setPosition(win.width * 3 / 4 - 35, 5 * win.height / 7 + 10);
        // The count sits in the spin button's left end: a large one is drawn smaller.
        if (spinStart > 0)
            m_pCounter->setWidthLimit(m_pCounter->getPositionX() - spinStart - kCounterMargin);
        addChild(m_pCounter, 5, kCounterTag);
    }
}

void RouletteView::showCounter(int count)
{
    if (m_pCounter)
        m_pCounter->setString(format("%lld", count));
}

// Buttons ---------------------------------------------------------------------------

void RouletteView::MenuCallback(Ref* sender)
{
    SoundManager::sharedManager()->PlayEffect(kClickSound, false);
    auto* item = dynamic_cast<Node*>(sender);
    if (!item || m_bBusy)
        return;
    const int tag = item->getTag();
    if (tag == kSpinTag)
        startRoulette();
    else if (tag > kSpinTag && tag <= kSpinTag + 4)
        askTicketBuy(tag - kSpinTag);
    else if (tag == kCloseTag)
        keyBackClicked();
}

void RouletteView::keyBackClicked()
{
    if (m_bBusy)
        return;
    Native::hideAds();
    m_closeCallback.run(this);
}

bool RouletteView::onTouchBegan(Touch*)
{
    return true;
}

// Spinning ----------------------------------------------------------------------------

void RouletteView::startRoulette()
{
    m_bBusy = true;
    m_result = SpinResult();
    const int pockets = UserData::getInstance()->m_nRouletteTicket;
    if (pockets <= 0) {
        showErrorDialog(kNoPockets);
        return;
    }
    m_nTicketShown = pockets - 1;
    RequestRoulette();
}

void RouletteView::RequestRoulette()
{
    RequestBody body = RequestBody::forPlayer();
    body.add("price", 0);
    ServerRequest::post("/roulette_v3.php", "roulette", body, this, &RouletteView::OnRouletteCompleted);
}

int RouletteView::replyCode(const ServerReply& reply)
{
    const bool hasResult =
        reply.status == ServerReply::Status::Accepted || reply.status == ServerReply::Status::UnknownResult;
    return hasResult ? reply.result : 0;
}

void RouletteView::OnRouletteCompleted(HttpClient*, HttpResponse* response)
{
    ServerReply reply = judgeReply(response, ReplyFormat::Encoded);
    // Only a success is an object whose members may be looked up (a reply
    // that parses to a number or an array has no member end to compare with).
    const rapidjson::Value* found = nullptr;
    if (reply.isSuccess()) {
        auto roulette = reply.doc.FindMember("roulette");
        if (roulette != reply.doc.MemberEnd() && roulette->value.IsObject())
            found = &roulette->value;
    }
    if (!found) {
        // A success without the prize is as good as a failure: the wheel has nothing to show.
        showErrorDialog(reply.isSuccess() ? 0 : replyCode(reply));
        return;
    }
    const rapidjson::Value& prize = *found;
    m_result.rresult = intOr(prize, "rresult", m_result.rresult);
    m_result.pockets = intOr(prize, "gticket", m_result.pockets);
    m_result.protections = intOr(prize, "gabpotion", 0);
    m_result.tickets = intOr(prize, "glife", 0);
    auto gold = prize.FindMember("gcoin");
    m_result.gold = gold != prize.MemberEnd() && gold->value.IsInt64() ? gold->value.GetInt64() : 0;
    reply.applyUserDocument();
    startEffect_result();
    Native::saveAchievementGooglePlay(5, 1);
}

void RouletteView::startEffect_result()
{
    float angle = baseAngle(sectorFor(m_result.rresult)) + RandomInt(5, 31);
    if (angle >= 360)
        angle -= 360;
    if (m_pBoard) {
        m_pBoard->setRotation(0);
        std::vector<FiniteTimeAction*> steps = {RotateBy::create(angle * 0.5f / 360, angle)};
        for (const Turn& turn : kSlowingTurns)
            steps.push_back(RotateBy::create(turn.seconds, turn.degrees));
        steps.push_back(CallFuncN::create(this, &RouletteView::endEffect_result));
        m_pBoard->runAction(Sequence::createWithVector(steps));
    } else {
        endEffect_result(nullptr);
    }
    SoundManager::sharedManager()->PlayEffectVibPattern(kWheelSound, false, true, kWheelPattern);
    if (m_nTicketShown >= 0)
        showCounter(m_nTicketShown);
}

void RouletteView::endEffect_result(Node*)
{
    const bool korean = isKoreanPlayer();
    std::string text;
    if (m_result.gold >= 1) {
        text = format(korean ? "골드 %lldG를 받았습니다." : "You receive %lld Golds", m_result.gold);
        if (Native::GetClientType() != kPaidClient && RandomInt(0, 100) <= 5)
            Native::showAdsFull();
    } else if (m_result.pockets >= 1) {
        text = format(korean ? "복주머니 %lld개를 받았습니다." : "You receive %lld Roulette Pockets",
                      m_result.pockets);
    } else if (m_result.protections >= 1) {
        text = format(korean ? "장비보호권 %lld개를 받았습니다." : "You receive %lld EquipProtecter",
                      m_result.protections);
    } else if (m_result.tickets >= 1) {
        text = format(korean ? "전투권 %lld개를 받았습니다." : "You receive %lld BattleTicket",
                      m_result.tickets);
    } else {
        text = localText("아쉽게도 텅 빈 주머니네요.\n 아무것도 받지 못했습니다.", "Sorry. It's empty.");
    }
    const int pockets = UserData::getInstance()->m_nRouletteTicket;
    if (pockets > 0)
        showCounter(pockets);
    openBlacksmithDialog("대장장이 ", text);
    UpdateUserData();
}

// Buying pockets ----------------------------------------------------------------------

void RouletteView::askTicketBuy(int pack)
{
    m_nPack = pack;
    const std::string text = format(
        localText("정말 복주머니를\n %lld개 구입하시겠습니까?", "Would you buy \n %lld Roulette pockets?"),
        kPacks[pack].pockets);
    MessageDialog* box = MessageDialog::create(text.c_str(), this, &RouletteView::OnBuyOkButton,
                                               &RouletteView::OnBuyCancelButton);
    if (!box)
        return;
    m_bBusy = true;
    const Size win = Director::getInstance()->getWinSize();
    box->setPosition(win.width / 2, win.height / 2);
    addChild(box, kMessageBoxZOrder, kMessageBoxTag);
}

void RouletteView::OnBuyCancelButton(Node* node)
{
    if (node)
        removeChild(node, true);
    m_bBusy = false;
}

void RouletteView::OnBuyOkButton(Node* node)
{
    if (node)
        removeChild(node, true);
    m_bBusy = true;
    if (UserData::getInstance()->m_nCoin >= kPacks[m_nPack].price) {
        RequestTicketBuy();
        return;
    }
    if (isKoreanPlayer()) {
        openBlacksmithDialog(blacksmith(), "골드가 부족합니다!! 방안을 마련해주세요!! 제발~~");
        return;
    }
    openQuestDialog(QuestDialog::create("Not enough Golds.", kShortBoxPortrait, this,
                                        &RouletteView::OnQuestDialogBoxOkButton));
}

void RouletteView::RequestTicketBuy()
{
    const Pack& pack = kPacks[m_nPack];
    RequestBody body = RequestBody::forPlayer();
    body.add("tcount", pack.pockets).add("price", pack.price);
    ServerRequest::post("/rticketbuy.php", "roulette", body, this, &RouletteView::OnTicketCompleted);
}

void RouletteView::OnTicketCompleted(HttpClient*, HttpResponse* response)
{
    ServerReply reply = judgeReply(response, ReplyFormat::Encoded);
    if (!reply.isSuccess()) {
        showErrorDialog(replyCode(reply));
        return;
    }
    reply.applyUserDocument();
    openBlacksmithDialog(blacksmith(),
                         localText("복주머니를 구매했습니다.", "Success to buy Roulette Pocket."));
    showCounter(UserData::getInstance()->m_nRouletteTicket);
    UpdateUserData();
}

// Dialogs -------------------------------------------------------------------------------

void RouletteView::showErrorDialog(int code)
{
    SoundManager::sharedManager()->PlayEffectVib(kClickSound, false, true, 10);
    m_bBusy = false;
    const ErrorText* line = &kSpinFailure;
    for (const ErrorText& entry : kErrorTexts)
        if (entry.code == code)
            line = &entry;
    openBlacksmithDialog(blacksmith(), localText(line->korean, line->english));
}

void RouletteView::openBlacksmithDialog(const char* speaker, const std::string& text)
{
    openQuestDialog(QuestDialog::create(-1, speaker, text.c_str(), kBlacksmithPortrait, 1, this,
                                        &RouletteView::OnQuestDialogBoxOkButton));
}

void RouletteView::openQuestDialog(Node* dialog)
{
    if (!dialog) {
        m_bBusy = false; // nothing to wait for
        return;
    }
    // The view stays busy until the box is dismissed, so the back key cannot close it under the box.
    m_bBusy = true;
    const Size win = Director::getInstance()->getWinSize();
    dialog->setPosition(win.width / 2, win.height / 2);
    addChild(dialog, kQuestDialogZOrder, kQuestDialogTag);
    Native::showAdsBanner();
}

void RouletteView::OnQuestDialogBoxOkButton(Node* node)
{
    if (node)
        removeChild(node, true);
    UpdateUserData();
    Native::hideAds();
    m_bBusy = false;
}
