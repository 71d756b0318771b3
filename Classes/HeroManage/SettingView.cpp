#include "SettingView.h"

#include "GameSettings.h"
#include "LocalText.h"
#include "MessageDialog.h"
#include "Native.h"
#include "ServerRequest.h"
#include "SoundManager.h"
#include "UserData.h"

#include "engine/base/Log.h"
#include "engine/render/SpriteFrameCache.h"
#include "engine/render/TextureCache.h"
#include "engine/scene/Label.h"
#include "engine/scene/Menu.h"
#include "engine/scene/Scale9Sprite.h"
#include "engine/scene/Sprite.h"

using namespace engine;

namespace {

constexpr const char* kAtlas = "Images/setting.plist";
constexpr const char* kBackImage = "Images/Back/popup_back.png";
constexpr const char* kFont = "Fonts/Daum_SemiBold.ttf";
constexpr const char* kClickSound = "Sound/Effects/button_click.wav";
constexpr int kVibrationMs = 300;
constexpr float kMessageDelay = 0.5f;
constexpr Vec2 kLeftMiddle{0, 0.5f}, kRightMiddle{1, 0.5f};

// The four switches, top to bottom: state 0 shows "on", state 1 "off".
struct SwitchRow
{
    int tag;
    const char* title;
    float y; // from the centre
    bool (*isOn)();
};
constexpr SwitchRow kSwitches[] = {
    {SettingView::kMusicTag, "Setting/setting_title_bgm.png", 111,
     [] { return SoundManager::sharedManager()->IsBackgroundMusicOn(); }},
    {SettingView::kEffectsTag, "Setting/setting_title_sound.png", 47,
     [] { return SoundManager::sharedManager()->IsSoundEffectsOn(); }},
    {SettingView::kVibrationTag, "Setting/setting_title_vib.png", -17,
     [] { return SoundManager::sharedManager()->IsVibrationOn(); }},
    {SettingView::kPushTag, "Setting/setting_title_push.png", -84,
     [] { return UserData::getInstance()->m_bPushEnable; }},
};

// The sound switches and the setter each drives.
struct SoundSwitch
{
    int tag;
    void (SoundManager::*set)(bool);
};
constexpr SoundSwitch kSoundSwitches[] = {
    {SettingView::kMusicTag, &SoundManager::SetBackgroundMusicOn},
    {SettingView::kEffectsTag, &SoundManager::SetSoundEffectsOn},
    {SettingView::kVibrationTag, &SoundManager::SetVibration},
};

// What the coupon reply's result says, and whether the entered code goes.
struct CouponOutcome
{
    int result;
    const char* korean;
    const char* english; // null: the Korean text in both languages
    bool clearsCode;
};
constexpr CouponOutcome kCouponOutcomes[] = {
    {400, "잘못된 쿠폰번호 입니다.\n다시 확인해주세요.", "Wrong Coupon.no#\nPlease Check coupon.", false},
    {401, "잘못된 쿠폰번호 입니다.\n다시 확인해주세요.", "Wrong Coupon.no#\nPlease Check coupon.", false},
    {410, "잘못된 쿠폰번호 입니다.\n다시 확인해주세요.", "Wrong Coupon.no#\nPlease Check coupon.", false},
    {411, "이미 사용한 이벤트용 쿠폰입니다.\n쿠폰을 사용할 수 없습니다.", nullptr, true},
    {420, "이용기간이 지난 쿠폰입니다.", nullptr, true},
    {421, "이미 사용된 쿠폰입니다.\n쿠폰번호를 확인해주세요.", nullptr, true},
    {422, "쿠폰 정보를 읽어오는데 실패했습니다.\n잠시 후에 다시 시도해주세요.", nullptr, false},
};
constexpr CouponOutcome kCouponFailure = {0, "쿠폰사용에 실패했습니다.\n다시 시도해주세요.",
                                          "Failed to use coupon.\nplease retry.", false};
constexpr size_t kCouponMaxChars = 20;
constexpr size_t kLongestCharBytes = 4; // in UTF-8
constexpr size_t kEventMinBytes = 4;
constexpr size_t kEventMaxBytes = 255;

MenuItemSprite* frameItem(const char* normal, const char* selected)
{
    return MenuItemSprite::create(Sprite::createWithSpriteFrameName(normal),
                                  Sprite::createWithSpriteFrameName(selected));
}

} // namespace

