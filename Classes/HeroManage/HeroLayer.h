#pragma once

#include "BattleStage.h"
#include "HeroBattle.h"
#include "HeroDialogs.h"
#include "HeroForge.h"
#include "HeroMultiplay.h"
#include "HeroScreen.h"
#include "HeroSideMenu.h"
#include "HeroStatus.h"

#include "engine/base/RefPtr.h"
#include "engine/scene/Menu.h"
#include "engine/scene/Sprite.h"

// The main screen: the hero's ten equipment slots, the selected piece with
// its prices, the status panel, the gold counter and every button that leads
// to the rest of the game. It lives from loading until the game ends; popups,
// dialogs, the battle and the multiplayer game are drawn inside or on top of it.
//
// The screen itself builds the layout and its menu, dispatches the buttons,
// runs the frame's steps in their order and takes the touches and the back
// key; every concern is a part it owns, with its own state: HeroStatus (the
// hero's panel and the gold counter), HeroDialogs (dialogs and the start-up
// chain), HeroSideMenu (side buttons, rank text, ad rewards), HeroForge
// (upgrade, enchant, purchase and their effects), BattleStage (what the
// dungeon battle and the multiplayer game both draw on), HeroBattle and
// HeroMultiplay. Each part is given the screen as HeroScreen and the parts it
// uses, never the screen's own class; what a part leaves to another it does not
// know is a callback the screen sets.
class HeroLayer : public HeroScreen
{
public:
    static HeroLayer* create();
    ~HeroLayer() override;

    void onEnter() override;
    void onExit() override;
    void InitBackground();
    void CreateStatBar();
    void CreateHeroMenu();

    // Every button of the main menu calls this; the sender's tag says which.
    void MenuCallback(engine::Ref* sender);
    // The per-frame handler.
    void update(float dt) override;
    bool onTouchBegan(engine::Touch* touch) override;
    void onTouchEnded(engine::Touch* touch) override;
    void keyBackClicked() override;

    const char* typeName() const override { return "HeroLayer"; }

    // The names the game's callers use, handed to the part that does the work:
    // the panel's refresh and gold counter, the popups' "changed" callbacks, and
    // the host's room callbacks.
    void updateHeroStat();
    void updateCoin(int coin);
    void OnUserDataChangedCallback(engine::Node* node);
    void OnUserDataChangedCallbackWithCoin(engine::Node* node);
    void reserveOpenMultiplayMode(int count);
    void reserveCloseMultiplayMode();
    void openMultiplayFailed();
    // Whether a room-left report answers an earlier wait's leave while a new wait is under way (the
    // report is then let go); counts the answer either way.
    bool isAnswerToRoomWaitLeave();

    // The parts of the screen, each with its own state.
    HeroStatus& status() { return *m_status; }
    HeroDialogs& dialogs() { return *m_dialogs; }
    HeroSideMenu& sideMenu() { return *m_sideMenu; }
    HeroForge& forge() { return *m_forge; }
    BattleStage& stage() { return *m_stage; }
    HeroBattle& battle() { return *m_battle; }
    HeroMultiplay& multiplay() { return *m_multiplay; }

    engine::RefPtr<engine::Sprite> m_pBackground; // also kept by the screen itself

private:
    HeroLayer();

    engine::MenuItemSprite* frameButton(const char* normalFrame, const char* pressedFrame);
    void createMenuButtons();
    void createSelectedPanel();
    void createEquipmentGrid();
    void createProtectionBlock();

    engine::RefPtr<HeroStatus> m_status;
    engine::RefPtr<HeroDialogs> m_dialogs;
    engine::RefPtr<HeroSideMenu> m_sideMenu;
    engine::RefPtr<HeroForge> m_forge;
    engine::RefPtr<BattleStage> m_stage;
    engine::RefPtr<HeroBattle> m_battle;
    engine::RefPtr<HeroMultiplay> m_multiplay;
};

// The live main screen, or null: host callbacks reach the screen through it.
extern HeroLayer* g_pHeroLayer;
