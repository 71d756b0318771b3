#include "DialogLayer.h"

#include <algorithm>

#include "SoundManager.h"
#include "UserData.h"

#include "engine/platform/Application.h"
#include "engine/render/SpriteFrameCache.h"
#include "engine/scene/Label.h"
#include "engine/scene/Sprite.h"

using namespace engine;

namespace {

constexpr const char* kButtonSound = "Sound/Effects/button_click.wav";

// The message boxes' text lines.
constexpr Color3B kTitleColor{226, 162, 9};
constexpr Color3B kTextColor{251, 232, 135};
constexpr float kSingleLineY = 22;
constexpr float kSingleLineBoxHeight = 400;
constexpr float kLinesBaseY = 12;
constexpr float kLinesMaxHalfHeight = 70;
constexpr float kLineGap = 2;

float heightOf(const Node* node)
{
    return node ? node->getContentSize().height : 0;
}

} // namespace

DialogLayer::DialogLayer(const char* atlas) : m_atlas(atlas)
{
    setTouchPriority(kTouchPriority);
    setSwallowsTouches(true);
    setTouchEnabled(true);
}

void DialogLayer::RemoveDialogFromTarget(Node* parent)
{
    if (parent)
        parent->removeChild(this, true);
}

bool DialogLayer::onTouchBegan(Touch*)
{
    return true;
}

void DialogLayer::onEnter()
{
    Layer::onEnter();
    SpriteFrameCache::getInstance().addSpriteFramesWithFile(m_atlas);
    buildLayout();
}

void DialogLayer::onExit()
{
    SpriteFrameCache::getInstance().removeSpriteFramesFromFile(m_atlas);
    Layer::onExit();
}

Sprite* DialogLayer::addBackground(Sprite* back, Vec2 position)
{
    if (back) {
        back->setPosition(position);
        addChild(back);
    }
    return back;
}

void DialogLayer::runHandler(CallFuncN* action)
{
    if (!action)
        return;
    // The handler may remove this dialog, or run the next one after it.
    RefPtr<DialogLayer> keepDialog(this);
    RefPtr<CallFuncN> keepAction(action);
    action->startWithTarget(this);
    action->step(0);
    action->stop();
}

void DialogLayer::assignText(std::string& field, const char* text)
{
    if (text)
        field = text;
}

bool DialogLayer::isKorean()
{
    return UserData::getCurrentLanguage() == static_cast<int>(LanguageType::Korean);
}

void DialogLayer::MenuCallback(Ref* sender)
{
    auto* button = dynamic_cast<Node*>(sender);
    SoundManager::sharedManager()->PlayEffect(kButtonSound, false);
    if (button)
        runButtonHandlers(button->getTag());
}

Menu* DialogLayer::addButtonMenu()
{
    Menu* menu = Menu::create();
    menu->setPosition(Vec2::ZERO);
    menu->setTouchPriority(kMenuTouchPriority);
    addChild(menu);
    return menu;
}

MenuItemSprite* DialogLayer::frameButton(const std::string& stem, bool localized)
{
    const std::string base = localized && isKorean() ? stem + "_kr" : stem;
    return MenuItemSprite::create(Sprite::createWithSpriteFrameName(base + "_normal.png"),
                                  Sprite::createWithSpriteFrameName(base + "_selected.png"));
}

void DialogLayer::placeButton(Menu* menu, MenuItemSprite* item, Vec2 position, int tag, float scale,
                              int zOrder)
{
    if (!item)
        return;
    item->setTarget(static_cast<DialogLayer*>(this), &DialogLayer::MenuCallback);
    item->setAnchorPoint(Vec2::ANCHOR_MIDDLE);
    item->setPosition(position);
    item->setScale(scale);
    menu->addChild(item, zOrder, tag);
}

void DialogLayer::addMessageLabels(const std::string& title, const std::string& text, int fontSize,
                                   float boxWidth)
{
    if (title.empty())
        return;
    const float size = static_cast<float>(fontSize);
    if (text.empty()) {
        Label* line = Label::createWithTTF(title, kFontFile, size, Size(boxWidth, kSingleLineBoxHeight),
                                           TextHAlignment::Center, TextVAlignment::Center);
        if (!line)
            return;
        line->setColor(kTextColor);
        line->setAnchorPoint(Vec2::ANCHOR_MIDDLE);
        line->setPosition(0, kSingleLineY);
        addChild(line);
        return;
    }

    Label* first = Label::createWithTTF(title, kFontFile, size);
    Label* second = Label::createWithTTF(text, kFontFile, size);
    const float h1 = heightOf(first);
    const float half = std::min((h1 + heightOf(second)) / 2, kLinesMaxHalfHeight);
    const Vec2 topCentre(0.5f, 1.0f);
    if (first) {
        first->setColor(kTitleColor);
        first->setAnchorPoint(topCentre);
        first->setPosition(0, kLinesBaseY + half);
        addChild(first);
    }
    if (second) {
        second->setColor(kTextColor);
        second->setAnchorPoint(topCentre);
        second->setPosition(0, kLinesBaseY + half - h1 - kLineGap);
        addChild(second);
    }
}