SettingView* SettingView::create()
{
    auto* view = new SettingView();
    view->autorelease();
    return view;
}

SettingView::SettingView() : m_ptCenter(m_winSize.width / 2, m_winSize.height / 2)
{
}

bool SettingView::initWithLayer(Node*)
{
    setTouchEnabled(true);
    setSwallowsTouches(true);
    return true;
}

void SettingView::onEnter()
{
    BaseLayer::onEnter();
    setKeypadEnabled(true);
    SpriteFrameCache::getInstance().addSpriteFramesWithFile(kAtlas);
    if (Sprite* back = Sprite::create(kBackImage)) {
        back->setPosition(m_ptCenter.x, m_ptCenter.y - 7);
        addChild(back, 0);
    }
    if (Sprite* title = Sprite::createWithSpriteFrameName("Setting/setting_title.png")) {
        title->setPosition(m_ptCenter.x, m_ptCenter.y + 183);
        addChild(title, 1);
    }
    createSwitches();
    createCouponBox();
    createLabels();
}

void SettingView::onExit()
{
    // Closed while a request was out: its overlay must not outlive the popup.
    if (m_bPushPending || m_bCouponPending)
        DisableLoadingOnTop();
    TextureCache::getInstance().removeTextureForKey(kBackImage);
    SpriteFrameCache::getInstance().removeSpriteFramesFromFile(kAtlas);
    BaseLayer::onExit();
}

void SettingView::createSwitches()
{
    Menu* menu = Menu::create();
    menu->setPosition(0, 0);
    for (const SwitchRow& row : kSwitches) {
        const float y = m_ptCenter.y + row.y;
        if (Sprite* title = Sprite::createWithSpriteFrameName(row.title)) {
            title->setAnchorPoint(kLeftMiddle);
            title->setPosition(m_ptCenter.x - 180, y);
            addChild(title, 1);
        }
        MenuItemSprite* on = frameItem("Setting/btn_on_normal.png", "Setting/btn_on_selected.png");
        MenuItemSprite* off = frameItem("Setting/btn_off_normal.png", "Setting/btn_off_selected.png");
        MenuItemToggle* toggle =
            on && off ? MenuItemToggle::createWithTarget(this, &SettingView::SettingCallback, {on, off})
                      : nullptr;
        if (!toggle)
            continue;
        toggle->setAnchorPoint(kRightMiddle);
        toggle->setPosition(m_ptCenter.x + 180, y);
        toggle->setTag(row.tag);
        toggle->setSelectedIndex(row.isOn() ? 0 : 1);
        menu->addChild(toggle);
    }

    // The field under the coupon box opens its input; the button beside it uses the code.
    if (MenuItemImage* field = MenuItemImage::create("Images/Text/bar_input.png", "Images/Text/bar_input.png",
                                                     this, &SettingView::SettingCallback)) {
        field->setPosition(m_ptCenter.x - 75, m_ptCenter.y - 143);
        field->setTag(kCouponFieldTag);
        menu->addChild(field);
    }
    const bool korean = isKoreanPlayer();
    MenuItemSprite* use = korean ? frameItem("btn_recvpost_kr_normal.png", "btn_recvpost_kr_selected.png")
                                 : frameItem("btn_recvpost_en_normal.png", "btn_recvpost_en_selected.png");
    if (use) {
        use->setTarget(this, &SettingView::ButtonCallback);
        use->setAnchorPoint(kRightMiddle);
        use->setPosition(m_ptCenter.x + 180, m_ptCenter.y - 145);
        use->setTag(kCouponTag);
        menu->addChild(use);
    }
    addChild(menu, 1);

    MenuItemImage* close = MenuItemImage::create(
        "Images/btn_close_normal.png", "Images/btn_close_selected.png", this, &SettingView::ButtonCallback);
    if (close) {
        close->setPosition(m_winSize.width / 2 + 173, m_winSize.height / 2 + 208);
        close->setTag(kCloseTag);
    }
    Menu* closeMenu = Menu::create(close);
    closeMenu->setPosition(0, 0);
    addChild(closeMenu, 10);
}

