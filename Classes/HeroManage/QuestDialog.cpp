#include "QuestDialog.h"

#include <algorithm>
#include <string>

#include "engine/platform/FileUtils.h"
#include "engine/scene/Label.h"
#include "engine/scene/Menu.h"
#include "engine/scene/Sprite.h"

using namespace engine;

namespace {

constexpr const char* kAtlas = "Images/quest_dialog.plist";
constexpr const char* kBackFrame = "quest_dialog/quest_back.png";
constexpr Vec2 kBackPosition{0, -130};

constexpr float kPortraitY = -304;
constexpr float kPortraitScale = 1.5f;
// Portrait x by id: on the left (side 1, anchored bottom-right) and on the right
// (anchored bottom-left). Ids 1 and 7 are drawn wider than the others.
struct PortraitPlace
{
    int id;
    float leftX;
    float rightX;
};
constexpr PortraitPlace kPortraitPlaces[] = {{1, -231.5f, 216.5f}, {7, -243.5f, 71}};
constexpr PortraitPlace kOtherPortrait{0, -275, 275};

constexpr Size kTextBox{590, 135};
// The space the text keeps from a portrait, the box's edge and the buttons.
constexpr float kTextGap = 10;
constexpr float kSmallestTextSize = 16;
constexpr float kTextY = -68;
constexpr float kTextXBesideLeftPortrait = -276;
constexpr float kTextX = -306;

constexpr float kButtonY = -205;
constexpr int kButtonZOrder = 1;
constexpr float kButtonOuterX = 260;
constexpr float kButtonInnerX = 130;
constexpr float kNextOnlyScale = 1.3f;

const PortraitPlace& placeOf(int portraitId)
{
    for (const PortraitPlace& place : kPortraitPlaces)
        if (place.id == portraitId)
            return place;
    return kOtherPortrait;
}

std::string portraitFile(int portraitId)
{
    if (portraitId >= QuestDialog::kMonsterIdBase)
        return "Images/mob/" + std::to_string(portraitId - QuestDialog::kMonsterIdBase) + ".png";
    return "Images/npc/" + std::to_string(portraitId) + ".png";
}

} // namespace

QuestDialog::QuestDialog() : DialogLayer(kAtlas)
{
    setKeypadEnabled(true);
}

void QuestDialog::buildLayout()
{
    const Sprite* back = addBackground(Sprite::createWithSpriteFrameName(kBackFrame), kBackPosition);
    const Sprite* portrait = addPortrait();
    Label* text = nullptr;
    if (!m_strText.empty()) {
        text = Label::createWithTTF(m_strText, kFontFile, static_cast<float>(m_nFontSize), kTextBox,
                                    TextHAlignment::Left, TextVAlignment::Top);
        if (text) {
            text->setColor(Color3B::BLACK);
            text->setAnchorPoint(Vec2(0, 1));
            text->setPosition(m_nSide == 1 ? kTextXBesideLeftPortrait : kTextX, kTextY);
            addChild(text);
        }
    }
    const Menu* buttons = addButtons();
    if (text)
        fitText(text, back, portrait, buttons);
}

// The text keeps its place and box where nothing stands in them. The portrait and the
// buttons are whole pictures drawn over the box, so the text starts (side 1) or ends (side
// 0) beside the portrait, inside the box and above the buttons; a text with more lines
// than that room holds is drawn smaller until all of it shows.
void QuestDialog::fitText(Label* text, const Sprite* back, const Sprite* portrait, const Menu* buttons) const
{
    float left = text->getPositionX();
    if (portrait && m_nSide == 1)
        left = std::max(left, portrait->getBoundingBox().getMaxX() + kTextGap);
    float right = left + kTextBox.width;
    if (portrait && m_nSide != 1)
        right = std::min(right, portrait->getBoundingBox().getMinX() - kTextGap);
    float bottom = kTextY - kTextBox.height;
    if (back)
        right = std::min(right, back->getBoundingBox().getMaxX() - kTextGap);
    for (const Node* button : buttons->getChildren())
        bottom = std::max(bottom, button->getBoundingBox().getMaxY() + kTextGap);
    const Size room(std::max(1.0f, right - left), std::max(1.0f, kTextY - bottom));
    text->setPositionX(left);
    text->setDimensions({room.width, 0}); // as tall as its lines
    for (float size = text->getFontSize();
         size > kSmallestTextSize && text->getContentSize().height > room.height;)
        text->setFontSize(--size);
    text->setDimensions(room);
}

Sprite* QuestDialog::addPortrait()
{
    if (m_nPortraitId <= 0)
        return nullptr;
    // A portrait that is not there is simply left out.
    const std::string file = portraitFile(m_nPortraitId);
    if (FileUtils::getInstance().fullPathForFilename(file).empty())
        return nullptr;
    Sprite* portrait = Sprite::create(file);
    if (!portrait)
        return nullptr;
    const PortraitPlace& place = placeOf(m_nPortraitId);
    const bool onLeft = m_nSide == 1;
    portrait->setAnchorPoint(onLeft ? Vec2(1, 0) : Vec2(0, 0));
    portrait->setPosition(onLeft ? place.leftX : place.rightX, kPortraitY);
    portrait->setScale(kPortraitScale);
    addChild(portrait);
    return portrait;
}

Menu* QuestDialog::addButtons()
{
    Menu* menu = addButtonMenu();
    const bool sideways = m_nSide != 0;
    if (m_pCancelAction) {
        const float x = sideways ? kButtonOuterX : (m_pOkAction ? -kButtonInnerX : -kButtonOuterX);
        placeButton(menu, frameButton("quest_dialog/btn_quest_cancel", true), Vec2(x, kButtonY), kCancelTag,
                    1, kButtonZOrder);
    }
    if (m_pOkAction) {
        const float x = sideways ? (m_pCancelAction ? kButtonInnerX : kButtonOuterX) : -kButtonOuterX;
        placeButton(menu, frameButton("quest_dialog/btn_quest_ok", true), Vec2(x, kButtonY), kOkTag, 1,
                    kButtonZOrder);
    }
    if (!m_pOkAction && !m_pCancelAction && m_pNextAction) {
        const float scale = nextButtonOnly == 1 ? kNextOnlyScale : 1;
        placeButton(menu, frameButton("quest_dialog/btn_quest_next", false), Vec2(kButtonOuterX, kButtonY),
                    kNextTag, scale, kButtonZOrder);
    }
    return menu;
}

void QuestDialog::runButtonHandlers(int tag)
{
    // The next handler closes the dialog, so it always comes last.
    if (tag == kOkTag)
        runHandler(m_pOkAction.get());
    else if (tag == kCancelTag)
        runHandler(m_pCancelAction.get());
    else if (tag != kNextTag)
        return;
    runHandler(m_pNextAction.get());
}

void QuestDialog::onTouchEnded(Touch*)
{
    if (nextButtonOnly == 0 && !m_pOkAction && !m_pCancelAction)
        runHandler(m_pNextAction.get());
}

void QuestDialog::keyBackClicked()
{
    runHandler(m_pNextAction.get());
}
