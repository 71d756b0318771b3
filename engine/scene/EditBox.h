#pragma once

#include <string>

#include "engine/core/Touch.h"
#include "engine/platform/TextInput.h"
#include "engine/scene/Node.h"

namespace engine {

class EditBox;
class Label;
class Scale9Sprite;

// The values go to the host as they are (EngineActivity.showTextInput's int arguments).
enum class EditBoxInputMode
{
    Any = 0,
    EmailAddress = 1,
    Numeric = 2,
    PhoneNumber = 3,
    Url = 4,
    Decimal = 5,
    SingleLine = 6,
};
enum class EditBoxInputFlag
{
    Password = 0,
    Sensitive = 1,
    InitialCapsWord = 2,
    InitialCapsSentence = 3,
    InitialCapsAllCharacters = 4,
};
enum class EditBoxReturnType
{
    Default = 0,
    Done = 1,
    Send = 2,
    Search = 3,
    Go = 4,
};

// Told about one editing round, in this order: began when the input opens;
// changed, ended and returned when the host's answer arrives.
class EditBoxDelegate
{
public:
    virtual ~EditBoxDelegate() = default;
    virtual void editBoxEditingDidBegin(EditBox*) {}
    // The text the box now holds (cut to the maximum length); reported for every
    // answer, even one equal to the text the box had.
    virtual void editBoxTextChanged(EditBox*, const std::string&) {}
    virtual void editBoxEditingDidEnd(EditBox*) {}
    virtual void editBoxReturn(EditBox*) {}
};

// Where an edit box's request for text goes. The answer comes back through
// EditBox::deliverTextInput.
class TextInputHost
{
public:
    virtual ~TextInputHost() = default;
    virtual void requestTextInput(const TextInputRequest& request) = 0;
};

// A one-line text field: a nine-slice background, the text (or the
// placeholder in its own colour while empty; dots for passwords) and a tap
// that asks the host for text. Anchor (0.5, 0.5); the content size is the
// box's size. It claims and swallows the touches that begin on it.
//
// The host's text input is the platform's (TextInput: EngineActivity's
// showTextInput, answered through its text-input entry) unless a host is
// installed with setTextInputHost. One box edits at a time.
class EditBox : public Node, public TouchDelegate
{
public:
    static constexpr int kNoMaxLength = -1;

    // The background may be null (a missing image): the box works without one.
    static EditBox* create(const Size& size, Scale9Sprite* background);
    ~EditBox() override;

    void setText(const std::string& text);
    const std::string& getText() const { return m_text; }
    void setFont(const std::string& fontFile, float fontSize);
    void setFontColor(const Color3B& color);
    void setPlaceHolder(const std::string& text);
    const std::string& getPlaceHolder() const { return m_placeholder; }
    void setPlaceholderFontColor(const Color3B& color);
    // In bytes of UTF-8, as the platform counts; a character is never cut in half.
    // kNoMaxLength (any negative value) for no limit.
    void setMaxLength(int bytes);
    int getMaxLength() const { return m_maxLength; }
    void setInputMode(EditBoxInputMode mode) { m_inputMode = mode; }
    EditBoxInputMode getInputMode() const { return m_inputMode; }
    void setInputFlag(EditBoxInputFlag flag);
    EditBoxInputFlag getInputFlag() const { return m_inputFlag; }
    void setReturnType(EditBoxReturnType type) { m_returnType = type; }
    EditBoxReturnType getReturnType() const { return m_returnType; }
    // Not retained: the delegate owns the box.
    void setDelegate(EditBoxDelegate* delegate) { m_delegate = delegate; }
    EditBoxDelegate* getDelegate() const { return m_delegate; }
    void setTouchPriority(int priority);
    void setEnabled(bool enabled) { m_enabled = enabled; }
    bool isEnabled() const { return m_enabled; }

    // What a tap does: tells the delegate editing began and asks the host for text.
    void openKeyboard();
    bool isEditing() const;
    // The label showing the text or the placeholder; null until a font is set.
    Label* getDisplayLabel() const { return m_label; }

    // nullptr: the platform's text input. The host outlives its installation.
    static void setTextInputHost(TextInputHost* host);
    // The host's answer, on the engine thread; the box being edited takes it.
    // With nothing being edited it is dropped with one log line.
    static void deliverTextInput(const std::string& text);

    void setContentSize(const Size& size) override;
    void onEnter() override;
    void onExit() override;
    bool onTouchBegan(Touch* touch) override;
    void onTouchEnded(Touch* touch) override;

    const char* typeName() const override { return "EditBox"; }
    std::string describeContent() const override { return m_text; }

private:
    EditBox(const Size& size, Scale9Sprite* background);
    void finishEditing(const std::string& text);
    void refreshLabel();
    void layout();
    bool containsTouch(const Touch* touch) const;

    Scale9Sprite* m_background = nullptr; // a child
    Label* m_label = nullptr;             // a child
    std::string m_text;
    std::string m_placeholder;
    Color3B m_fontColor = Color3B::WHITE;
    Color3B m_placeholderColor{128, 128, 128};
    int m_maxLength = kNoMaxLength;
    EditBoxInputMode m_inputMode = EditBoxInputMode::Any;
    EditBoxInputFlag m_inputFlag = EditBoxInputFlag::InitialCapsSentence;
    EditBoxReturnType m_returnType = EditBoxReturnType::Default;
    EditBoxDelegate* m_delegate = nullptr;
    int m_touchPriority = 0;
    bool m_touchRegistered = false;
    bool m_enabled = true;
};

} // namespace engine