void SettingView::createCouponBox()
{
    m_pCouponBox = EditBox::create(Size(230, 70), Scale9Sprite::create("Images/Text/bar_input_empty.png"));
    m_pCouponBox->setPosition(m_ptCenter.x - 75, m_ptCenter.y - 143);
    m_pCouponBox->setFont(kFont, 18);
    m_pCouponBox->setFontColor(Color3B::BLACK);
    m_pCouponBox->setPlaceHolder(localText("쿠폰번호", "Coupon #"));
    m_pCouponBox->setPlaceholderFontColor(Color3B::BLUE);
    // Twenty characters, as the platform's keyboards count them: the box counts bytes, so it
    // takes the longest twenty characters can be, and the coupon button refuses what is too long.
    m_pCouponBox->setMaxLength(static_cast<int>(kCouponMaxChars * kLongestCharBytes));
    m_pCouponBox->setReturnType(EditBoxReturnType::Done);
    m_pCouponBox->setDelegate(this);
    addChild(m_pCouponBox, 2);
}

void SettingView::createLabels()
{
    UserData* user = UserData::getInstance();
    const std::string id =
        user->m_strUserId != "EMPTY" ? "UserID: " + user->m_strUserId : "GuestID: " + user->m_strGuestId;
    const struct
    {
        std::string text;
        Vec2 anchor;
        Vec2 position; // from the centre
    } labels[] = {
        {std::string("Ver ") + kVersion, kRightMiddle, {190, -221}},
        {GameSettings::getInstance().supportAddress, kLeftMiddle, {-190, -221}},
        {id, kLeftMiddle, {-190, -189}},
    };
    for (const auto& line : labels) {
        Label* label = Label::createWithTTF(line.text, kFont, 18);
        if (!label)
            continue;
        label->setAnchorPoint(line.anchor);
        label->setPosition(m_ptCenter + line.position);
        addChild(label, 1);
    }
}

// Switches ------------------------------------------------------------------------

void SettingView::SettingCallback(Ref* sender)
{
    auto* item = dynamic_cast<MenuItem*>(sender);
    if (!item)
        return;
    const int tag = item->getTag();
    if (tag == kCouponFieldTag) {
        m_pCouponBox->openKeyboard();
        return;
    }
    auto* toggle = dynamic_cast<MenuItemToggle*>(item);
    if (!toggle)
        return;
    const bool on = toggle->getSelectedIndex() == 0;
    SoundManager* sound = SoundManager::sharedManager();
    for (const SoundSwitch& entry : kSoundSwitches) {
        if (entry.tag != tag)
            continue;
        (sound->*entry.set)(on);
        sound->Save();
        // Switching vibration on shows what it does; PlayEffectVib vibrates only while it is on.
        sound->PlayEffectVib(kClickSound, false, tag == kVibrationTag, kVibrationMs);
        return;
    }
    if (tag == kPushTag) {
        RequestPushBlock(on);
        UserData::getInstance()->m_bPushEnable = on;
        UserData::getInstance()->SaveUserData(false);
    }
}

void SettingView::RequestPushBlock(bool enabled)
{
    // A second switch while the first is out still counts locally; one overlay is enough.
    if (!m_bPushPending)
        EnableLoadingOnTop();
    m_bPushPending = true;
    RequestBody body = RequestBody::forPlayer();
    body.addEncoded("pushkey", Native::getPushKey()).add("enabled", std::string(enabled ? "1" : "0"));
    ServerRequest::post("/sendpushkey2.php", "changepush", body, this,
                        &SettingView::OnMovChangePushCompleted);
}

void SettingView::OnMovChangePushCompleted(HttpClient*, HttpResponse*)
{
    // The setting is already stored; the reply is not read.
    m_bPushPending = false;
    if (!m_bCouponPending)
        DisableLoadingOnTop();
}

// Coupons --------------------------------------------------------------------------

