#include "engine/scene/Menu.h"

namespace engine {

// MenuItem ------------------------------------------------------------------

void MenuItem::activate()
{
    if (!m_enabled || !m_callback)
        return;
    RefPtr<Ref> keep(this); // the callback may remove the item
    Callback callback = m_callback;
    callback(this);
}

// MenuItemSprite ----------------------------------------------------------------

namespace {
enum ImageTag
{
    kNormalTag = 1,
    kSelectedTag = 2,
    kDisabledTag = 3
};
} // namespace

MenuItemSprite* MenuItemSprite::create(Node* normal, Node* selected, Node* disabled)
{
    auto* item = new MenuItemSprite();
    item->autorelease();
    return item->initWithImages(normal, selected, disabled) ? item : nullptr;
}

bool MenuItemSprite::initWithImages(Node* normal, Node* selected, Node* disabled)
{
    if (!normal) {
        log("MenuItemSprite: no normal image");
        return false;
    }
    setNormalImage(normal);
    setSelectedImage(selected);
    setDisabledImage(disabled);
    return true;
}

void MenuItemSprite::replaceImage(Node*& slot, Node* image, int tag)
{
    if (slot == image)
        return;
    if (slot)
        removeChild(slot, true);
    slot = image;
    if (image) {
        addChild(image, 0, tag);
        image->setAnchorPoint(Vec2::ZERO);
        image->setPosition(Vec2::ZERO);
    }
}

void MenuItemSprite::setNormalImage(Node* image)
{
    replaceImage(m_normal, image, kNormalTag);
    if (image)
        setContentSize(image->getContentSize());
    updateImagesVisibility();
}

void MenuItemSprite::setSelectedImage(Node* image)
{
    replaceImage(m_selectedImage, image, kSelectedTag);
    updateImagesVisibility();
}

void MenuItemSprite::setDisabledImage(Node* image)
{
    replaceImage(m_disabled, image, kDisabledTag);
    updateImagesVisibility();
}

void MenuItemSprite::updateImagesVisibility()
{
    Node* shown = m_normal;
    if (!m_enabled && m_disabled)
        shown = m_disabled;
    else if (m_enabled && m_selected && m_selectedImage)
        shown = m_selectedImage;
    for (Node* image : {m_normal, m_selectedImage, m_disabled})
        if (image)
            image->setVisible(image == shown);
}

void MenuItemSprite::selected()
{
    MenuItem::selected();
    updateImagesVisibility();
}

void MenuItemSprite::unselected()
{
    MenuItem::unselected();
    updateImagesVisibility();
}

void MenuItemSprite::setEnabled(bool enabled)
{
    MenuItem::setEnabled(enabled);
    updateImagesVisibility();
}

void MenuItemSprite::setOpacity(uint8_t opacity)
{
    MenuItem::setOpacity(opacity);
    for (Node* image : {m_normal, m_selectedImage, m_disabled})
        if (image)
            image->setOpacity(opacity);
}

void MenuItemSprite::setColor(const Color3B& color)
{
    MenuItem::setColor(color);
    for (Node* image : {m_normal, m_selectedImage, m_disabled})
        if (image)
            image->setColor(color);
}

std::string MenuItemSprite::describeContent() const
{
    return m_normal ? m_normal->describeContent() : std::string();
}

// MenuItemImage ---------------------------------------------------------------

MenuItemImage* MenuItemImage::create(const std::string& normalFile, const std::string& selectedFile,
                                     const std::string& disabledFile)
{
    Sprite* normal = Sprite::create(normalFile);
    if (!normal)
        return nullptr; // the texture cache has said why
    auto* item = new MenuItemImage();
    item->autorelease();
    Sprite* selected = selectedFile.empty() ? nullptr : Sprite::create(selectedFile);
    Sprite* disabled = disabledFile.empty() ? nullptr : Sprite::create(disabledFile);
    item->initWithImages(normal, selected, disabled);
    return item;
}

// MenuItemToggle --------------------------------------------------------------

MenuItemToggle* MenuItemToggle::create(std::initializer_list<MenuItem*> items)
{
    auto* toggle = new MenuItemToggle();
    toggle->autorelease();
    for (MenuItem* item : items)
        if (item)
            toggle->addSubItem(item);
    toggle->setSelectedIndex(0);
    return toggle;
}

MenuItemToggle::~MenuItemToggle()
{
    for (MenuItem* item : m_items)
        item->release();
}

void MenuItemToggle::addSubItem(MenuItem* item)
{
    if (!requireNode(item, "MenuItemToggle::addSubItem"))
        return;
    item->retain();
    m_items.push_back(item);
}

MenuItem* MenuItemToggle::getSelectedItem() const
{
    return m_selectedIndex < m_items.size() ? m_items[m_selectedIndex] : nullptr;
}

void MenuItemToggle::setSelectedIndex(unsigned index)
{
    if (index >= m_items.size())
        return;
    if (MenuItem* current = getSelectedItem(); current && current->getParent() == this)
        removeChild(current, false);
    m_selectedIndex = index;
    MenuItem* item = m_items[index];
    addChild(item, 0);
    item->setAnchorPoint(Vec2::ZERO);
    item->setPosition(Vec2::ZERO);
    setContentSize(item->getContentSize());
}

void MenuItemToggle::activate()
{
    if (!m_enabled || m_items.empty())
        return;
    setSelectedIndex((m_selectedIndex + 1) % static_cast<unsigned>(m_items.size()));
    MenuItem::activate();
}

void MenuItemToggle::selected()
{
    MenuItem::selected();
    if (MenuItem* item = getSelectedItem())
        item->selected();
}

void MenuItemToggle::unselected()
{
    MenuItem::unselected();
    if (MenuItem* item = getSelectedItem())
        item->unselected();
}

void MenuItemToggle::setEnabled(bool enabled)
{
    MenuItem::setEnabled(enabled);
    for (MenuItem* item : m_items)
        item->setEnabled(enabled);
}

// Menu ----------------------------------------------------------------------

Menu::Menu()
{
    setTouchPriority(kDefaultTouchPriority);
    setSwallowsTouches(true);
    setTouchEnabled(true);
}

Menu* Menu::create()
{
    return create({});
}

Menu* Menu::create(std::initializer_list<MenuItem*> items)
{
    auto* menu = new Menu();
    menu->autorelease();
    for (MenuItem* item : items)
        if (item)
            menu->addChild(item);
    return menu;
}

MenuItem* Menu::itemForTouch(Touch* touch) const
{
    Vec2 local = convertToNodeSpace(touch->getLocation());
    const auto& children = getChildren();
    // Topmost first.
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        auto* item = dynamic_cast<MenuItem*>(*it);
        if (item && item->isVisible() && item->isEnabled() && item->rect().containsPoint(local))
            return item;
    }
    return nullptr;
}

