#include "engine/scene/EditBox.h"

#include "engine/core/Director.h"
#include "engine/scene/Label.h"
#include "engine/scene/Scale9Sprite.h"

namespace engine {

namespace {

// Room between the box's left edge and its text.
constexpr float kTextPadding = 8;
// One dot per character of a password.
const char* const kPasswordDot = "\xE2\x80\xA2"; // U+2022

TextInputHost* g_host = nullptr;
EditBox* g_editing = nullptr; // cleared when that box goes away

bool isContinuationByte(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// At most `maxBytes` bytes, cut before a whole character.
std::string cutToBytes(const std::string& text, int maxBytes)
{
    if (maxBytes < 0 || text.size() <= static_cast<size_t>(maxBytes))
        return text;
    size_t end = static_cast<size_t>(maxBytes);
    while (end > 0 && isContinuationByte(text[end]))
        --end;
    return text.substr(0, end);
}

size_t countCharacters(const std::string& text)
{
    size_t count = 0;
    for (char c : text)
        count += !isContinuationByte(c);
    return count;
}

TouchDispatcher& touchDispatcher()
{
    return Director::getInstance()->getTouchDispatcher();
}

} // namespace

EditBox* EditBox::create(const Size& size, Scale9Sprite* background)
{
    auto* box = new EditBox(size, background);
    box->autorelease();
    return box;
}

EditBox::EditBox(const Size& size, Scale9Sprite* background) : m_background(background)
{
    setAnchorPoint(Vec2::ANCHOR_MIDDLE);
    if (m_background)
        addChild(m_background, -1);
    setContentSize(size);
}

EditBox::~EditBox()
{
    if (g_editing == this)
        g_editing = nullptr;
    touchDispatcher().removeDelegate(this);
}

void EditBox::setContentSize(const Size& size)
{
    Node::setContentSize(size);
    layout();
}

void EditBox::layout()
{
    if (m_background) {
        m_background->setPreferredSize(m_contentSize);
        m_background->setPosition(m_contentSize.width / 2, m_contentSize.height / 2);
    }
    if (m_label) {
        m_label->setAnchorPoint({0, 0.5f});
        m_label->setPosition(kTextPadding, m_contentSize.height / 2);
    }
}

void EditBox::setText(const std::string& text)
{
    m_text = cutToBytes(text, m_maxLength);
    refreshLabel();
}

void EditBox::setFont(const std::string& fontFile, float fontSize)
{
    if (m_label)
        removeChild(m_label);
    m_label = Label::createWithTTF("", fontFile, fontSize);
    if (!m_label)
        return; // the label has said why; the box still takes text
    addChild(m_label, 1);
    layout();
    refreshLabel();
}

void EditBox::setFontColor(const Color3B& color)
{
    m_fontColor = color;
    refreshLabel();
}

void EditBox::setPlaceHolder(const std::string& text)
{
    m_placeholder = text;
    refreshLabel();
}

void EditBox::setPlaceholderFontColor(const Color3B& color)
{
    m_placeholderColor = color;
    refreshLabel();
}

void EditBox::setMaxLength(int bytes)
{
    m_maxLength = bytes < 0 ? kNoMaxLength : bytes;
    setText(m_text);
}

void EditBox::setInputFlag(EditBoxInputFlag flag)
{
    m_inputFlag = flag;
    refreshLabel();
}

void EditBox::refreshLabel()
{
    if (!m_label)
        return;
    if (m_text.empty()) {
        m_label->setColor(m_placeholderColor);
        m_label->setString(m_placeholder);
        return;
    }
    std::string shown = m_text;
    if (m_inputFlag == EditBoxInputFlag::Password) {
        shown.clear();
        for (size_t i = countCharacters(m_text); i > 0; --i)
            shown += kPasswordDot;
    }
    m_label->setColor(m_fontColor);
    m_label->setString(shown);
}

void EditBox::setTouchPriority(int priority)
{
    m_touchPriority = priority;
    if (m_touchRegistered) {
        touchDispatcher().removeDelegate(this);
        touchDispatcher().addTargetedDelegate(this, m_touchPriority, true, this);
    }
}

void EditBox::onEnter()
{
    Node::onEnter();
    touchDispatcher().addTargetedDelegate(this, m_touchPriority, true, this);
    m_touchRegistered = true;
}

void EditBox::onExit()
{
    touchDispatcher().removeDelegate(this);
    m_touchRegistered = false;
    Node::onExit();
}

bool EditBox::containsTouch(const Touch* touch) const
{
    return Rect(Vec2::ZERO, m_contentSize).containsPoint(convertToNodeSpace(touch->getLocation()));
}

bool EditBox::onTouchBegan(Touch* touch)
{
    if (!m_enabled)
        return false;
    for (const Node* node = this; node; node = node->getParent()) {
        if (!node->isVisible())
            return false;
    }
    return containsTouch(touch);
}

void EditBox::onTouchEnded(Touch* touch)
{
    if (containsTouch(touch))
        openKeyboard();
}

void EditBox::openKeyboard()
{
    RefPtr<EditBox> keep(this); // the delegate may remove the box
    g_editing = this;
    if (m_delegate)
        m_delegate->editBoxEditingDidBegin(this);
    if (g_editing != this)
        return; // the delegate opened another box instead

    TextInputRequest request;
    request.title = m_placeholder;
    request.initialText = m_text;
    request.inputMode = static_cast<int>(m_inputMode);
    request.inputFlag = static_cast<int>(m_inputFlag);
    request.returnType = static_cast<int>(m_returnType);
    request.maxLength = m_maxLength;
    if (g_host)
        g_host->requestTextInput(request);
    else
        TextInput::show(request, [](const std::string& text) { deliverTextInput(text); });
}

bool EditBox::isEditing() const
{
    return g_editing == this;
}

void EditBox::setTextInputHost(TextInputHost* host)
{
    g_host = host;
}

void EditBox::deliverTextInput(const std::string& text)
{
    if (!g_editing) {
        log("EditBox: typed text arrived with no edit box open");
        return;
    }
    RefPtr<EditBox> box(g_editing);
    g_editing = nullptr;
    box->finishEditing(text);
}

void EditBox::finishEditing(const std::string& text)
{
    setText(text);
    if (!m_delegate)
        return;
    m_delegate->editBoxTextChanged(this, m_text);
    m_delegate->editBoxEditingDidEnd(this);
    m_delegate->editBoxReturn(this);
}

} // namespace engine
