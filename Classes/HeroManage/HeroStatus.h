#pragma once

#include <cstdint>
#include <string>

#include "HeroScreen.h"

#include "engine/base/Ref.h"
#include "engine/scene/Label.h"
#include "engine/scene/Sprite.h"

// The hero's panel on the main screen, refreshed from the player record: the
// ten slots' pictures, names and added stats, the selected piece with its
// prices, the "My Status" block, the hero's element, the count of protection
// tickets, and the gold counter, which rolls towards its target frame by frame.
class HeroStatus : public engine::Ref
{
public:
    static constexpr int kSlots = 10;

    static HeroStatus* create(HeroScreen& screen);

    // The builders, in the order the screen's layout calls them.
    void createCoinCounter();
    void createSelectedPanel();
    void createSlot(int kind);
    void createProtectCount();
    void createPriceLabels();
    void createStatusBlock();
    void createElementLabel();

    // Refreshes every label and slot picture from the player record.
    void updateHeroStat();
    void showGrade(int grade);
    // The selected slot's picture, name, added stats and prices in the panel.
    void showSelectedPiece();
    // Where the slot of `kind` sits on the screen.
    static engine::Vec2 slotPosition(int kind);

    // Rolls the gold counter towards `coin`, or towards the player's gold when negative.
    void updateCoin(int coin);
    // The frame's step of the counter: one step towards the target.
    void runCoinCounter();

    // The popups' "changed" handlers.
    void OnUserDataChangedCallback(engine::Node* node);
    void OnUserDataChangedCallbackWithCoin(engine::Node* node);

    engine::Sprite* m_pSelectedImage = nullptr;
    engine::Sprite* m_pSelectedMark = nullptr;
    engine::Label* m_pSelectedBonus = nullptr;
    engine::Sprite* m_pSlotImage[kSlots] = {};
    int32_t m_nSlotIcon[kSlots] = {};
    int32_t m_nShownGrade = 0;
    engine::Label* m_pCoinLabel = nullptr;
    engine::Label* m_pSelectedName = nullptr;
    engine::Label* m_pSlotName[kSlots] = {};
    engine::Label* m_pSlotBonus[kSlots] = {};
    engine::Label* m_pUpgradeCaption = nullptr;
    engine::Label* m_pUpgradeCost = nullptr;
    engine::Label* m_pEnchantCaption = nullptr;
    engine::Label* m_pEnchantCost = nullptr;
    // Status block rows: ATK, DEF, AUTO, LUK.
    engine::Label* m_pStatValue[4] = {};
    engine::Label* m_pStatBonus[4] = {};
    engine::Label* m_pProtectCount = nullptr;
    engine::Label* m_pElementLabel = nullptr;

    // The piece the panel shows: kind 0–9; any negative value means none (−1,
    // or −100 while the tutorial runs).
    int32_t m_nSelectedEquip = -1;
    int32_t m_nCoinShown = 0;
    int32_t m_nCoinTarget = 0;

private:
    explicit HeroStatus(HeroScreen& screen) : m_screen(screen) {}

    static std::string protectCountText();
    // «1,234G », or `bestText` for a price below 1.
    static std::string priceText(int price, const char* bestText);
    // The picture of an equipment icon: its image file, or the lock frame for a negative icon.
    static engine::Sprite* createSlotPicture(int icon);
    void refreshSlot(int slot);
    void showElement();

    HeroScreen& m_screen;
};
