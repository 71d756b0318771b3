#pragma once

#include <string>

#include "DialogLayer.h"

// The wide message box of the ad offers: one or two text lines over a Tnk
// button, a Unity Ads button and a close button, each present only with its
// handler.
class LargeDialog : public DialogLayer
{
public:
    static constexpr int kUnityTag = 0;
    static constexpr int kTnkTag = 1;
    static constexpr int kCloseTag = 2;

    // The text stays empty.
    template <class T>
    static LargeDialog* create(const char* title, T* target, Selector<T> tnkSelector,
                               Selector<T> unitySelector, Selector<T> closeSelector)
    {
        LargeDialog* dialog = autoreleased(new LargeDialog());
        return dialog->InitWithTarget(title, target, tnkSelector, unitySelector, closeSelector) ? dialog
                                                                                                : nullptr;
    }
    template <class T>
    static LargeDialog* create(const char* title, const char* text, T* target, Selector<T> tnkSelector,
                               Selector<T> unitySelector, Selector<T> closeSelector)
    {
        LargeDialog* dialog = autoreleased(new LargeDialog());
        return dialog->InitWithTarget(title, text, target, tnkSelector, unitySelector, closeSelector)
                   ? dialog
                   : nullptr;
    }
    template <class T>
    static LargeDialog* create(int fontSize, const char* title, T* target, Selector<T> tnkSelector,
                               Selector<T> unitySelector, Selector<T> closeSelector)
    {
        LargeDialog* dialog = autoreleased(new LargeDialog());
        return dialog->InitWithTarget(fontSize, title, target, tnkSelector, unitySelector, closeSelector)
                   ? dialog
                   : nullptr;
    }

    template <class T>
    bool InitWithTarget(const char* title, T* target, Selector<T> tnkSelector, Selector<T> unitySelector,
                        Selector<T> closeSelector)
    {
        return InitWithTarget(title, nullptr, target, tnkSelector, unitySelector, closeSelector);
    }
    template <class T>
    bool InitWithTarget(const char* title, const char* text, T* target, Selector<T> tnkSelector,
                        Selector<T> unitySelector, Selector<T> closeSelector)
    {
        assignText(m_strTitle, title);
        assignText(m_strText, text);
        return bindHandler(m_pTnkAction, target, tnkSelector) &&
               bindHandler(m_pUnityAction, target, unitySelector) &&
               bindHandler(m_pCloseAction, target, closeSelector);
    }
    template <class T>
    bool InitWithTarget(int fontSize, const char* title, T* target, Selector<T> tnkSelector,
                        Selector<T> unitySelector, Selector<T> closeSelector)
    {
        if (!InitWithTarget(title, target, tnkSelector, unitySelector, closeSelector))
            return false;
        m_nFontSize = fontSize;
        return true;
    }

    const char* typeName() const override { return "LargeDialog"; }

protected:
    void buildLayout() override;
    void runButtonHandlers(int tag) override;

private:
    LargeDialog();

    std::string m_strTitle;
    std::string m_strText;
    engine::RefPtr<engine::CallFuncN> m_pTnkAction;
    engine::RefPtr<engine::CallFuncN> m_pUnityAction;
    engine::RefPtr<engine::CallFuncN> m_pCloseAction;
    int32_t m_nFontSize = kDefaultFontSize;
};
