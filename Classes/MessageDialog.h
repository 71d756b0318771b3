#pragma once

#include <string>

#include "DialogLayer.h"

// A message box: one or two text lines, an OK button and optionally a Cancel
// button, each running the handler of the screen that opened it. Without
// handlers it has no button at all, and only its screen can remove it.
class MessageDialog : public DialogLayer
{
public:
    static constexpr int kCancelTag = 0;
    static constexpr int kOkTag = 1;
    static constexpr const char* kAtlas = "Images/message_dialog.plist";

    // The Cancel button of the message boxes, in the player's language.
    static engine::MenuItemSprite* createCancelButton();

    // The text stays empty.
    template <class T>
    static MessageDialog* create(const char* title, T* target, Selector<T> okSelector,
                                 Selector<T> cancelSelector)
    {
        MessageDialog* dialog = autoreleased(new MessageDialog());
        return dialog->InitWithTarget(title, target, okSelector, cancelSelector) ? dialog : nullptr;
    }
    template <class T>
    static MessageDialog* create(const char* title, const char* text, T* target, Selector<T> okSelector,
                                 Selector<T> cancelSelector)
    {
        MessageDialog* dialog = autoreleased(new MessageDialog());
        return dialog->InitWithTarget(title, text, target, okSelector, cancelSelector) ? dialog : nullptr;
    }
    template <class T>
    static MessageDialog* create(int fontSize, const char* title, T* target, Selector<T> okSelector,
                                 Selector<T> cancelSelector)
    {
        MessageDialog* dialog = autoreleased(new MessageDialog());
        return dialog->InitWithTarget(fontSize, title, target, okSelector, cancelSelector) ? dialog : nullptr;
    }

    template <class T>
    bool InitWithTarget(const char* title, T* target, Selector<T> okSelector, Selector<T> cancelSelector)
    {
        return InitWithTarget(title, nullptr, target, okSelector, cancelSelector);
    }
    template <class T>
    bool InitWithTarget(const char* title, const char* text, T* target, Selector<T> okSelector,
                        Selector<T> cancelSelector)
    {
        assignText(m_strTitle, title);
        assignText(m_strText, text);
        return bindHandler(m_pOkAction, target, okSelector) &&
               bindHandler(m_pCancelAction, target, cancelSelector);
    }
    template <class T>
    bool InitWithTarget(int fontSize, const char* title, T* target, Selector<T> okSelector,
                        Selector<T> cancelSelector)
    {
        if (!InitWithTarget(title, target, okSelector, cancelSelector))
            return false;
        m_nFontSize = fontSize;
        return true;
    }

    const char* typeName() const override { return "MessageDialog"; }

protected:
    void buildLayout() override;
    void runButtonHandlers(int tag) override;

private:
    MessageDialog();

    std::string m_strTitle;
    std::string m_strText;
    engine::RefPtr<engine::CallFuncN> m_pOkAction;
    engine::RefPtr<engine::CallFuncN> m_pCancelAction;
    int32_t m_nFontSize = kDefaultFontSize;
};
