// The status panel: the slots' names and bonuses, the selected piece, the
// "My Status" block and the hero's element, refreshed from the player record.

#include "HeroLayer.h"

#include <cstdio>

#include "Elements.h"
#include "UserData.h"

#include "engine/render/TextureCache.h"

using namespace engine;

namespace {

constexpr int kStatusZOrder = 1;
// Captions end at this x and values start at 208, so the gap of 10 points stays the same whatever
// the lengths of the texts.
constexpr float kCaptionX = 198;
constexpr float kValueX = 208;
// A bonus starts this far right of the layer's origin plus its value's width,
// that is 5 points after the value's text.
constexpr float kBonusGap = 213;

// The status rows, top to bottom.
struct StatusRow
{
    const char* caption;
    float y;
    // Pointers to members let one loop read a different pair of record fields for each row.
    int32_t UserData::*base;
    int32_t UserData::*added;
};
// The position in this table is also the index into m_pStatValue and m_pStatBonus, and the loops
// over the rows stop at a literal 4, so a new row needs changes in those places too.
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

// The buffer holds 31 bytes and the terminator. snprintf cuts anything longer, so the formats must
// stay short.
std::string numberText(const char* format, int value)
{
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// A positive bonus gets its plus from the format, while a negative one brings its own minus: 5
// gives (+5) and -3 gives (-3). Zero gives a single space.
std::string bonusText(int bonus)
{
    if (bonus > 0)
        return numberText("(+%d)", bonus);
    if (bonus < 0)
        return numberText("(%d)", bonus);
    return " ";
}

// An item with atkAdded 5, defAdded 0 and lukAdded 2 gives "ATK +5" and "LUK +2" on two lines. An
// item with no positive stat gives an empty text, which clears the label.
std::string addedStatsText(const _ItemInfo& item)
{
    std::string text;
    for (const AddedStat& stat : kAddedStats) {
        if (item.*stat.value <= 0)
            continue;
        // The break goes before each entry except the first, so there is no blank line at either
        // end.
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

} // namespace

std::string HeroLayer::protectCountText()
{
    return numberText(pick("%d 개 ", "%d ea"), UserData::getInstance()->m_nABPotion);
}

void HeroLayer::createStatusBlock()
{
    UserData* user = UserData::getInstance();
    addLabel("My Status", 28, Vec2::ANCHOR_MIDDLE, {198, 211}, kStatusZOrder, Node::kInvalidTag,
             {200, 200, 255});
    for (int row = 0; row < 4; ++row) {
        const StatusRow& entry = kStatusRows[row];
        addLabel(entry.caption, 24, kAnchorRightCentre, {kCaptionX, entry.y}, kStatusZOrder);
        m_pStatValue[row] = addLabel(numberText("%d", user->*entry.base), 24, kAnchorLeftCentre,
                                     {kValueX, entry.y}, kStatusZOrder);
        // The bonus is placed by the measured width of the value: 40 points puts it at x 253. A
        // value label that could not be created counts as width 0.
        const float valueWidth = m_pStatValue[row] ? m_pStatValue[row]->getContentSize().width : 0;
        m_pStatBonus[row] =
            addLabel(bonusText(user->*entry.added), 22, kAnchorLeftCentre, {valueWidth + kBonusGap, entry.y},
                     kStatusZOrder, Node::kInvalidTag, kBonusColor);
    }
}

void HeroLayer::createElementAndRankLabels()
{
    m_pElementLabel = addLabel("", 24, kAnchorLeftCentre, {398, m_winSize.height - 150}, 3);
    // Has to follow the assignment above, because showElement writes through m_pElementLabel and
    // returns early when it is null.
    showElement();
    // Starts blank and is filled by onUpdateGoogleRank. Its right edge is fixed 180 points from
    // the window's right side, so longer texts grow to the left.
    m_pRankLabel = addLabel("", 24, kAnchorRightCentre, {m_winSize.width - 180, m_winSize.height - 150}, 3);
}

// A change of grade rewrites the element label from m_nCacheAttr. The grade itself is only
// remembered, so that a repeated value is skipped.
void HeroLayer::showGrade(int grade)
{
    if (grade == m_nShownGrade)
        return;
    m_nShownGrade = grade;
    setText(m_pElementLabel, Elements::labelText(UserData::getInstance()->m_nCacheAttr, isKorean()));
}

void HeroLayer::updateHeroStat()
{
    UserData* user = UserData::getInstance();
    setText(m_pProtectCount, protectCountText());
    for (int row = 0; row < 4; ++row) {
        const StatusRow& entry = kStatusRows[row];
        setText(m_pStatValue[row], numberText("%d", user->*entry.base));
        setText(m_pStatBonus[row], bonusText(user->*entry.added));
        // The value's text was just replaced and its width may have changed, as from 99 to 100, so
        // the bonus is moved to keep its distance.
        if (m_pStatValue[row] && m_pStatBonus[row])
            m_pStatBonus[row]->setPosition(m_pStatValue[row]->getContentSize().width + kBonusGap,
                                           m_pStatValue[row]->getPositionY());
    }
    showGrade(user->m_nCacheGrade);
    for (int slot = 0; slot < UserData::kItemCount; ++slot)
        refreshSlot(slot);
    // Has to follow the slot loop: showSelectedPiece copies picture, name and colour from the
    // slot's own nodes and would otherwise show the old ones. An index outside the slots means
    // there is no piece to show.
    if (m_nSelectedEquip >= 0 && m_nSelectedEquip < UserData::kItemCount)
        showSelectedPiece();
    showElement();
}

void HeroLayer::refreshSlot(int slot)
{
    const _ItemInfo& item = UserData::getInstance()->m_Items[slot];
    // The picture is looked up again only when the icon number changes. Icon 7 leads to
    // Images/items/equip7.png.
    if (item.icon != m_nSlotIcon[slot]) {
        m_nSlotIcon[slot] = item.icon;
        char file[48];
        std::snprintf(file, sizeof file, "Images/items/equip%d.png", item.icon);
        Texture2D* picture = m_pSlotImage[slot] ? TextureCache::getInstance().addImage(file) : nullptr;
        if (picture) {
            m_pSlotImage[slot]->setTexture(picture);
            // The new picture may differ in size from the old one, so the visible rectangle is
            // reset to cover all of it.
            m_pSlotImage[slot]->setTextureRect(Rect(Vec2::ZERO, picture->getContentSize()));
            m_pSlotImage[slot]->setSourceName(file);
        }
    }
    if (Label* name = m_pSlotName[slot]) {
        const bool korean = isKorean();
        name->setString((korean ? item.namekr : item.name) + Elements::nameSuffix(item.attribute, korean));
        // An unknown element keeps the name's colour.
        if (auto color = Elements::color(item.attribute))
            name->setColor(*color);
    }
    setText(m_pSlotBonus[slot], addedStatsText(item));
}

// Needs m_nSelectedEquip to be a valid slot, as updateHeroStat checks first, because it indexes
// m_Items and the slot arrays unchecked.
void HeroLayer::showSelectedPiece()
{
    const int kind = m_nSelectedEquip;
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
    setText(m_pUpgradeCost, priceText(item.price_enforce, pick("최고 등급 ", "Best Class")));
    setText(m_pEnchantCost, priceText(item.price_enchant, pick("최고 능력치 ", "Best Stat")));
}

void HeroLayer::showElement()
{
    if (!m_pElementLabel)
        return;
    const int element = UserData::getInstance()->m_nCacheAttr;
    m_pElementLabel->setString(Elements::labelText(element, isKorean()));
    // An unknown element falls back to white here, whereas refreshSlot leaves the slot name's
    // colour as it was.
    m_pElementLabel->setColor(Elements::color(element).value_or(Color3B::WHITE));
}
