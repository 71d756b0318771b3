#include "RoomWaitView.h"

#include "LocalText.h"
#include "SoundManager.h"

#include "engine/scene/Menu.h"

#include <cmath>
#include <cstdio>

using namespace engine;

namespace {

constexpr const char* kFont = "Fonts/Daum_SemiBold.ttf";
constexpr const char* kClickSound = "Sound/Effects/button_click.wav";
constexpr float kTextSize = 30;
constexpr Size kBox{760, 190};
constexpr float kBoxBelowCentre = 200; // the overlay's spinner stays visible above it

constexpr LocalText kWaiting{
    "다른 플레이어를 찾고 있습니다... (%d초)\n닫기 버튼이나 뒤로 가기로 취소합니다.",
    "Looking for other players... (%d s)\nThe close button or the back key cancels."};
constexpr LocalText kNobodyFound{"함께할 플레이어를 찾지 못했습니다.\n잠시 후 다시 시도해 주세요.",
                                 "No other players were found.\nPlease try again later."};

} // namespace

RoomWaitView* RoomWaitView::create(float seconds)
{
    auto* view = new RoomWaitView(seconds);
    view->autorelease();
    return view;
}

RoomWaitView::RoomWaitView(float seconds) : m_fSeconds(seconds), m_fLeft(seconds)
{
    setTouchPriority(kTouchPriority);
    setTouchEnabled(true);
    setSwallowsTouches(true);
}

void RoomWaitView::onEnter()
{
    BaseLayer::onEnter();
    const Vec2 centre(m_winSize.width / 2, m_winSize.height / 2 - kBoxBelowCentre);
    LayerColor* box = LayerColor::create(Color4B(0, 0, 0, 200), kBox.width, kBox.height);
    box->setPosition(centre.x - kBox.width / 2, centre.y - kBox.height / 2);
    addChild(box, 0);

    m_pText = Label::createWithTTF("", kFont, kTextSize, Size(kBox.width - 120, kBox.height - 20),
                                   TextHAlignment::Center, TextVAlignment::Center);
    if (m_pText) {
        m_pText->setPosition(centre);
        addChild(m_pText, 1);
    }
    Menu* menu = Menu::create();
    menu->setTouchPriority(kTouchPriority - 1);
    menu->setPosition(0, 0);
    addChild(menu, 2);
    if (MenuItemImage* close =
            MenuItemImage::create("Images/btn_close_normal.png", "Images/btn_close_selected.png", this,
                                  &RoomWaitView::ButtonCallback)) {
        close->setPosition(centre + Vec2(kBox.width / 2 - 40, kBox.height / 2 - 40));
        menu->addChild(close, 0, kCloseTag);
    }
    showWaiting();
    scheduleUpdate();
}

void RoomWaitView::showWaiting()
{
    char text[256];
    const int waited = static_cast<int>(std::floor(m_fSeconds - m_fLeft));
    std::snprintf(text, sizeof text, localText(kWaiting.korean, kWaiting.english), waited);
    if (m_pText)
        m_pText->setString(text);
}

void RoomWaitView::update(float dt)
{
    if (hasTimedOut())
        return;
    m_fLeft -= dt;
    if (!hasTimedOut()) {
        showWaiting();
        return;
    }
    unscheduleUpdate();
    if (m_pText)
        m_pText->setString(localText(kNobodyFound.korean, kNobodyFound.english));
    runHandler(m_pTimeoutCallback.get());
}

void RoomWaitView::keyBackClicked()
{
    runHandler(m_pCancelCallback.get());
}

void RoomWaitView::ButtonCallback(Ref*)
{
    SoundManager::sharedManager()->PlayEffect(kClickSound, false);
    keyBackClicked();
}

bool RoomWaitView::onTouchBegan(Touch*)
{
    return true;
}
