#pragma once

#include <string>
#include <type_traits>

#include "engine/action/Action.h"
#include "engine/base/RefPtr.h"
#include "engine/scene/Layer.h"
#include "engine/scene/Menu.h"
#include "engine/scene/Sprite.h"

// What the three dialog boxes share. A dialog takes every touch that its
// buttons do not, runs the handlers its screen supplied (with itself as the
// node), and never removes itself: the screen that opened it does.
class DialogLayer : public engine::Layer
{
public:
    // The dialog is served after its button menu and before everything else.
    static constexpr int kTouchPriority = -177;
    static constexpr int kMenuTouchPriority = -178;
    // Where the calling screens put their dialogs.
    static constexpr int kMessageTag = 43123;
    static constexpr int kMessageZOrder = 20;
    static constexpr int kQuestTag = 43142;
    static constexpr int kQuestZOrder = 19;
    static constexpr int kDefaultFontSize = 25;
    static constexpr const char* kFontFile = "Fonts/Daum_SemiBold.ttf";

    // A handler: a member of the target that receives the dialog as its node.
    // (Spelt so that a null selector does not take part in deducing T.)
    template <class T> using Selector = std::type_identity_t<void (T::*)(engine::Node*)>;

    // `parent` removes this dialog with cleanup; nothing when it is null.
    void RemoveDialogFromTarget(engine::Node* parent);

    // Every button of the dialog calls this with itself as the sender: the
    // click sound, then the handlers of the button's tag.
    void MenuCallback(engine::Ref* sender);

    // Claims every touch, so nothing below the dialog sees it.
    bool onTouchBegan(engine::Touch* touch) override;
    void onEnter() override;
    void onExit() override;

protected:
    // `atlas`: the sprite-frame file loaded while the dialog is on stage.
    explicit DialogLayer(const char* atlas);

    template <class D> static D* autoreleased(D* dialog)
    {
        dialog->autorelease();
        return dialog;
    }

    // Adds the background, texts and buttons, once the atlas is loaded.
    virtual void buildLayout() = 0;
    virtual void runButtonHandlers(int tag) = 0;
    // Adds the background picture at `position`; null when it is missing.
    engine::Sprite* addBackground(engine::Sprite* back, engine::Vec2 position);

    // The owned action of a handler: none for a null selector; false when a
    // selector comes without a target, which could never be called.
    template <class T>
    static bool bindHandler(engine::RefPtr<engine::CallFuncN>& action, T* target, Selector<T> selector)
    {
        action = nullptr;
        if (!selector)
            return true;
        if (!target)
            return false;
        action = engine::CallFuncN::create(target, selector);
        return true;
    }
    // Starts the action with this dialog as its node; nothing for none.
    void runHandler(engine::CallFuncN* action);

    // A null text leaves the field as it was.
    static void assignText(std::string& field, const char* text);
    static bool isKorean();

    // The menu at the dialog's origin that holds its buttons.
    engine::Menu* addButtonMenu();
    // A button of the atlas frames `stem` + "_normal.png" / "_selected.png";
    // when `localized`, Korean players get `stem` + "_kr_normal.png" and so
    // on. Null (logged) when a frame is missing.
    static engine::MenuItemSprite* frameButton(const std::string& stem, bool localized);
    // Centres `item` at `position`, tags, scales and adds it to `menu`, bound
    // to MenuCallback. A null item is skipped.
    void placeButton(engine::Menu* menu, engine::MenuItemSprite* item, engine::Vec2 position, int tag,
                     float scale, int zOrder = 0);

    // The one or two text lines of the message boxes: without a text the
    // title alone, wrapped in a box `boxWidth` wide; with one, both lines
    // stacked around the middle. Nothing without a title.
    void addMessageLabels(const std::string& title, const std::string& text, int fontSize, float boxWidth);

private:
    const char* m_atlas;
};
