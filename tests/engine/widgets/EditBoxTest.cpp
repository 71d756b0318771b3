// EditBox: what a tap asks of the host, how the answer comes back, what the box shows.
#include <memory>

#include "EngineFixture.h"
#include "engine/platform/TextInput.h"
#include "engine/scene/EditBox.h"

using namespace engine;

namespace {

const char* const kFont = "/usr/share/fonts/truetype/nanum/NanumGothic.ttf";
constexpr Color3B kBlack{0, 0, 0};
constexpr Color3B kYellow{255, 255, 0};

// Records each request and never answers, so a box stays in editing until the test delivers text
// itself.
class FakeHost : public TextInputHost
{
public:
    void requestTextInput(const TextInputRequest& request) override { requests.push_back(request); }
    std::vector<TextInputRequest> requests;
};

// Flattens the callbacks into one list of strings, so a single comparison checks both their order
// and the text the box held at each call.
class Events : public EditBoxDelegate
{
public:
    void editBoxEditingDidBegin(EditBox* box) override { seen.push_back("began " + box->getText()); }
    void editBoxTextChanged(EditBox*, const std::string& text) override { seen.push_back("changed " + text); }
    void editBoxEditingDidEnd(EditBox* box) override { seen.push_back("ended " + box->getText()); }
    void editBoxReturn(EditBox* box) override { seen.push_back("returned " + box->getText()); }
    std::vector<std::string> seen;
};

// A 230 × 70 box centred at (640, 360) in a running scene.
class EditBoxTest : public EngineFixture
{
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        EditBox::setTextInputHost(&host);
        Scene* scene = runScene(); // before the box: its first frame drains the autorelease pool
        box = EditBox::create({230, 70}, nullptr);
        box->setPosition(640, 360);
        box->setFont(kFont, 18);
        box->setFontColor(kBlack);
        box->setPlaceHolder("왕국의 이름");
        box->setPlaceholderFontColor(kYellow);
        box->setDelegate(&events);
        // The scene now keeps the box alive; the fixture's own pointer is a plain one and does
        // not.
        scene->addChild(box);
    }
    void TearDown() override
    {
        // The host is a member of this fixture, while EditBox holds its pointer statically. It
        // must be cleared before the fixture is destroyed, or the pointer would dangle.
        EditBox::setTextInputHost(nullptr);
        EngineFixture::TearDown();
    }

    FakeHost host;
    Events events;
    EditBox* box = nullptr;
};

TEST_F(EditBoxTest, TapAsksTheHostWithTheBoxSettings)
{
    box->setText("대장장이");
    box->setMaxLength(50);
    box->setInputMode(EditBoxInputMode::SingleLine);
    box->setInputFlag(EditBoxInputFlag::Sensitive);
    box->setReturnType(EditBoxReturnType::Done);

    // The box covers x 525 to 755 and y 325 to 395, so (540, 390) is 15 units from its left edge
    // and 5 from its top.
    tap(640 - 100, 360 + 30); // inside, near the top-left corner
    ASSERT_EQ(host.requests.size(), 1u);
    const TextInputRequest& request = host.requests[0];
    EXPECT_EQ(request.title, "왕국의 이름");
    EXPECT_EQ(request.initialText, "대장장이");
    // The request carries the enums as plain integers, so these numbers are part of the contract
    // with the host; reordering an enum would break it.
    EXPECT_EQ(request.inputMode, 6);
    EXPECT_EQ(request.inputFlag, 1);
    EXPECT_EQ(request.returnType, 1);
    EXPECT_EQ(request.maxLength, 50);
    EXPECT_TRUE(box->isEditing());
    EXPECT_EQ(events.seen, (std::vector<std::string>{"began 대장장이"}));

    // x = 520 is 5 units outside the left edge at 525.
    tap(640 - 120, 360);                             // just left of the box
    // tap begins and ends at one point, so a drag needs the raw calls, with y flipped to the
    // frame's top-left origin by hand.
    director()->handleTouchBegan(2, 640, 720 - 360); // begins inside, ends outside
    director()->handleTouchEnded(2, 640, 720 - 500);
    box->setVisible(false);
    tap(640, 360);
    // Still only the first request: none of the three touches above added another.
    EXPECT_EQ(host.requests.size(), 1u);
}

