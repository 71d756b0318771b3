#pragma once

#include <functional>
#include <initializer_list>
#include <vector>

#include "engine/scene/Layer.h"
#include "engine/scene/Sprite.h"

namespace engine {

// A tappable node. Its callback receives the item as sender.
class MenuItem : public Node
{
public:
    using Callback = std::function<void(Ref* sender)>;

    void setCallback(Callback callback) { m_callback = std::move(callback); }
    template <class T> void setTarget(T* target, void (T::*member)(Ref*))
    {
        // The target owns its menu, so the item does not retain it.
        m_callback = [target, member](Ref* sender) { (target->*member)(sender); };
    }

    virtual void activate();
    virtual void selected() { m_selected = true; }
    virtual void unselected() { m_selected = false; }
    bool isSelected() const { return m_selected; }
    virtual void setEnabled(bool enabled) { m_enabled = enabled; }
    bool isEnabled() const { return m_enabled; }
    // The item's rectangle in its parent's space.
    Rect rect() const { return getBoundingBox(); }

    const char* typeName() const override { return "MenuItem"; }

protected:
    MenuItem() { setAnchorPoint(Vec2::ANCHOR_MIDDLE); }

    Callback m_callback;
    bool m_selected = false;
    bool m_enabled = true;
};

// An item drawn with a normal, a selected and an optional disabled image.
// Opacity and colour pass on to the images.
class MenuItemSprite : public MenuItem
{
public:
    static MenuItemSprite* create(Node* normal, Node* selected, Node* disabled = nullptr);
    template <class T>
    static MenuItemSprite* create(Node* normal, Node* selected, T* target, void (T::*member)(Ref*))
    {
        return withTarget(create(normal, selected), target, member);
    }
    template <class T>
    static MenuItemSprite* create(Node* normal, Node* selected, Node* disabled, T* target,
                                  void (T::*member)(Ref*))
    {
        return withTarget(create(normal, selected, disabled), target, member);
    }

    Node* getNormalImage() const { return m_normal; }
    Node* getSelectedImage() const { return m_selectedImage; }
    Node* getDisabledImage() const { return m_disabled; }
    void setNormalImage(Node* image);
    void setSelectedImage(Node* image);
    void setDisabledImage(Node* image);

    void selected() override;
    void unselected() override;
    void setEnabled(bool enabled) override;
    void setOpacity(uint8_t opacity) override;
    void setColor(const Color3B& color) override;

    const char* typeName() const override { return "MenuItemSprite"; }
    std::string describeContent() const override;

protected:
    MenuItemSprite() = default;
    bool initWithImages(Node* normal, Node* selected, Node* disabled);
    void updateImagesVisibility();

    template <class I, class T> static I* withTarget(I* item, T* target, void (T::*member)(Ref*))
    {
        if (item)
            item->setTarget(target, member);
        return item;
    }

private:
    void replaceImage(Node*& slot, Node* image, int tag);

    Node* m_normal = nullptr; // children of the item
    Node* m_selectedImage = nullptr;
    Node* m_disabled = nullptr;
};

// MenuItemSprite made from image files. nullptr (one log line) when the
// normal image cannot be loaded.
class MenuItemImage : public MenuItemSprite
{
public:
    static MenuItemImage* create(const std::string& normalFile, const std::string& selectedFile,
                                 const std::string& disabledFile = "");
    template <class T>
    static MenuItemImage* create(const std::string& normalFile, const std::string& selectedFile, T* target,
                                 void (T::*member)(Ref*))
    {
        return withTarget(create(normalFile, selectedFile), target, member);
    }
    template <class T>
    static MenuItemImage* create(const std::string& normalFile, const std::string& selectedFile,
                                 const std::string& disabledFile, T* target, void (T::*member)(Ref*))
    {
        return withTarget(create(normalFile, selectedFile, disabledFile), target, member);
    }

    const char* typeName() const override { return "MenuItemImage"; }

private:
    MenuItemImage() = default;
};

// Cycles through sub-items; activating flips the index first, then calls back.
class MenuItemToggle : public MenuItem
{
public:
    static MenuItemToggle* create(std::initializer_list<MenuItem*> items);
    template <class T>
    static MenuItemToggle* createWithTarget(T* target, void (T::*member)(Ref*),
                                            std::initializer_list<MenuItem*> items)
    {
        MenuItemToggle* toggle = create(items);
        if (toggle)
            toggle->setTarget(target, member);
        return toggle;
    }

    void addSubItem(MenuItem* item);
    unsigned getSelectedIndex() const { return m_selectedIndex; }
    void setSelectedIndex(unsigned index);
    MenuItem* getSelectedItem() const;
    const std::vector<MenuItem*>& getSubItems() const { return m_items; }

    void activate() override;
    void selected() override;
    void unselected() override;
    void setEnabled(bool enabled) override;

    const char* typeName() const override { return "MenuItemToggle"; }

private:
    MenuItemToggle() = default;
    ~MenuItemToggle() override;

    std::vector<MenuItem*> m_items; // retained
    unsigned m_selectedIndex = 0;
};

// A layer holding menu items, a touch handler at priority −128 (served
// before the layers that hold it) that swallows the touches it claims: one
// that begins on a visible, enabled item. The item is activated when the
// touch ends inside it.
class Menu : public Layer
{
public:
    static constexpr int kDefaultTouchPriority = -128;

    static Menu* create();
    // nullptr items are skipped.
    static Menu* create(std::initializer_list<MenuItem*> items);
    template <class... I> static Menu* create(I*... items)
    {
        return create({static_cast<MenuItem*>(items)...});
    }

    void setEnabled(bool enabled) { m_enabled = enabled; }
    bool isEnabled() const { return m_enabled; }

    bool onTouchBegan(Touch* touch) override;
    void onTouchMoved(Touch* touch) override;
    void onTouchEnded(Touch* touch) override;
    void onTouchCancelled(Touch* touch) override;
    void onExit() override;

    const char* typeName() const override { return "Menu"; }

private:
    Menu();
    MenuItem* itemForTouch(Touch* touch) const;

    RefPtr<MenuItem> m_selectedItem;
    bool m_enabled = true;
    bool m_tracking = false;
};

} // namespace engine
