/*
 * Builds a modal popup that lets the player pick at most one paid booster and a way into a
 * multiplayer room. The owner creates it, calls initWithLayer and sets the handlers; the rules,
 * buttons and check boxes are then built in onEnter. Every press goes through ButtonCallback,
 * which either runs one of the owner's handlers or changes the booster. The choice is kept both in
 * m_nSelectedItem and in the player record, so it outlives the popup. No gold is taken here:
 * prices are only shown and compared with the player's coins.
 */
#include "MultiplayModeView.h"

#include "LocalText.h"
#include "SoundManager.h"
#include "UserData.h"
#include "urlstring.h"

#include "engine/scene/Label.h"
#include "engine/scene/Sprite.h"

using namespace engine;

namespace {

constexpr const char* kFont = "Fonts/Daum_SemiBold.ttf";
constexpr const char* kClickSound = "Sound/Effects/button_click.wav";
constexpr Vec2 kLeftCentre{0, 0.5f};
constexpr Vec2 kRightCentre{1, 0.5f};

// One line of the rules panel; a price line (item 1 or 2) shows that booster's price instead.
struct RuleLine
{
    // Null in the price lines, where createRulesPanel builds the text from the price and does not
    // read either language.
    const char* korean;
    const char* english;
    float size;
    Vec2 anchor;
    TextHAlignment align;
    Vec2 offset; // from the window centre
    // 0 marks an ordinary text line. Any other value is passed to priceOf.
    int priceOfItem = 0;
};
// Item 2 is the +20% booster and comes first, with item 1, the +10% one, below it. Each price sits
// 40 points under its booster's text.
const RuleLine kRuleLines[] = {
    {"멀티플레이 게임 룰 ", "Rule for Multi-Player Game", 30, kLeftCentre, TextHAlignment::Left, {-260, 246}},
    {"능력치가 높은 유저가 공격력 +10%",
     "MaxStat User Attack +10% ",
     28,
     kLeftCentre,
     TextHAlignment::Left,
     {-260, 186}},
    {"속성에 따라 공격력 +10% ",
     "Elemental Attack +10% ",
     28,
     kLeftCentre,
     TextHAlignment::Left,
     {-260, 141}},
    {"멀티플레이 공격력 + 20% (1회)",
     "Multiplay Attack +20% (once) ",
     28,
     kLeftCentre,
     TextHAlignment::Left,
     {-150, 66}},
    {nullptr, nullptr, 28, kRightCentre, TextHAlignment::Right, {200, 26}, 2},
    {"멀티플레이 공격력 + 10% (1회)",
     "Multiplay Attack +10% (once)",
     28,
     kLeftCentre,
     TextHAlignment::Left,
     {-150, -34}},
    {nullptr, nullptr, 28, kRightCentre, TextHAlignment::Right, {200, -74}, 1},
    {"두개의 버프는 중복되지 않습니다.",
     "Buff not duplicated ",
     28,
     kLeftCentre,
     TextHAlignment::Left,
     {-250, -144}},
    {"게임 종료시에 골드가 소진됩니다.",
     "Gold will be used when Game ended.",
     28,
     kLeftCentre,
     TextHAlignment::Left,
     {-250, -184}},
};

// The three ways into a room: tag, frames, offset from the centre.
struct RoomButton
{
    int tag;
    const char* normal;
    const char* selected;
    Vec2 offset;
};
constexpr RoomButton kRoomButtons[] = {
    {MultiplayModeView::kQuickTag, "btn_gpmp_quick_normal.png", "btn_gpmp_quick_selected.png", {185, -239}},
    {MultiplayModeView::kCreateTag,
     "btn_gpmp_friend_normal.png",
     "btn_gpmp_friend_selected.png",
     {-185, -239}},
    {MultiplayModeView::kInboxTag,
     "btn_gpmp_invitation_normal.png",
     "btn_gpmp_invitation_selected.png",
     {0, -239}},
};

// Positions in the list that createCheckBox gives to the toggle, so the order of the pictures
// there must match.
constexpr int kTicked = 0, kUnticked = 1;

// Only 2 selects the second price. Any other number gives the price of item 1.
int priceOf(int item)
{
    const UserData* user = UserData::getInstance();
    return item == 2 ? user->m_nMpItem2Price : user->m_nMpItemPrice;
}

} // namespace

// The view is autoreleased, so the caller has to add it to a parent or retain it to keep it alive.
MultiplayModeView* MultiplayModeView::create()
{
    auto* view = new MultiplayModeView();
    view->autorelease();
    return view;
}

// m_winSize is inherited, so it is already set when the centre is computed from it.
MultiplayModeView::MultiplayModeView() : m_ptCenter(m_winSize.width / 2, m_winSize.height / 2)
{
}

bool MultiplayModeView::initWithLayer(Node* layer)
{
    // Stored as a plain pointer that does not keep the layer alive.
    m_pHeroLayer = layer;
    setTouchEnabled(true);
    setSwallowsTouches(true);
    return true;
}

void MultiplayModeView::onEnter()
{
    BaseLayer::onEnter();
    setKeypadEnabled(true);
    // Restores the choice saved in the record, so that the first tap is judged against it.
    // createCheckBox reads the same field for the initial ticks.
    m_nSelectedItem = UserData::getInstance()->m_nMultiplayItem;
    createRulesPanel();
    createButtons();
}

void MultiplayModeView::onExit()
{
    BaseLayer::onExit();
}