void SettingView::ButtonCallback(Ref* sender)
{
    auto* item = dynamic_cast<Node*>(sender);
    if (!item)
        return;
    SoundManager::sharedManager()->PlayEffect(kClickSound, false);
    if (item->getTag() == kCloseTag)
        keyBackClicked();
    else if (item->getTag() == kCouponTag)
        checkCoupon();
}

void SettingView::checkCoupon()
{
    const std::string& code = m_pCouponBox->getText();
    if (code.empty())
        openMessageBox("쿠폰번호를 입력해주세요.", false);
    else if (code.size() < kCouponMinBytes)
        openMessageBox("쿠폰번호가 너무 짧습니다.", false);
    else if (code.size() > kCouponMaxBytes)
        openMessageBox("쿠폰번호가 너무 깁니다.", false);
    else
        openMessageBox(code + " \n 쿠폰을 사용하시겠습니까?", true);
}

void SettingView::openMessageBox(const std::string& text, bool withQuestion)
{
    if (getChildByTag(kMessageBoxTag))
        return; // one box at a time
    MessageDialog* box =
        withQuestion ? MessageDialog::create(text.c_str(), this, &SettingView::OnCouponConfirmed,
                                             &SettingView::OnMessageBoxClose)
                     : MessageDialog::create(text.c_str(), this, &SettingView::OnMessageBoxClose, nullptr);
    if (!box)
        return;
    box->setPosition(m_ptCenter);
    addChild(box, kMessageBoxZOrder, kMessageBoxTag);
}

void SettingView::OnMessageBoxClose(Node* node)
{
    if (node)
        removeChild(node, true);
}

void SettingView::OnCouponConfirmed(Node* node)
{
    OnMessageBoxClose(node);
    RequestUseCoupon();
}

void SettingView::RequestUseCoupon()
{
    if (!BeginServerRequest(m_bCouponPending))
        return;
    RequestBody body = RequestBody::forPlayer();
    body.addEncoded("coupon", m_pCouponBox->getText());
    ServerRequest::post("/use_coupon.php", "usecoupon", body, this, &SettingView::OnMovUseCouponCompleted);
}

void SettingView::OnMovUseCouponCompleted(HttpClient*, HttpResponse* response)
{
    m_bCouponPending = false;
    if (!m_bPushPending)
        DisableLoadingOnTop();
    ServerReply reply = judgeReply(response, ReplyFormat::Encoded, {400, 401, 410, 411, 420, 421, 422});
    // No answer or none that parses: nothing is shown and the code stays for another try.
    if (reply.status == ServerReply::Status::TransportFailed ||
        reply.status == ServerReply::Status::Malformed)
        return;
    if (reply.isSuccess()) {
        reply.applyUserDocument();
        std::string event;
        auto member = reply.doc.FindMember("event");
        if (member != reply.doc.MemberEnd() && member->value.IsString())
            event.assign(member->value.GetString(),
                         std::min<size_t>(member->value.GetStringLength(), kEventMaxBytes));
        m_pCouponBox->setText("");
        reserveMessageBox(event.size() >= kEventMinBytes
                              ? "[" + event + "]\n쿠폰을 사용하였습니다.\n우편함을 확인해주세요."
                              : std::string("쿠폰을 사용하였습니다.\n우편함을 확인해주세요."));
        return;
    }
    const CouponOutcome* outcome = &kCouponFailure;
    for (const CouponOutcome& entry : kCouponOutcomes)
        if (reply.accepted() && entry.result == reply.result)
            outcome = &entry;
    if (outcome->clearsCode)
        m_pCouponBox->setText("");
    reserveMessageBox(outcome->english ? localText(outcome->korean, outcome->english) : outcome->korean);
}

void SettingView::reserveMessageBox(const std::string& text)
{
    m_strMessage = text;
    scheduleOnce(&SettingView::scheduledMessageBox, kMessageDelay);
}

void SettingView::scheduledMessageBox(float)
{
    openMessageBox(m_strMessage, false);
}

void SettingView::editBoxEditingDidBegin(EditBox*)
{
    log("EditBox");
}

// Closing ---------------------------------------------------------------------------

void SettingView::keyBackClicked()
{
    m_closeCallback.run(this);
}

bool SettingView::onTouchBegan(Touch*)
{
    return true;
}