TEST_F(EditBoxTest, TypedTextIsCutToTheMaximumLengthInBytesAtACharacterBoundary)
{
    struct Case
    {
        // Counted in UTF-8 bytes. 0 is a real limit that keeps nothing; kNoMaxLength is the value
        // for no limit.
        int maxLength;
        // The kept text is always a prefix. With a limit of 3, "a왕b" gives "a": the syllable would
        // end at byte 4, and the "b" after it is not pulled forward to fill the space.
        std::string typed, kept;
    } cases[] = {
        {20, "COUPON-2024", "COUPON-2024"},
        {5, "abcdefgh", "abcde"},
        {6, "왕국이름", "왕국"}, // 3 bytes a syllable: exactly two fit
        {7, "왕국이름", "왕국"}, // a third would need 9 bytes: never half of it
        {8, "왕국이름", "왕국"},
        {4, "a왕b", "a왕"},
        {3, "a왕b", "a"},
        {0, "abc", ""},
        {EditBox::kNoMaxLength, std::string(300, 'x'), std::string(300, 'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed + " in " + std::to_string(c.maxLength));
        // Clears the previous case's text, so what is kept can only come from this delivery.
        box->setText("");
        box->setMaxLength(c.maxLength);
        box->openKeyboard();
        EditBox::deliverTextInput(c.typed);
        EXPECT_EQ(box->getText(), c.kept);
        EXPECT_FALSE(box->isEditing());
    }
}

TEST_F(EditBoxTest, TextArrivesThroughThePlatformTextInputEntry)
{
    EditBox::setTextInputHost(nullptr); // the platform's: EngineActivity.showTextInput, no JVM here
    // Nine bytes hold three Korean syllables, which shows that the limit also applies on this
    // route.
    box->setMaxLength(9);
    tap(640, 360);
    ASSERT_TRUE(TextInput::isWaiting());

    TextInput::deliver("대장장이의 왕국"); // what the text-input entry calls
    EXPECT_EQ(box->getText(), "대장장");
    EXPECT_EQ(events.seen.back(), "returned 대장장");
}

TEST_F(EditBoxTest, DelegateHearsBeganThenChangedEndedReturned)
{
    tap(640, 360);
    EditBox::deliverTextInput("Anvilcrest");
    // The text is stored before the first callback after "began", so "ended" and "returned"
    // already read the new value from the box.
    EXPECT_EQ(events.seen, (std::vector<std::string>{"began ", "changed Anvilcrest", "ended Anvilcrest",
                                                     "returned Anvilcrest"}));

    // The same text again is still an answer the delegate hears about.
    events.seen.clear();
    box->openKeyboard();
    EditBox::deliverTextInput("Anvilcrest");
    EXPECT_EQ(events.seen, (std::vector<std::string>{"began Anvilcrest", "changed Anvilcrest",
                                                     "ended Anvilcrest", "returned Anvilcrest"}));
}

TEST_F(EditBoxTest, AnswerWithNoBoxOpenIsDroppedWithOneLogLine)
{
    EditBox::deliverTextInput("stray");
    EXPECT_EQ(logLines.size(), 1u);

    // A box that is gone before the answer arrives never hears it.
    RefPtr<EditBox> other(EditBox::create({100, 40}, nullptr));
    other->openKeyboard();
    // This drops only the test's own reference; the autorelease pool still holds the box.
    other.reset();
    frames(1); // the end of the frame releases it
    EditBox::deliverTextInput("late");
    // One line for "stray" and one for "late".
    EXPECT_EQ(logLines.size(), 2u);
    // The late answer must not fall through to the fixture's box, which is still alive but did not
    // ask for it.
    EXPECT_EQ(box->getText(), "");
}

TEST_F(EditBoxTest, ShowsThePlaceholderInItsColourWhileEmpty)
{
    // Fetched once for all cases: the box updates this same label for both placeholder and text,
    // and does not replace it.
    Label* label = box->getDisplayLabel();
    ASSERT_NE(label, nullptr);
    struct Case
    {
        std::string text;
        EditBoxInputFlag flag;
        // The password case counts characters, not bytes: four syllables and a space are 13 bytes
        // but show five dots.
        std::string shown;
        Color3B color;
    } cases[] = {
        {"", EditBoxInputFlag::Sensitive, "왕국의 이름", kYellow},
        {"철의 왕국", EditBoxInputFlag::Sensitive, "철의 왕국", kBlack},
        {"철의 왕국", EditBoxInputFlag::Password, "•••••", kBlack}, // one dot a character
        {"", EditBoxInputFlag::Password, "왕국의 이름", kYellow},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        box->setInputFlag(c.flag);
        box->setText(c.text);
        EXPECT_EQ(label->getString(), c.shown);
        EXPECT_EQ(label->getColor(), c.color);
        // The colour must reach the text style as well as the label, so changing only one of them
        // fails here.
        EXPECT_EQ(label->getStyle().color, c.color);
    }
}

} // namespace