void MultiplayModeView::createRulesPanel()
{
    if (Sprite* back = Sprite::create("Images/Back/rank_back2.png")) {
        back->setPosition(m_ptCenter.x, m_ptCenter.y - 7);
        addChild(back, 0);
    }
    for (const RuleLine& line : kRuleLines) {
        std::string text;
        // The price is read while the panel is built, so a later change of price does not reach
        // the label.
        if (line.priceOfItem) {
            AddComma(priceOf(line.priceOfItem), text);
            text += "G";
        } else {
            text = localText(line.korean, line.english);
        }
        Label* label = Label::createWithTTF(text, kFont, line.size, Size::ZERO, line.align);
        // A line whose label cannot be created is left out. The others keep their places, as each
        // has its own offset.
        if (!label)
            continue;
        label->setAnchorPoint(line.anchor);
        label->setPosition(m_ptCenter + line.offset);
        addChild(label, 1);
    }
}

MenuItemToggle* MultiplayModeView::createCheckBox(int item)
{
    // Each state uses one frame for both its normal and its pressed look.
    auto box = [this](const char* frame) {
        return MenuItemSprite::create(Sprite::createWithSpriteFrameName(frame),
                                      Sprite::createWithSpriteFrameName(frame), this,
                                      &MultiplayModeView::ButtonCallback);
    };
    MenuItemSprite* ticked = box("cb_checked.png");
    MenuItemSprite* unticked = box("cb_normal.png");
    // Index 0 is ticked, 1 unticked: a box missing either picture would mix them up.
    if (!ticked || !unticked)
        return nullptr;
    MenuItemToggle* toggle =
        MenuItemToggle::createWithTarget(this, &MultiplayModeView::ButtonCallback, {ticked, unticked});
    toggle->setAnchorPoint({0.5f, 0.6f});
    toggle->setScale(1.3f);
    // Each box sits 10 points below the centre of its booster's text: 56 against 66 for item 2,
    // and -44 against -34 for item 1.
    toggle->setPosition(m_ptCenter + Vec2(-200, item == 2 ? 56 : -44));
    toggle->setSelectedIndex(UserData::getInstance()->m_nMultiplayItem == item ? kTicked : kUnticked);
    return toggle;
}

void MultiplayModeView::createButtons()
{
    Menu* menu = Menu::create();
    // With the menu at the origin, the items can be placed in the popup's own coordinates,
    // measured from m_ptCenter.
    menu->setPosition(0, 0);
    addChild(menu, 10);

    if (MenuItemImage* close =
            MenuItemImage::create("Images/btn_close_normal.png", "Images/btn_close_selected.png", this,
                                  &MultiplayModeView::ButtonCallback)) {
        close->setPosition(m_ptCenter + Vec2(250, 248));
        menu->addChild(close, 10, kCloseTag);
    }
    for (const RoomButton& entry : kRoomButtons) {
        MenuItemSprite* button = MenuItemSprite::create(Sprite::createWithSpriteFrameName(entry.normal),
                                                        Sprite::createWithSpriteFrameName(entry.selected),
                                                        this, &MultiplayModeView::ButtonCallback);
        // A button with a missing picture is skipped and the other ways into a room still work.
        if (!button)
            continue;
        button->setPosition(m_ptCenter + entry.offset);
        menu->addChild(button, 10, entry.tag);
    }
    // Stays null when a picture is missing, so showChoice has to test both toggles before using
    // them.
    m_pItem2Toggle = createCheckBox(2);
    if (m_pItem2Toggle)
        menu->addChild(m_pItem2Toggle, 3, kItem2Tag);
    m_pItem1Toggle = createCheckBox(1);
    if (m_pItem1Toggle)
        menu->addChild(m_pItem1Toggle, 3, kItem1Tag);
}

void MultiplayModeView::ButtonCallback(Ref* sender)
{
    SoundManager::sharedManager()->PlayEffect(kClickSound, false);
    auto* item = dynamic_cast<Node*>(sender);
    // A null sender, or one that is not a Node, becomes kInvalidTag and ends in the default branch
    // after the click sound.
    switch (item ? item->getTag() : Node::kInvalidTag) {
    case kCloseTag:
        keyBackClicked();
        return;
    case kQuickTag:
        // The handler may remove this popup, so the function returns at once and touches no member
        // afterwards.
        runHandler(m_pQuickCallback.get());
        return;
    case kCreateTag:
        runHandler(m_pCreateCallback.get());
        return;
    case kInboxTag:
        runHandler(m_pInboxCallback.get());
        return;
    case kItem2Tag:
        chooseBooster(2);
        return;
    case kItem1Tag:
        chooseBooster(1);
        return;
    default:
        return;
    }
}

// With 500 coins and prices of 300 for item 1 and 800 for item 2, tapping 1 selects it and tapping
// 1 again clears it. Tapping 2 while 1 is selected also leaves nothing selected, because 500 is
// less than 800. Coins equal to the price are enough.
void MultiplayModeView::chooseBooster(int item)
{
    UserData* user = UserData::getInstance();
    const bool clear = m_nSelectedItem == item || user->m_nCoin < priceOf(item);
    m_nSelectedItem = clear ? 0 : item;
    showChoice();
    // Saved at every tap, so the choice holds however the popup is closed.
    user->m_nMultiplayItem = m_nSelectedItem;
}

// Sets both boxes from m_nSelectedItem, whatever state a tap left them in. This unticks the other
// booster and also a box whose booster the player cannot afford.
void MultiplayModeView::showChoice()
{
    if (m_pItem2Toggle)
        m_pItem2Toggle->setSelectedIndex(m_nSelectedItem == 2 ? kTicked : kUnticked);
    if (m_pItem1Toggle)
        m_pItem1Toggle->setSelectedIndex(m_nSelectedItem == 1 ? kTicked : kUnticked);
}

// Serves the back key and the close button alike. The popup does not remove itself but leaves that
// to the close handler.
void MultiplayModeView::keyBackClicked()
{
    runHandler(m_pCloseCallback.get());
}

bool MultiplayModeView::onTouchBegan(Touch*)
{
    return true;
}
