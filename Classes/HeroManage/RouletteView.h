#pragma once

#include <cstdint>
#include <string>

#include "PopupCallback.h"

#include "engine/platform/HttpClient.h"
#include "engine/scene/Label.h"
#include "engine/scene/Layer.h"
#include "engine/scene/Sprite.h"

struct ServerReply;

// The lucky-pocket wheel: the player spends a pocket on a spin, or buys packs
// of pockets with gold. The game server decides every prize; the view spins
// the wheel to the sector the server chose and the blacksmith announces it.
// It reports record changes through the changed handler and its end through
// the close handler, and never removes itself.
class RouletteView : public engine::LayerColor
{
public:
    static constexpr int kSpinTag = 10; // packs 1–4 are kSpinTag + pack
    static constexpr int kCloseTag = 105;
    static constexpr int kCounterTag = 990;
    static constexpr int kQuestDialogTag = 43142;
    static constexpr int kQuestDialogZOrder = 19;
    static constexpr int kMessageBoxTag = 43123;
    static constexpr int kMessageBoxZOrder = 20;
    static constexpr int kSectors = 10;

    // A pack of pockets: 1 to 4.
    struct Pack
    {
        int pockets;
        int price; // gold
    };
    static const Pack kPacks[5]; // index 0 is the spin, which buys nothing

    // The last spin's prizes.
    struct SpinResult
    {
        int rresult = 9;
        int64_t gold = 0;
        int pockets = 0;     // "gticket"
        int protections = 0; // "gabpotion"
        int tickets = 0;     // battle tickets, "glife"
    };

    static RouletteView* create();
    template <class T> void SetCloseCallback(T* target, void (T::*selector)(engine::Node*))
    {
        m_closeCallback.set(target, selector);
    }
    template <class T> void SetChangedCallback(T* target, void (T::*selector)(engine::Node*))
    {
        m_changedCallback.set(target, selector);
    }
    // Tells the owner that the player record changed.
    void UpdateUserData();

    // The sector a result code lands on, and the wheel's base angle for a sector.
    static int sectorFor(int rresult);
    static float baseAngle(int sector) { return 36.0f * sector - 18 + (sector == 0 ? 360 : 0); }

    void onEnter() override;
    void onExit() override;
    void keyBackClicked() override;
    bool onTouchBegan(engine::Touch* touch) override;
    const char* typeName() const override { return "RouletteView"; }

    void MenuCallback(engine::Ref* sender);
    void startRoulette();
    void RequestRoulette();
    void OnRouletteCompleted(engine::HttpClient* client, engine::HttpResponse* response);
    void startEffect_result();
    void endEffect_result(engine::Node* node);

    void askTicketBuy(int pack);
    void OnBuyOkButton(engine::Node* node);
    void OnBuyCancelButton(engine::Node* node);
    void RequestTicketBuy();
    void OnTicketCompleted(engine::HttpClient* client, engine::HttpResponse* response);

    // The blacksmith's line for a refused or failed request (codes 960–962, anything else).
    void showErrorDialog(int code);
    void OnQuestDialogBoxOkButton(engine::Node* node);

    bool isBusy() const { return m_bBusy; }
    const SpinResult& lastResult() const { return m_result; }
    engine::Sprite* getBoard() const { return m_pBoard; }

private:
    RouletteView();
    void buildLayout();
    void showCounter(int count);
    // The NPC box: the blacksmith (portrait 1, on the left) with `speaker`, or the short box.
    void openQuestDialog(engine::Node* dialog);
    void openBlacksmithDialog(const char* speaker, const std::string& text);
    // The code the error dialog shows: the reply's integer "result", else 0.
    static int replyCode(const ServerReply& reply);

    PopupCallback m_closeCallback;
    PopupCallback m_changedCallback;
    bool m_bBusy = false;
    engine::Sprite* m_pBoard = nullptr;
    engine::Label* m_pCounter = nullptr;
    int m_nPack = 0;
    int m_nTicketShown = -1;
    SpinResult m_result;
};