bool Menu::onTouchBegan(Touch* touch)
{
    if (m_tracking || !m_enabled || !isVisible())
        return false;
    for (const Node* p = getParent(); p; p = p->getParent())
        if (!p->isVisible())
            return false;
    MenuItem* item = itemForTouch(touch);
    if (!item)
        return false;
    m_selectedItem = item;
    m_tracking = true;
    item->selected();
    return true;
}

void Menu::onTouchMoved(Touch* touch)
{
    MenuItem* item = itemForTouch(touch);
    if (item == m_selectedItem.get())
        return;
    if (m_selectedItem)
        m_selectedItem->unselected();
    m_selectedItem = item;
    if (item)
        item->selected();
}

void Menu::onTouchEnded(Touch* touch)
{
    m_tracking = false;
    RefPtr<MenuItem> item = std::move(m_selectedItem);
    m_selectedItem.reset();
    if (!item)
        return;
    item->unselected();
    if (item == itemForTouch(touch))
        item->activate();
}

void Menu::onTouchCancelled(Touch*)
{
    m_tracking = false;
    if (m_selectedItem)
        m_selectedItem->unselected();
    m_selectedItem.reset();
}

void Menu::onExit()
{
    onTouchCancelled(nullptr);
    Layer::onExit();
}

} // namespace engine
