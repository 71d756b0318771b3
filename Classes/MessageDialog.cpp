#include "MessageDialog.h"

#include "engine/scene/Sprite.h"

using namespace engine;

namespace {

constexpr const char* kBackFrame = "message_dialog/dialog_back.png";
constexpr float kTextBoxWidth = 400;
constexpr float kButtonY = -107;
constexpr float kButtonScale = 1.12f;
constexpr float kCancelX = -82;
constexpr float kOkBesideCancelX = 80;

} // namespace

MessageDialog::MessageDialog() : DialogLayer(kAtlas)
{
}

MenuItemSprite* MessageDialog::createCancelButton()
{
    return frameButton("message_dialog/btn_cancel", true);
}

void MessageDialog::buildLayout()
{
    addBackground(Sprite::createWithSpriteFrameName(kBackFrame), Vec2::ZERO);
    addMessageLabels(m_strTitle, m_strText, m_nFontSize, kTextBoxWidth);

    Menu* menu = addButtonMenu();
    if (m_pCancelAction)
        placeButton(menu, createCancelButton(), Vec2(kCancelX, kButtonY), kCancelTag, kButtonScale);
    if (m_pOkAction) {
        const float x = m_pCancelAction ? kOkBesideCancelX : 0;
        placeButton(menu, frameButton("message_dialog/btn_ok", true), Vec2(x, kButtonY), kOkTag,
                    kButtonScale);
    }
}

void MessageDialog::runButtonHandlers(int tag)
{
    if (tag == kOkTag)
        runHandler(m_pOkAction.get());
    else if (tag == kCancelTag)
        runHandler(m_pCancelAction.get());
}
