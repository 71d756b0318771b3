// The hero's panel: the slots' pictures, names and bonuses, the selected
// piece, the "My Status" block, the hero's element and the gold counter,
// refreshed from the player record.

#include "HeroStatus.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "Elements.h"
#include "UserData.h"
#include "urlstring.h"

#include "engine/render/TextureCache.h"

using namespace engine;

namespace {

constexpr int kStatusZOrder = 1;
constexpr float kCaptionX = 198;
constexpr float kValueX = 208;
// A bonus starts this far right of the layer's origin plus its value's width,
// that is 5 points after the value's text.
constexpr float kBonusGap = 213;

constexpr int kTagSelectedImage = 50;
constexpr int kTagFirstSlotImage = 51;
constexpr int kTagSelectedName = 70;
constexpr int kTagSlotName = 72;
constexpr int kTagSlotBonus = 82;
constexpr int kTagSelectedBonus = 2;
constexpr int kTagProtectIcon = 400;
constexpr int kTagProtectCaption = 401;
constexpr int kTagProtectCount = 402;
constexpr int kTagPriceCaption = 70;
constexpr int kTagPriceValue = 71;

constexpr Vec2 kAnchorTopCentre{0.5f, 1};
constexpr Vec2 kAnchorBottomCentre{0.5f, 0};
constexpr Vec2 kAnchorBottomRight{1, 0};
constexpr Vec2 kSelectedPiece{203, 456};
constexpr Vec2 kAnchorLeftCentre = HeroScreen::kAnchorLeftCentre;
constexpr Vec2 kAnchorRightCentre = HeroScreen::kAnchorRightCentre;
constexpr Color3B kBonusColor = HeroScreen::kBonusColor;

// The gold counter's step by distance to the target, largest first; a
// distance of 100 or less moves by 5…9.
struct CoinStep
{
    int above, min, max;
};
constexpr CoinStep kCoinSteps[] = {
    {1000000, 300005, 499999}, {100000, 30005, 49999}, {10000, 3005, 4999}, {1000, 305, 499}, {100, 30, 49},
};
constexpr CoinStep kSmallestCoinStep{0, 5, 9};

// The player's gold as the counter shows it: the record keeps what the
// server's document says, which may lie beyond the 32 bits of the counter.
int32_t shownGold()
{
    return static_cast<int32_t>(std::clamp<int64_t>(UserData::getInstance()->m_nCoin, 0, UserData::kCoinMax));
}

// The status rows, top to bottom.
struct StatusRow
{
    const char* caption;
    float y;
    int32_t UserData::*base;
    int32_t UserData::*added;
};
constexpr StatusRow kStatusRows[4] = {
    {"ATK : ", 176, &UserData::m_nCacheBaseAtk, &UserData::m_nCacheAddedAtk},
    {"DEF : ", 141, &UserData::m_nCacheBaseDef, &UserData::m_nCacheAddedDef},
    {"AUTO : ", 106, &UserData::m_nCacheBaseSpd, &UserData::m_nCacheAddedSpd},
    {"LUK : ", 71, &UserData::m_nCacheBaseLuk, &UserData::m_nCacheAddedLuk},
};

// The added stats a slot lists, in this order, when positive.
struct AddedStat
{
    const char* format;
    int32_t _ItemInfo::*value;
};
constexpr AddedStat kAddedStats[] = {
    {"ATK +%d", &_ItemInfo::atkAdded}, {"DEF +%d", &_ItemInfo::defAdded}, {"AUTO +%d", &_ItemInfo::spdAdded},
    {"LUK +%d", &_ItemInfo::lukAdded}, {"HP +%d", &_ItemInfo::hpAdded},
};

std::string numberText(const char* format, int value)
{
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string bonusText(int bonus)
{
    if (bonus > 0)
        return numberText("(+%d)", bonus);
    if (bonus < 0)
        return numberText("(%d)", bonus);
    return " ";
}

std::string addedStatsText(const _ItemInfo& item)
{
    std::string text;
    for (const AddedStat& stat : kAddedStats) {
        if (item.*stat.value <= 0)
            continue;
        if (!text.empty())
            text += '\n';
        text += numberText(stat.format, item.*stat.value);
    }
    return text;
}

void setText(Label* label, const std::string& text)
{
    if (label)
        label->setString(text);
}

static_assert(HeroStatus::kSlots == UserData::kItemCount);

} // namespace

HeroStatus* HeroStatus::create(HeroScreen& screen)
{
    auto* status = new HeroStatus(screen);
    status->autorelease();
    return status;
}

std::string HeroStatus::protectCountText()
{
    return numberText(HeroScreen::pick("%d 개 ", "%d ea"), UserData::getInstance()->m_nABPotion);
}

std::string HeroStatus::priceText(int price, const char* bestText)
{
    if (price < 1)
        return bestText;
    // AddComma reverses what the text held before, so " G" ends up as "G ".
    std::string text = " G";
    AddComma(price, text);
    return text;
}

// Builders ---------------------------------------------------------------------------

void HeroStatus::createCoinCounter()
{
    const Size& window = m_screen.winSize();
    if (Sprite* box = Sprite::createWithSpriteFrameName("box_coin.png")) {
        box->setAnchorPoint(kAnchorLeftCentre);
        box->setScale(1.2f);
        box->setPosition(50, window.height - 40);
        m_screen.addChild(box, 4);
    }
    m_nCoinShown = m_nCoinTarget = shownGold();
    std::string coin;
    AddComma(m_nCoinShown, coin);
    m_pCoinLabel = m_screen.addLabel(coin, 28, kAnchorRightCentre, {296, window.height - 40}, 5);
}

void HeroStatus::createSelectedPanel()
{
    m_pSelectedImage = Sprite::create("Images/items/equipnone.png");
    if (m_pSelectedImage) {
        m_pSelectedImage->setPosition(kSelectedPiece);
        m_pSelectedImage->setScale(1.65f);
        m_screen.addChild(m_pSelectedImage, 2, kTagSelectedImage);
    }
    m_pSelectedMark = Sprite::create("Images/items/equipnone.png");
    if (m_pSelectedMark) {
        m_pSelectedMark->setPosition(148, 491);
        m_screen.addChild(m_pSelectedMark, 3);
    }
    m_pSelectedBonus =
        m_screen.addLabel(" ", 18, kAnchorBottomRight, {252, 401}, 3, kTagSelectedBonus, kBonusColor);
    HeroScreen::applyBonusOutline(m_pSelectedBonus);
    m_pSelectedName = m_screen.addLabel(HeroScreen::pick("아이템을 선택해주세요.", "Please choose Item"), 16,
                                        Vec2::ANCHOR_MIDDLE, {203, 376}, 2, kTagSelectedName);
}

Sprite* HeroStatus::createSlotPicture(int icon)
{
    if (icon < 0)
        return Sprite::createWithSpriteFrameName("icon_lock.png");
    char file[48];
    std::snprintf(file, sizeof file, "Images/items/equip%d.png", icon);
    return Sprite::create(file);
}

Vec2 HeroStatus::slotPosition(int kind)
{
    return {471.0f + 140 * (kind % 5), 487.0f - 200 * (kind / 5)};
}

void HeroStatus::createSlot(int kind)
{
    const _ItemInfo& item = UserData::getInstance()->m_Items[kind];
    const int row = kind / 5;
    const Vec2 at = slotPosition(kind);
    m_nSlotIcon[kind] = item.icon;
    m_pSlotImage[kind] = createSlotPicture(item.icon);
    if (m_pSlotImage[kind]) {
        m_pSlotImage[kind]->setPosition(at);
        m_pSlotImage[kind]->setScale(1.65f);
        m_screen.addChild(m_pSlotImage[kind], 2, kTagFirstSlotImage + kind);
    }
    m_pSlotName[kind] = m_screen.addLabel(HeroScreen::isKorean() ? item.namekr : item.name, 16,
                                          kAnchorTopCentre, {at.x, 422.0f - 200 * row}, 3, kTagSlotName,
                                          Elements::color(item.attribute).value_or(Color3B::WHITE), {130, 50},
                                          TextHAlignment::Center);
    m_pSlotBonus[kind] = m_screen.addLabel(" ", 18, kAnchorBottomRight, {at.x + 52, 432.0f - 200 * row}, 3,
                                           kTagSlotBonus, kBonusColor);
    HeroScreen::applyBonusOutline(m_pSlotBonus[kind]);
}

void HeroStatus::createProtectCount()
{
    if (Sprite* icon = Sprite::createWithSpriteFrameName("icon_antibreak.png")) {
        icon->setPosition(88, 321);
        m_screen.addChild(icon, 3, kTagProtectIcon);
    }
    const bool korean = HeroScreen::isKorean();
    m_screen.addLabel(korean ? "장비보호권 " : "EquipProtecter", korean ? 18 : 16, kAnchorBottomCentre,
                      {191, 325}, 1, kTagProtectCaption);
    m_pProtectCount =
        m_screen.addLabel(protectCountText(), 20, kAnchorTopCentre, {191, 323}, 1, kTagProtectCount);
}

void HeroStatus::createPriceLabels()
{
    const bool korean = HeroScreen::isKorean();
    m_pUpgradeCaption = m_screen.addLabel(korean ? "강화비용 : " : "Upgrade : ", 22, kAnchorRightCentre,
                                          {198, 276}, 1, kTagPriceCaption);
    m_pUpgradeCost = m_screen.addLabel("0G", 24, kAnchorLeftCentre, {208, 276}, 1, kTagPriceValue);
    m_pEnchantCaption = m_screen.addLabel(korean ? "인챈트비용 : " : "Enchant : ", 22, kAnchorRightCentre,
                                          {198, 246}, 1, kTagPriceCaption);
    m_pEnchantCost = m_screen.addLabel("0G", 24, kAnchorLeftCentre, {208, 246}, 1, kTagPriceValue);
}

void HeroStatus::createStatusBlock()
{
    UserData* user = UserData::getInstance();
    m_screen.addLabel("My Status", 28, Vec2::ANCHOR_MIDDLE, {198, 211}, kStatusZOrder, Node::kInvalidTag,
                      {200, 200, 255});
    for (int row = 0; row < 4; ++row) {
        const StatusRow& entry = kStatusRows[row];
        m_screen.addLabel(entry.caption, 24, kAnchorRightCentre, {kCaptionX, entry.y}, kStatusZOrder);
        m_pStatValue[row] = m_screen.addLabel(numberText("%d", user->*entry.base), 24, kAnchorLeftCentre,
                                              {kValueX, entry.y}, kStatusZOrder);
        const float valueWidth = m_pStatValue[row] ? m_pStatValue[row]->getContentSize().width : 0;
        m_pStatBonus[row] = m_screen.addLabel(bonusText(user->*entry.added), 22, kAnchorLeftCentre,
                                              {valueWidth + kBonusGap, entry.y}, kStatusZOrder,
                                              Node::kInvalidTag, kBonusColor);
    }
}

void HeroStatus::createElementLabel()
{
    m_pElementLabel = m_screen.addLabel("", 24, kAnchorLeftCentre, {398, m_screen.winSize().height - 150}, 3);
    showElement();
}

void HeroStatus::showGrade(int grade)
{
    if (grade == m_nShownGrade)
        return;
    m_nShownGrade = grade;
    setText(m_pElementLabel,
            Elements::labelText(UserData::getInstance()->m_nCacheAttr, HeroScreen::isKorean()));
}

void HeroStatus::updateHeroStat()
{
    UserData* user = UserData::getInstance();
    setText(m_pProtectCount, protectCountText());
    for (int row = 0; row < 4; ++row) {
        const StatusRow& entry = kStatusRows[row];
        setText(m_pStatValue[row], numberText("%d", user->*entry.base));
        setText(m_pStatBonus[row], bonusText(user->*entry.added));
        if (m_pStatValue[row] && m_pStatBonus[row])
            m_pStatBonus[row]->setPosition(m_pStatValue[row]->getContentSize().width + kBonusGap,
                                           m_pStatValue[row]->getPositionY());
    }
    showGrade(user->m_nCacheGrade);
    for (int slot = 0; slot < UserData::kItemCount; ++slot)
        refreshSlot(slot);
    if (m_nSelectedEquip >= 0 && m_nSelectedEquip < UserData::kItemCount)
        showSelectedPiece();
    showElement();
}

void HeroStatus::refreshSlot(int slot)
{
    const _ItemInfo& item = UserData::getInstance()->m_Items[slot];
    if (item.icon != m_nSlotIcon[slot]) {
        m_nSlotIcon[slot] = item.icon;
        char file[48];
        std::snprintf(file, sizeof file, "Images/items/equip%d.png", item.icon);
        Texture2D* picture = m_pSlotImage[slot] ? TextureCache::getInstance().addImage(file) : nullptr;
        if (picture) {
            m_pSlotImage[slot]->setTexture(picture);
            m_pSlotImage[slot]->setTextureRect(Rect(Vec2::ZERO, picture->getContentSize()));
            m_pSlotImage[slot]->setSourceName(file);
        }
    }
    if (Label* name = m_pSlotName[slot]) {
        const bool korean = HeroScreen::isKorean();
        name->setString((korean ? item.namekr : item.name) + Elements::nameSuffix(item.attribute, korean));
        // An unknown element keeps the name's colour.
        if (auto color = Elements::color(item.attribute))
            name->setColor(*color);
    }
    setText(m_pSlotBonus[slot], addedStatsText(item));
}

void HeroStatus::showSelectedPiece()
{
    const int kind = m_nSelectedEquip;
    if (kind < 0 || kind >= kSlots)
        return;
    const _ItemInfo& item = UserData::getInstance()->m_Items[kind];
    if (m_pSelectedImage && m_pSlotImage[kind]) {
        const Sprite* picture = m_pSlotImage[kind];
        m_pSelectedImage->setTexture(picture->getTexture());
        m_pSelectedImage->setTextureRect(picture->getTextureRect(), picture->isTextureRectRotated());
        m_pSelectedImage->setSourceName(picture->getSourceName());
    }
    if (m_pSelectedName && m_pSlotName[kind]) {
        m_pSelectedName->setString(m_pSlotName[kind]->getString());
        m_pSelectedName->setColor(m_pSlotName[kind]->getColor());
    }
    setText(m_pSelectedBonus, addedStatsText(item));
    setText(m_pUpgradeCost, priceText(item.price_enforce, HeroScreen::pick("최고 등급 ", "Best Class")));
    setText(m_pEnchantCost, priceText(item.price_enchant, HeroScreen::pick("최고 능력치 ", "Best Stat")));
}

void HeroStatus::showElement()
{
    if (!m_pElementLabel)
        return;
    const int element = UserData::getInstance()->m_nCacheAttr;
    m_pElementLabel->setString(Elements::labelText(element, HeroScreen::isKorean()));
    m_pElementLabel->setColor(Elements::color(element).value_or(Color3B::WHITE));
}

// Gold counter -----------------------------------------------------------------------

void HeroStatus::updateCoin(int coin)
{
    m_nCoinTarget = coin < 0 ? shownGold() : coin;
}

void HeroStatus::runCoinCounter()
{
    if (m_nCoinShown == m_nCoinTarget)
        return;
    const int64_t distance = std::llabs(static_cast<int64_t>(m_nCoinTarget) - m_nCoinShown);
    CoinStep range = kSmallestCoinStep;
    for (const CoinStep& step : kCoinSteps) {
        if (distance > step.above) {
            range = step;
            break;
        }
    }
    const int64_t step = std::min<int64_t>(RandomInt(range.min, range.max), distance);
    m_nCoinShown += static_cast<int32_t>(m_nCoinTarget > m_nCoinShown ? step : -step);
    if (m_pCoinLabel) {
        std::string text;
        AddComma(m_nCoinShown, text);
        m_pCoinLabel->setString(text);
    }
}

void HeroStatus::OnUserDataChangedCallback(Node*)
{
    updateHeroStat();
}

void HeroStatus::OnUserDataChangedCallbackWithCoin(Node*)
{
    updateHeroStat();
    updateCoin(-1);
}
