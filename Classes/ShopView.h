#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "BaseLayer.h"

#include "engine/action/Action.h"
#include "engine/base/RefPtr.h"
#include "engine/platform/HttpClient.h"

// The coin shop: four gold packs from the record's offers, bought through the
// host's store and credited by the game server's charge endpoint for the
// build's store. It reports record changes through its changed callback and
// asks to be closed through its close callback; its owner removes it.
//
// Buying: a tap on a pack → the host's purchase (request pending, overlay)
// → the host's answer on its own thread → 0.5 s later the charge request →
// one message box → confirmed → idle. The shop can be closed only while idle.
class ShopView : public BaseLayer
{
public:
    static constexpr int kCloseTag = 100;
    static constexpr int kBuyMenuTag = 80;
    static constexpr int kFirstBuyTag = 210;
    static constexpr int kPackCount = 4;
    // The starter package, sold once: its end closes the shop.
    static constexpr int kStarterPrice = 19000;
    // Beyond this much gold the shop sells no more.
    static constexpr int64_t kMaxCoinToBuy = 999999999;
    static constexpr float kChargeDelay = 0.5f;
    static constexpr float kMessageDelay = 0.3f;

    static ShopView* create();
    ~ShopView() override;

    // Either replaces the earlier callback; a null target or selector stores
    // none. Each receives the shop as its node.
    template <class T> void SetCloseCallback(T* target, void (T::*selector)(engine::Node*))
    {
        m_pCloseCallback = target && selector ? engine::CallFuncN::create(target, selector) : nullptr;
    }
    template <class T> void SetChangedCallback(T* target, void (T::*selector)(engine::Node*))
    {
        m_pChangedCallback = target && selector ? engine::CallFuncN::create(target, selector) : nullptr;
    }
    // Runs the changed callback.
    void UpdateUserData();

    void onEnter() override;
    void onExit() override;
    void keyBackClicked() override;
    // The shop is modal: nothing below it takes a touch.
    bool onTouchBegan(engine::Touch* touch) override;
    void ButtonCallback(engine::Ref* sender);

    // What the purchase callables reach: the shop while it is on stage, then
    // nothing (`shop` is read and written on the engine thread only), and the
    // price of the pack being bought, which the host's thread reads.
    struct PurchaseLink
    {
        ShopView* shop = nullptr;
        std::atomic<int> price{0};
    };

    // The host's answers, on the host's thread, through the purchase callables
    // this shop filled. They copy what they are given (a receipt is kept in
    // `folder` at once) and hand the work to the engine thread, where it
    // reaches the linked shop; a receipt that arrives after the shop has gone
    // is charged all the same, and a failure then is only logged.
    static void onPurchaseComplete(const std::shared_ptr<PurchaseLink>& link, const std::string& folder,
                                   int code, const char* receiptData, const char* receiptSignature);
    static void onPurchaseErrorComplete(const std::shared_ptr<PurchaseLink>& link, int code,
                                        const char* message);

    // Engine thread: keeps the host's answer and sends it 0.5 s later.
    void reserveChargeCoin(int code, std::string receiptData, std::string receiptSignature,
                           std::string keptReceipt);
    // Engine thread: the failure table (799 cancelled, 798 silent, others a message).
    void failPurchase(int code);
    void scheduledChargeCoin(float dt);
    void RequestChargeCoin();
    void OnChargeCompleted(engine::HttpClient* client, engine::HttpResponse* response);

    // A message box with an OK button; its OK ends the purchase.
    void MessageBox(const char* text);
    void OnMessageBoxOkButton(engine::Node* node);
    // The message shown 0.3 s later, which also ends the purchase.
    void reserveMessageBox(std::string text);
    void scheduledMessageBox(float dt);

    const char* typeName() const override { return "ShopView"; }

    bool m_bRequestPending = false;
    int32_t m_nCount = 0;
    int32_t m_nPrice = 0;

private:
    ShopView();
    void createBackground();
    void createCloseButton();
    void createPackList();
    void addPackLabels(engine::Node* row, int slot);
    void bindPurchaseCallables();
    void buy(int index);
    void runCallback(engine::CallFuncN* callback);
    void closeShop();

    engine::Vec2 m_ptCenter;
    engine::RefPtr<engine::CallFuncN> m_pCloseCallback;
    engine::RefPtr<engine::CallFuncN> m_pChangedCallback;
    std::shared_ptr<PurchaseLink> m_pLink;
    std::string m_strMessage;
    int32_t m_nResultCode = 0;
    std::string m_strReceiptData;
    std::string m_strReceiptSignature;
    // The name under which the receipt waiting to be charged is kept.
    std::string m_strKeptReceipt;
};
