#pragma once

#include <string>

#include "DialogLayer.h"

namespace engine {
class Label;
class Menu;
class Sprite;
} // namespace engine

// A conversation box: an NPC or monster portrait beside the spoken text,
// closed by its next handler (the Next button, a tap anywhere, the back key)
// or answered with OK / Cancel, each of which is followed by the next handler.
class QuestDialog : public DialogLayer
{
public:
    static constexpr int kNextTag = 1;
    static constexpr int kOkTag = 2;
    static constexpr int kCancelTag = 3;
    // Portrait ids from here on are monsters (id − kMonsterIdBase).
    static constexpr int kMonsterIdBase = 100000;

    // Font size 25, portrait on the right.
    template <class T>
    static QuestDialog* create(const char* text, int portraitId, T* target, Selector<T> nextSelector)
    {
        QuestDialog* dialog = autoreleased(new QuestDialog());
        return dialog->InitWithTarget(text, portraitId, target, nextSelector) ? dialog : nullptr;
    }
    // The font size is not used: 25.
    template <class T>
    static QuestDialog* create(int fontSize, const char* text, int portraitId, T* target,
                               Selector<T> nextSelector)
    {
        QuestDialog* dialog = autoreleased(new QuestDialog());
        return dialog->InitWithTarget(fontSize, text, portraitId, target, nextSelector) ? dialog : nullptr;
    }
    // The font size is not used: 25. The name is not shown.
    template <class T>
    static QuestDialog* create(int fontSize, const char* name, const char* text, int portraitId, int side,
                               T* target, Selector<T> nextSelector)
    {
        QuestDialog* dialog = autoreleased(new QuestDialog());
        return dialog->InitWithTarget(fontSize, name, text, portraitId, side, target, nextSelector) ? dialog
                                                                                                    : nullptr;
    }
    // The font size is used when it is above 2, else 25. The name is not shown.
    template <class T>
    static QuestDialog* create(int fontSize, const char* name, const char* text, int portraitId, int side,
                               T* target, Selector<T> okSelector, Selector<T> cancelSelector,
                               Selector<T> nextSelector)
    {
        QuestDialog* dialog = autoreleased(new QuestDialog());
        return dialog->InitWithTarget(fontSize, name, text, portraitId, side, target, okSelector,
                                      cancelSelector, nextSelector)
                   ? dialog
                   : nullptr;
    }

    // The same with the next handler of another target: a prompt whose answers belong to one part of
    // a screen and whose closing belongs to another.
    template <class T, class U>
    static QuestDialog* create(int fontSize, const char* name, const char* text, int portraitId, int side,
                               T* target, Selector<T> okSelector, Selector<T> cancelSelector, U* nextTarget,
                               Selector<U> nextSelector)
    {
        QuestDialog* dialog = create(fontSize, name, text, portraitId, side, target, okSelector,
                                     cancelSelector, static_cast<Selector<T>>(nullptr));
        return dialog && bindHandler(dialog->m_pNextAction, nextTarget, nextSelector) ? dialog : nullptr;
    }

    template <class T>
    bool InitWithTarget(const char* text, int portraitId, T* target, Selector<T> nextSelector)
    {
        return InitWithTarget(kDefaultFontSize, nullptr, text, portraitId, 0, target, nextSelector);
    }
    template <class T>
    bool InitWithTarget(int, const char* text, int portraitId, T* target, Selector<T> nextSelector)
    {
        return InitWithTarget(text, portraitId, target, nextSelector);
    }
    template <class T>
    bool InitWithTarget(int, const char* name, const char* text, int portraitId, int side, T* target,
                        Selector<T> nextSelector)
    {
        return InitWithTarget(kDefaultFontSize, name, text, portraitId, side, target, nullptr, nullptr,
                              nextSelector);
    }
    template <class T>
    bool InitWithTarget(int fontSize, const char*, const char* text, int portraitId, int side, T* target,
                        Selector<T> okSelector, Selector<T> cancelSelector, Selector<T> nextSelector)
    {
        m_strText = text ? text : "";
        m_nFontSize = fontSize > kMinFontSize ? fontSize : kDefaultFontSize;
        m_nPortraitId = portraitId;
        m_nSide = side;
        return bindHandler(m_pNextAction, target, nextSelector) &&
               bindHandler(m_pOkAction, target, okSelector) &&
               bindHandler(m_pCancelAction, target, cancelSelector);
    }

    void onTouchEnded(engine::Touch* touch) override;
    void keyBackClicked() override;
    const char* typeName() const override { return "QuestDialog"; }

    // 1: only the Next button (drawn larger) and the back key advance the
    // dialog, not a tap. Set after creation, before the dialog is added.
    int32_t nextButtonOnly = 0;

protected:
    void buildLayout() override;
    void runButtonHandlers(int tag) override;

private:
    static constexpr int kMinFontSize = 2;

    QuestDialog();
    engine::Sprite* addPortrait();
    engine::Menu* addButtons();
    void fitText(engine::Label* text, const engine::Sprite* back, const engine::Sprite* portrait,
                 const engine::Menu* buttons) const;

    std::string m_strText;
    engine::RefPtr<engine::CallFuncN> m_pNextAction;
    engine::RefPtr<engine::CallFuncN> m_pOkAction;
    engine::RefPtr<engine::CallFuncN> m_pCancelAction;
    int32_t m_nFontSize = kDefaultFontSize;
    int32_t m_nPortraitId = -1;
    int32_t m_nSide = 0;
};
