#include "LargeDialog.h"

#include <vector>

#include "MessageDialog.h"

#include "engine/scene/Sprite.h"

using namespace engine;

namespace {

constexpr const char* kBackImage = "Images/Back/popup_back.png";
constexpr float kBackScaleX = 1.5f;
constexpr float kBackScaleY = 1.1f;
constexpr float kTextBoxWidth = 600;
constexpr float kButtonY = -220;
constexpr float kButtonScale = 1.12f;

// The x of each button present, in the order close, Unity Ads, Tnk, by how many there are.
const std::vector<float> kButtonXs[] = {{}, {0}, {-82, 82}, {-150, 0, 150}};

} // namespace

LargeDialog::LargeDialog() : DialogLayer(MessageDialog::kAtlas)
{
}

void LargeDialog::buildLayout()
{
    if (Sprite* back = addBackground(Sprite::create(kBackImage), Vec2::ZERO))
        back->setScale(kBackScaleX, kBackScaleY);
    addMessageLabels(m_strTitle, m_strText, m_nFontSize, kTextBoxWidth);

    struct Button
    {
        bool present;
        int tag;
        MenuItemSprite* (*create)();
    };
    const Button buttons[] = {
        {m_pCloseAction != nullptr, kCloseTag, &MessageDialog::createCancelButton},
        {m_pUnityAction != nullptr, kUnityTag,
         []() -> MenuItemSprite* {
             return MenuItemImage::create("Images/btn_unityads_normal.png",
                                          "Images/btn_unityads_selected.png");
         }},
        {m_pTnkAction != nullptr, kTnkTag,
         []() -> MenuItemSprite* {
             return MenuItemImage::create("Images/btn_tnkads_normal.png", "Images/btn_tnkads_selected.png");
         }},
    };
    std::size_t count = 0;
    for (const Button& button : buttons)
        count += button.present;
    Menu* menu = addButtonMenu();
    std::size_t next = 0;
    for (const Button& button : buttons) {
        if (!button.present)
            continue;
        const float x = kButtonXs[count][next++];
        placeButton(menu, button.create(), Vec2(x, kButtonY), button.tag, kButtonScale);
    }
}

void LargeDialog::runButtonHandlers(int tag)
{
    if (tag == kTnkTag)
        runHandler(m_pTnkAction.get());
    else if (tag == kUnityTag)
        runHandler(m_pUnityAction.get());
    else if (tag == kCloseTag)
        runHandler(m_pCloseAction.get());
}
