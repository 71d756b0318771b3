#pragma once

#include <cstdint>

#include "HeroDialogs.h"
#include "HeroScreen.h"
#include "HeroSideMenu.h"
#include "HeroStatus.h"

#include "engine/base/Ref.h"
#include "engine/platform/HttpClient.h"
#include "engine/scene/Menu.h"

// The forge of the main screen: choosing a slot (or being offered the piece
// when it is not owned), the protection checkbox, the upgrade, enchant and
// purchase requests and the replies the server decides, and what the player
// sees and hears of an outcome (the blacksmith's hammer, the caption, the
// vibration and the line). Touch stays blocked from the button until the
// outcome has been shown.
class HeroForge : public engine::Ref
{
public:
    using Selector = void (HeroForge::*)(engine::Node*);

    static HeroForge* create(HeroScreen& screen, HeroStatus& status, HeroDialogs& dialogs,
                             HeroSideMenu& sideMenu);

    // Entering the stage: nothing offered, the checkbox unticked.
    void reset();

    // The main menu's buttons: a slot (tag kind + 1), and upgrade or enchant
    // (false for any other tag).
    void selectSlot(int kind);
    bool runForgeButton(int tag);
    // The protection checkbox flipped itself: its new state is taken, unless
    // there is no ticket to tick it with. While a request is pending the
    // flip is undone instead.
    void onProtectToggled();
    void undoProtectToggle();

    // Each sends nothing while a request is pending.
    void RequestUpgrade(int kind);
    void RequestEnchant(int kind);
    void RequestBuyEquip(int kind);
    // The purchase prompt's answers: yes buys m_nBuyEquipType, no does nothing.
    void OnBuyWeaponOkButton(engine::Node* node);
    void OnBuyWeaponNoButton(engine::Node* node);
    void OnUpgradeCompleted(engine::HttpClient* client, engine::HttpResponse* response);
    void OnEnchantCompleted(engine::HttpClient* client, engine::HttpResponse* response);
    void OnBuyEquipCompleted(engine::HttpClient* client, engine::HttpResponse* response);

    // The effects: the hammer, ending in endEffect_enf or endEffect_enc, which show the outcome.
    void playEffect_enforce();
    void playEffect_enchant();
    void playEffect_success1();
    void playEffect_success2();
    void playEffect_failure1();
    void playEffect_failure2();
    // Gives touches back unless they were blocked again since the outcome was
    // shown, then removes the effect's node when given.
    void endEffect_toff(engine::Node* node);
    // Removes the caption; outside the paid edition, a small chance of an interstitial.
    void endEffect_ads(engine::Node* node);
    void endEffect_enf(engine::Node* node);
    void endEffect_enc(engine::Node* node);
    // A strong enchant or purchase result's dialog closed: maybe a full-screen advertisement.
    void showStrongResultAd();

    bool m_bUseProtect = false;
    engine::MenuItemToggle* m_pProtectToggle = nullptr; // in the main menu, tag 21
    int32_t m_nBuyEquipType = -1;                       // the kind the last prompt offered; −1 none
    int32_t m_nLastUpgradeResult = 0;
    int32_t m_nLastResult = -1; // of the last enchant or purchase
    int32_t m_nEnchantValue = 0;

private:
    HeroForge(HeroScreen& screen, HeroStatus& status, HeroDialogs& dialogs, HeroSideMenu& sideMenu)
        : m_screen(screen), m_status(status), m_dialogs(dialogs), m_sideMenu(sideMenu)
    {
    }

    void offerPurchase(int kind);
    // A refused request: the click, a fresh panel, touches back, the blacksmith's reason.
    void showRefusal(const char* touchPlace, const char* text);
    void playHammer(Selector end);
    void showCaption(const char* korean, const char* english, Selector end);

    HeroScreen& m_screen;
    HeroStatus& m_status;
    HeroDialogs& m_dialogs;
    HeroSideMenu& m_sideMenu;
};
