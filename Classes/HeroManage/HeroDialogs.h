#pragma once

#include <functional>
#include <type_traits>

#include "CutsceneView.h"
#include "HeroScreen.h"
#include "HeroStatus.h"
#include "QuestDialog.h"

#include "engine/base/Ref.h"

// The dialogs of the main screen: the openers, which block the main menu
// while their dialog or cutscene is shown, the closing handlers, which remove
// it and give touches back, the blacksmith's line for a failed request, and the
// start-up chain that greets the player (the tutorial, the mail notice, the
// server notice).
class HeroDialogs : public engine::Ref
{
public:
    // A handler of `T` (spelt so that a null selector does not take part in deducing T).
    template <class T> using Selector = std::type_identity_t<void (T::*)(engine::Node*)>;

    static HeroDialogs* create(HeroScreen& screen, HeroStatus& status);

    // Openers: each puts its dialog or view on top of the screen and blocks the
    // main menu; when the dialog cannot be created nothing is shown or blocked.
    void MessageDialogBox(const char* text);
    // True when the dialog is shown.
    bool QuestDialogBoxWithPos(const char* name, const char* text, int portrait, int side);
    // The answers are `target`'s; closing the dialog is this part's.
    template <class T>
    void QuestDialogBoxWithYesNo(const char* name, const char* text, int portrait, int side, T* target,
                                 Selector<T> yesSelector, Selector<T> noSelector)
    {
        if (QuestDialog* dialog =
                QuestDialog::create(kDialogFontSize, name, text, portrait, side, target, yesSelector,
                                    noSelector, this, &HeroDialogs::OnQuestDialogBoxOkButton))
            addCentredDialog(dialog, "QuestDialogBoxWithYesNo", DialogLayer::kQuestZOrder,
                             DialogLayer::kQuestTag);
    }
    // What startCutscene answers, or -1 when the view cannot be created. The
    // second form closes through `target`'s handler.
    int CutsceneBox(int script);
    template <class T> int CutsceneBox(int script, T* target, Selector<T> closeSelector)
    {
        return openCutscene(script, target, closeSelector, &HeroStatus::OnUserDataChangedCallbackWithCoin,
                            "CutsceneBox");
    }
    void showTutorial();
    // Blocks touch for `place`, then adds `dialog` centred at the dialog z-order and tag.
    void addCentredDialog(engine::Node* dialog, const char* place, int zOrder, int tag);

    // Closing handlers: each receives the dialog or view it closes.
    void OnMessageDialogBoxOkButton(engine::Node* node);
    void OnQuestDialogBoxOkButton(engine::Node* node);
    void OnTutoDialogBoxOkButton(engine::Node* node);
    void CloseCutsceneCallback(engine::Node* node);
    // The close handler of every popup the screen opens.
    void CloseCallback(engine::Node* node);

    // The blacksmith's line for a failed request: 0 upgrade, 1 battle,
    // 2 enchant, 3 purchase; any other kind only gives touches back.
    void showErrorDialog(int kind);
    // The start-up chain: the tutorial, else the mail notice, else the server
    // notice; one item per run, the mail notice's OK runs it again.
    void showAppInstallInfo();

    // What the chain and the handlers leave to other parts: the server notice
    // (the rankings popup's notice tab), and what follows a quest dialog closed
    // outside the chain (a strong result's interstitial).
    std::function<void()> m_openNotice;
    std::function<void()> m_questDialogClosed;

    bool m_bStartupDialog = false;
    bool m_bMailNoticePending = false;

private:
    // The quest openers leave the text size to the dialog (25).
    static constexpr int kDialogFontSize = -1;

    HeroDialogs(HeroScreen& screen, HeroStatus& status) : m_screen(screen), m_status(status) {}

    template <class T>
    int openCutscene(int script, T* target, Selector<T> closeSelector, Selector<HeroStatus> changedSelector,
                     const char* place)
    {
        CutsceneView* view = CutsceneView::create();
        if (!view)
            return -1;
        // Without a close handler the view could never leave the screen.
        if (closeSelector)
            view->SetCloseCallback(target, closeSelector);
        else
            view->SetCloseCallback(this, &HeroDialogs::CloseCutsceneCallback);
        view->SetChangedCallback(&m_status, changedSelector);
        return addCutscene(view, script, place);
    }
    int addCutscene(CutsceneView* view, int script, const char* place);

    HeroScreen& m_screen;
    HeroStatus& m_status;
};
