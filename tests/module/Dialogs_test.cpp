// The three dialog boxes: their layouts, how their buttons, taps and the back
// key reach the handlers of the screen that opened them, and what they own.

#include <string>
#include <vector>

#include "LargeDialog.h"
#include "MessageDialog.h"
#include "QuestDialog.h"
#include "ScreenArt.h"
#include "ScreenTest.h"

#include "engine/platform/RecordingAudioBackend.h"
#include "engine/render/SpriteFrameCache.h"
#include "engine/scene/Label.h"

using namespace engine;

namespace {

const Vec2 kCentre{640, 360};
constexpr const char* kClick = "Sound/Effects/button_click.wav";

// The screen that opens the dialogs: records which handler ran with which
// node, and counts the touches that get past the dialog.
class Host : public Layer
{
public:
    static Host* create()
    {
        auto* host = new Host();
        host->autorelease();
        host->setTouchEnabled(true);
        host->setSwallowsTouches(true);
        return host;
    }

    void onOk(Node* node) { record("ok", node); }
    void onCancel(Node* node) { record("cancel", node); }
    void onNext(Node* node) { record("next", node); }
    void onTnk(Node* node) { record("tnk", node); }
    void onUnity(Node* node) { record("unity", node); }
    void onClose(Node* node) { record("close", node); }
    // A handler that closes the dialog, the way screens do.
    void onOkAndRemove(Node* node)
    {
        record("ok", node);
        static_cast<DialogLayer*>(node)->RemoveDialogFromTarget(this);
    }

    bool onTouchBegan(Touch*) override
    {
        ++touchesBelow;
        return true;
    }

    std::vector<std::string> calls;
    std::vector<Node*> nodes;
    int touchesBelow = 0;

private:
    void record(const char* name, Node* node)
    {
        calls.push_back(name);
        nodes.push_back(node);
    }
};

using Calls = std::vector<std::string>;

struct Button
{
    int tag;
    Vec2 position;
    float scale;
    std::string frame;
    bool operator==(const Button&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Button& b)
{
    return out << "{tag " << b.tag << " at (" << b.position.x << ", " << b.position.y << ") scale " << b.scale
               << " " << b.frame << "}";
}

template <class T> std::vector<T*> childrenOf(Node* node)
{
    std::vector<T*> found;
    for (Node* child : node->getChildren())
        if (auto* typed = dynamic_cast<T*>(child))
            found.push_back(typed);
    return found;
}

// The buttons of a dialog's menu, in the order they were added.
std::vector<Button> buttonsOf(Node* dialog)
{
    std::vector<Button> buttons;
    for (Menu* menu : childrenOf<Menu>(dialog))
        for (MenuItem* item : childrenOf<MenuItem>(menu))
            buttons.push_back(
                {item->getTag(), item->getPosition(), item->getScale(), item->describeContent()});
    return buttons;
}

class Dialogs : public ScreenTest
{
protected:
    static void SetUpTestSuite()
    {
        ScreenArt::dialogBoxes();
        ScreenArt::image("Images/Back/popup_back.png", 500, 300);
        for (const char* name :
             {"btn_unityads_normal", "btn_unityads_selected", "btn_tnkads_normal", "btn_tnkads_selected"})
            ScreenArt::image(std::string("Images/") + name + ".png", 140, 60);
        for (const char* portrait : {"npc/1", "npc/7", "npc/3", "mob/5"})
            ScreenArt::image(std::string("Images/") + portrait + ".png", 200, 300);
        ScreenArt::font("Fonts/Daum_SemiBold.ttf");
        ScreenArt::write(kClick, "RIFF");
    }

    void SetUp() override
    {
        ScreenTest::SetUp();
        audio = ScreenArt::use();
        host = Host::create();
        runWithRoot(host, 11111);
    }

    // Shows the dialog the way screens do: at the window's centre, with its tag and z-order.
    template <class D>
    D* show(D* dialog, int tag = DialogLayer::kMessageTag, int zOrder = DialogLayer::kMessageZOrder)
    {
        EXPECT_NE(dialog, nullptr);
        if (!dialog)
            return nullptr;
        dialog->setPosition(kCentre);
        host->addChild(dialog, zOrder, tag);
        return dialog;
    }
    QuestDialog* showQuest(QuestDialog* dialog)
    {
        return show(dialog, DialogLayer::kQuestTag, DialogLayer::kQuestZOrder);
    }

    // A tap at a point of the dialog's own space.
    void tapDialog(Vec2 local) { tap(kCentre.x + local.x, kCentre.y + local.y); }

    int clicks() const
    {
        int count = 0;
        for (const std::string& call : audio->calls())
            count += call.ends_with(std::string(" ") + kClick);
        return count;
    }

    Host* host = nullptr;
    RecordingAudioBackend* audio = nullptr;
};

TEST_F(Dialogs, MessageDialogShowsTheButtonsOfItsHandlers)
{
    using Sel = DialogLayer::Selector<Host>;
    struct Case
    {
        const char* name;
        engine::LanguageType language;
        Sel ok, cancel;
        std::vector<Button> buttons;
    };
    const std::string en = "message_dialog/btn_", kr = "_kr";
    const Case cases[] = {
        {"OK alone",
         LanguageType::English,
         &Host::onOk,
         nullptr,
         {{1, {0, -107}, 1.12f, en + "ok_normal.png"}}},
        {"OK and Cancel",
         LanguageType::English,
         &Host::onOk,
         &Host::onCancel,
         {{0, {-82, -107}, 1.12f, en + "cancel_normal.png"}, {1, {80, -107}, 1.12f, en + "ok_normal.png"}}},
        {"Korean OK and Cancel",
         LanguageType::Korean,
         &Host::onOk,
         &Host::onCancel,
         {{0, {-82, -107}, 1.12f, en + "cancel_kr_normal.png"},
          {1, {80, -107}, 1.12f, en + "ok_kr_normal.png"}}},
        {"Cancel alone",
         LanguageType::English,
         nullptr,
         &Host::onCancel,
         {{0, {-82, -107}, 1.12f, en + "cancel_normal.png"}}},
        {"no handler: no button", LanguageType::English, nullptr, nullptr, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceLanguage device(c.language);
        MessageDialog* dialog = show(MessageDialog::create("Title", host, c.ok, c.cancel));
        EXPECT_EQ(buttonsOf(dialog), c.buttons);
        auto sprites = childrenOf<Sprite>(dialog);
        ASSERT_FALSE(sprites.empty());
        EXPECT_EQ(sprites[0]->getSourceName(), "message_dialog/dialog_back.png");
        EXPECT_EQ(sprites[0]->getPosition(), Vec2::ZERO);
        dialog->RemoveDialogFromTarget(host);
    }
}

TEST_F(Dialogs, MessageDialogButtonsRunTheirHandlersWithTheDialogAndTakeEveryTouch)
{
    MessageDialog* dialog = show(MessageDialog::create("Sure?", host, &Host::onOk, &Host::onCancel));
    tapDialog({80, -107});
    tapDialog({-82, -107});
    EXPECT_EQ(host->calls, (Calls{"ok", "cancel"}));
    EXPECT_EQ(host->nodes, (std::vector<Node*>{dialog, dialog}));
    EXPECT_EQ(clicks(), 2);

    tap(100, 650); // away from the buttons
    Director::getInstance()->handleBackKey();
    EXPECT_EQ(host->calls.size(), 2u);
    EXPECT_EQ(host->touchesBelow, 0);
    EXPECT_EQ(dialog->getTouchPriority(), DialogLayer::kTouchPriority);
    EXPECT_EQ(childrenOf<Menu>(dialog).at(0)->getTouchPriority(), DialogLayer::kMenuTouchPriority);

    dialog->RemoveDialogFromTarget(host);
    tap(100, 650);
    EXPECT_EQ(host->touchesBelow, 1);
}

TEST_F(Dialogs, AHandlerMayRemoveItsDialog)
{
    show(MessageDialog::create("Bye", host, &Host::onOkAndRemove, nullptr));
    tapDialog({0, -107});
    EXPECT_EQ(host->calls, Calls{"ok"});
    EXPECT_EQ(host->getChildByTag(DialogLayer::kMessageTag), nullptr);
    stepFrame();
    tapDialog({0, -107});
    EXPECT_EQ(host->calls, Calls{"ok"});
    EXPECT_EQ(host->touchesBelow, 1);
}

TEST_F(Dialogs, MessageLabelsAreStackedAroundTheMiddle)
{
    struct Case
    {
        const char* name;
        bool large;
        const char* title;
        const char* text;
    };
    const Case cases[] = {
        {"message, two short lines", false, "Gold", "You received 100 gold."},
        {"message, tall title: the half height stops at 70", false, "one\ntwo\nthree\nfour\nfive\nsix",
         "and more"},
        {"large, two lines", true, "Free gold", "Watch an ad"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DialogLayer* dialog =
            c.large ? static_cast<DialogLayer*>(
                          show(LargeDialog::create(c.title, c.text, host, &Host::onTnk, nullptr, nullptr)))
                    : show(MessageDialog::create(c.title, c.text, host, &Host::onOk, nullptr));
        auto labels = childrenOf<Label>(dialog);
        ASSERT_EQ(labels.size(), 2u);
        Label* title = labels[0];
        Label* text = labels[1];
        EXPECT_EQ(title->getString(), c.title);
        EXPECT_EQ(text->getString(), c.text);
        EXPECT_EQ(title->getColor(), Color3B(226, 162, 9));
        EXPECT_EQ(text->getColor(), Color3B(251, 232, 135));
        EXPECT_EQ(title->getAnchorPoint(), Vec2(0.5f, 1));
        EXPECT_EQ(text->getAnchorPoint(), Vec2(0.5f, 1));
        EXPECT_EQ(title->getDimensions(), Size::ZERO);
        const float h1 = title->getContentSize().height, h2 = text->getContentSize().height;
        ASSERT_GT(h1, 0);
        const float half = std::min((h1 + h2) / 2, 70.0f);
        EXPECT_FLOAT_EQ(title->getPositionY(), 12 + half);
        EXPECT_FLOAT_EQ(text->getPositionY(), 12 + half - h1 - 2);
        EXPECT_EQ(title->getPositionX(), 0);
        EXPECT_EQ(title->getFontSize(), 25);
        dialog->RemoveDialogFromTarget(host);
    }
    MessageDialog* dialog = show(
        MessageDialog::create("one\ntwo\nthree\nfour\nfive\nsix", "and more", host, &Host::onOk, nullptr));
    const Label* tall = childrenOf<Label>(dialog).at(0);
    EXPECT_GT(tall->getContentSize().height / 2, 70) << "the tall case must reach the cap";
}

TEST_F(Dialogs, ATitleAloneIsWrappedInTheMiddleAndNoTitleMeansNoText)
{
    struct Case
    {
        const char* name;
        DialogLayer* dialog;
        size_t labels;
        Size box;
    };
    MessageDialog* single = show(MessageDialog::create("Saved.", host, &Host::onOk, nullptr));
    LargeDialog* wide =
        show(LargeDialog::create("Watch an ad for gold", host, nullptr, &Host::onUnity, nullptr));
    MessageDialog* untitled = show(MessageDialog::create("", "a second line", host, &Host::onOk, nullptr));
    LargeDialog* untitledLarge =
        show(LargeDialog::create("", "a second line", host, nullptr, nullptr, &Host::onClose));
    MessageDialog* sized = show(MessageDialog::create(31, "Sized", host, &Host::onOk, nullptr));
    const Case cases[] = {{"message", single, 1, {400, 400}},
                          {"large", wide, 1, {600, 400}},
                          {"message without title", untitled, 0, {}},
                          {"large without title", untitledLarge, 0, {}},
                          {"message with font size", sized, 1, {400, 400}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto labels = childrenOf<Label>(c.dialog);
        ASSERT_EQ(labels.size(), c.labels);
        if (labels.empty())
            continue;
        EXPECT_EQ(labels[0]->getDimensions(), c.box);
        EXPECT_EQ(labels[0]->getStyle().hAlign, TextHAlignment::Center);
        EXPECT_EQ(labels[0]->getStyle().vAlign, TextVAlignment::Center);
        EXPECT_EQ(labels[0]->getColor(), Color3B(251, 232, 135));
        EXPECT_EQ(labels[0]->getAnchorPoint(), Vec2::ANCHOR_MIDDLE);
        EXPECT_EQ(labels[0]->getPosition(), Vec2(0, 22));
    }
    EXPECT_EQ(childrenOf<Label>(sized).at(0)->getFontSize(), 31);
    EXPECT_EQ(childrenOf<Label>(single).at(0)->getFontSize(), 25);
}

TEST_F(Dialogs, LargeDialogPlacesItsButtonsByWhichArePresent)
{
    using Sel = DialogLayer::Selector<Host>;
    struct Case
    {
        Sel tnk, unity, close;
        std::vector<Button> buttons;
    };
    const Button close{2, {0, -220}, 1.12f, "message_dialog/btn_cancel_normal.png"};
    const Button unity{0, {0, -220}, 1.12f, "Images/btn_unityads_normal.png"};
    const Button tnk{1, {0, -220}, 1.12f, "Images/btn_tnkads_normal.png"};
    auto at = [](Button b, float x) {
        b.position.x = x;
        return b;
    };
    const Case cases[] = {
        {&Host::onTnk, &Host::onUnity, &Host::onClose, {at(close, -150), at(unity, 0), at(tnk, 150)}},
        {nullptr, &Host::onUnity, &Host::onClose, {at(close, -82), at(unity, 82)}},
        {&Host::onTnk, nullptr, &Host::onClose, {at(close, -82), at(tnk, 82)}},
        {&Host::onTnk, &Host::onUnity, nullptr, {at(unity, -82), at(tnk, 82)}},
        {nullptr, nullptr, &Host::onClose, {close}},
        {nullptr, &Host::onUnity, nullptr, {unity}},
        {&Host::onTnk, nullptr, nullptr, {tnk}},
        {nullptr, nullptr, nullptr, {}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        const Case& c = cases[i];
        LargeDialog* dialog = show(LargeDialog::create("Gold", host, c.tnk, c.unity, c.close));
        EXPECT_EQ(buttonsOf(dialog), c.buttons);
        Sprite* back = childrenOf<Sprite>(dialog).at(0);
        EXPECT_EQ(back->getSourceName(), "Images/Back/popup_back.png");
        EXPECT_EQ(back->getScaleX(), 1.5f);
        EXPECT_EQ(back->getScaleY(), 1.1f);
        dialog->RemoveDialogFromTarget(host);
    }
}

TEST_F(Dialogs, LargeDialogButtonsRunTnkUnityAndClose)
{
    LargeDialog* dialog =
        show(LargeDialog::create("Gold", "for an ad", host, &Host::onTnk, &Host::onUnity, &Host::onClose));
    tapDialog({150, -220});
    tapDialog({0, -220});
    tapDialog({-150, -220});
    Director::getInstance()->handleBackKey(); // ignored
    tap(100, 650);                            // taken, does nothing
    EXPECT_EQ(host->calls, (Calls{"tnk", "unity", "close"}));
    EXPECT_EQ(host->nodes, (std::vector<Node*>{dialog, dialog, dialog}));
    EXPECT_EQ(host->touchesBelow, 0);
    EXPECT_EQ(clicks(), 3);
}

TEST_F(Dialogs, QuestDialogWithOnlyANextHandlerAdvancesOnTapNextAndBack)
{
    struct Case
    {
        const char* name;
        int nextButtonOnly;
        float nextScale;
        Calls afterTapNextBack;
    };
    const Case cases[] = {{"tap anywhere too", 0, 1.0f, {"next", "next", "next"}},
                          {"nextButtonOnly ignores taps", 1, 1.3f, {"next", "next"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host->calls.clear();
        QuestDialog* dialog = QuestDialog::create("Welcome, lord.", 3, host, &Host::onNext);
        ASSERT_NE(dialog, nullptr);
        dialog->nextButtonOnly = c.nextButtonOnly;
        showQuest(dialog);
        EXPECT_EQ(
            buttonsOf(dialog),
            (std::vector<Button>{{1, {260, -205}, c.nextScale, "quest_dialog/btn_quest_next_normal.png"}}));
        tap(100, 650);
        tapDialog({260, -205});
        Director::getInstance()->handleBackKey();
        EXPECT_EQ(host->calls, c.afterTapNextBack);
        EXPECT_EQ(host->touchesBelow, 0);
        dialog->RemoveDialogFromTarget(host);
    }
}

TEST_F(Dialogs, QuestDialogOkAndCancelAreFollowedByNextAndTapsAreIgnored)
{
    QuestDialog* dialog = showQuest(QuestDialog::create(30, "", "Take the quest?", 1, 0, host, &Host::onOk,
                                                        &Host::onCancel, &Host::onNext));
    tap(100, 650);
    EXPECT_TRUE(host->calls.empty());
    tapDialog({-260, -205}); // OK
    tapDialog({-130, -205}); // Cancel
    EXPECT_EQ(host->calls, (Calls{"ok", "next", "cancel", "next"}));
    EXPECT_EQ(host->nodes, (std::vector<Node*>(4, dialog)));
    Director::getInstance()->handleBackKey();
    EXPECT_EQ(host->calls.back(), "next");
    EXPECT_EQ(host->calls.size(), 5u);
    EXPECT_EQ(clicks(), 2);
}

TEST_F(Dialogs, QuestDialogButtonsSitByTheirSide)
{
    using Sel = DialogLayer::Selector<Host>;
    struct Case
    {
        int side;
        Sel ok, cancel;
        std::vector<Button> buttons;
    };
    const std::string f = "quest_dialog/btn_quest_";
    const Case cases[] = {
        {0,
         &Host::onOk,
         &Host::onCancel,
         {{3, {-130, -205}, 1, f + "cancel_normal.png"}, {2, {-260, -205}, 1, f + "ok_normal.png"}}},
        {0, nullptr, &Host::onCancel, {{3, {-260, -205}, 1, f + "cancel_normal.png"}}},
        {0, &Host::onOk, nullptr, {{2, {-260, -205}, 1, f + "ok_normal.png"}}},
        {1,
         &Host::onOk,
         &Host::onCancel,
         {{3, {260, -205}, 1, f + "cancel_normal.png"}, {2, {130, -205}, 1, f + "ok_normal.png"}}},
        {1, &Host::onOk, nullptr, {{2, {260, -205}, 1, f + "ok_normal.png"}}},
        {1, nullptr, &Host::onCancel, {{3, {260, -205}, 1, f + "cancel_normal.png"}}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        const Case& c = cases[i];
        QuestDialog* dialog =
            showQuest(QuestDialog::create(25, "", "Ready?", 3, c.side, host, c.ok, c.cancel, &Host::onNext));
        EXPECT_EQ(buttonsOf(dialog), c.buttons);
        for (Menu* menu : childrenOf<Menu>(dialog))
            for (Node* item : menu->getChildren())
                EXPECT_EQ(item->getLocalZOrder(), 1);
        dialog->RemoveDialogFromTarget(host);
    }
    DeviceLanguage korean(LanguageType::Korean);
    QuestDialog* dialog = showQuest(
        QuestDialog::create(25, "", "Ready?", 3, 0, host, &Host::onOk, &Host::onCancel, &Host::onNext));
    EXPECT_EQ(buttonsOf(dialog), (std::vector<Button>{{3, {-130, -205}, 1, f + "cancel_kr_normal.png"},
                                                      {2, {-260, -205}, 1, f + "ok_kr_normal.png"}}));
}

TEST_F(Dialogs, QuestDialogPortraitsAndText)
{
    // The text keeps its place and its 590-wide box where the portrait (here 300 wide once
    // scaled) leaves room, keeps 10 clear of the portrait and of the box's edge (at ±350
    // here), and stops 10 above the Next button (its top at −180 here).
    struct Case
    {
        int portraitId;
        int side;
        const char* image; // none: no portrait
        Vec2 anchor;
        float x;
        float textX;
        float textWidth;
    };
    const Case cases[] = {
        {1, 0, "Images/npc/1.png", {0, 0}, 216.5f, -306, 512.5f},
        {7, 0, "Images/npc/7.png", {0, 0}, 71, -306, 367},
        {3, 0, "Images/npc/3.png", {0, 0}, 275, -306, 571},
        {100005, 0, "Images/mob/5.png", {0, 0}, 275, -306, 571},
        {1, 1, "Images/npc/1.png", {1, 0}, -231.5f, -221.5f, 561.5f},
        {7, 1, "Images/npc/7.png", {1, 0}, -243.5f, -233.5f, 573.5f},
        {3, 1, "Images/npc/3.png", {1, 0}, -275, -265, 590},
        {100005, 1, "Images/mob/5.png", {1, 0}, -275, -265, 590},
        {0, 0, nullptr, {}, 0, -306, 590},
        {-1, 1, nullptr, {}, 0, -276, 590},
        {42, 0, nullptr, {}, 0, -306, 590}, // no such picture
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "portrait " << c.portraitId << " side " << c.side);
        QuestDialog* dialog = showQuest(
            QuestDialog::create(25, "name", "Hello there", c.portraitId, c.side, host, &Host::onNext));
        auto sprites = childrenOf<Sprite>(dialog); // background, portrait, then the text label
        ASSERT_GE(sprites.size(), 2u);
        EXPECT_EQ(sprites[0]->getSourceName(), "quest_dialog/quest_back.png");
        EXPECT_EQ(sprites[0]->getPosition(), Vec2(0, -130));
        if (c.image) {
            Sprite* portrait = sprites[1];
            EXPECT_EQ(portrait->getSourceName(), c.image);
            EXPECT_EQ(portrait->getAnchorPoint(), c.anchor);
            EXPECT_EQ(portrait->getPosition(), Vec2(c.x, -304));
            EXPECT_EQ(portrait->getScale(), 1.5f);
        } else {
            EXPECT_EQ(sprites.size(), 2u);
        }
        auto labels = childrenOf<Label>(dialog);
        ASSERT_EQ(labels.size(), 1u);
        Label* text = labels[0];
        EXPECT_EQ(text->getString(), "Hello there");
        EXPECT_EQ(text->getPosition(), Vec2(c.textX, -68));
        EXPECT_EQ(text->getAnchorPoint(), Vec2(0, 1));
        EXPECT_EQ(text->getDimensions(), Size(c.textWidth, 102));
        EXPECT_EQ(text->getStyle().hAlign, TextHAlignment::Left);
        EXPECT_EQ(text->getColor(), Color3B::BLACK);
        dialog->RemoveDialogFromTarget(host);
    }
}

TEST_F(Dialogs, QuestDialogFontSizeIsUsedOnlyByTheThreeHandlerCreate)
{
    using Sel = DialogLayer::Selector<Host>;
    const Sel ok = &Host::onOk, cancel = &Host::onCancel, next = &Host::onNext;
    struct Case
    {
        const char* name;
        QuestDialog* dialog;
        float fontSize;
    };
    const Case cases[] = {
        {"text and portrait", QuestDialog::create("Hi", 3, host, next), 25},
        {"font size ignored", QuestDialog::create(40, "Hi", 3, host, next), 25},
        {"font size ignored with side", QuestDialog::create(40, "n", "Hi", 3, 1, host, next), 25},
        {"three handlers, 40", QuestDialog::create(40, "n", "Hi", 3, 0, host, ok, cancel, next), 40},
        {"three handlers, 3", QuestDialog::create(3, "n", "Hi", 3, 0, host, ok, cancel, next), 3},
        {"three handlers, 2", QuestDialog::create(2, "n", "Hi", 3, 0, host, ok, cancel, next), 25},
        {"three handlers, -5", QuestDialog::create(-5, "n", "Hi", 3, 0, host, ok, cancel, next), 25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        showQuest(c.dialog);
        EXPECT_EQ(childrenOf<Label>(c.dialog).at(0)->getFontSize(), c.fontSize);
        c.dialog->RemoveDialogFromTarget(host);
    }
    QuestDialog* silent = showQuest(QuestDialog::create(25, "n", nullptr, 3, 0, host, next));
    EXPECT_TRUE(childrenOf<Label>(silent).empty()); // a null text is an empty one
}

TEST_F(Dialogs, DialogsOwnTheirHandlersUntilTheyAreDestroyed)
{
    stepFrame();
    const unsigned before = host->getReferenceCount();
    {
        RefPtr<QuestDialog> dialog(
            QuestDialog::create(25, "", "Hi", 3, 0, host, &Host::onOk, &Host::onCancel, &Host::onNext));
        stepFrame();
        EXPECT_EQ(host->getReferenceCount(), before + 3);
    }
    stepFrame();
    EXPECT_EQ(host->getReferenceCount(), before);

    // A selector without a target could never be called: no dialog.
    EXPECT_EQ(MessageDialog::create("x", static_cast<Host*>(nullptr), &Host::onOk, nullptr), nullptr);
    EXPECT_EQ(LargeDialog::create("x", static_cast<Host*>(nullptr), nullptr, nullptr, &Host::onClose),
              nullptr);
    EXPECT_EQ(QuestDialog::create("x", 1, static_cast<Host*>(nullptr), &Host::onNext), nullptr);
    EXPECT_NE(MessageDialog::create("x", static_cast<Host*>(nullptr), nullptr, nullptr), nullptr);
}

TEST_F(Dialogs, LeavingTheStageRemovesTheAtlasFrames)
{
    SpriteFrameCache& frames = SpriteFrameCache::getInstance();
    QuestDialog* quest = showQuest(QuestDialog::create("Hi", 3, host, &Host::onNext));
    MessageDialog* message = show(MessageDialog::create("Hi", host, &Host::onOk, nullptr));
    EXPECT_NE(frames.getSpriteFrameByName("quest_dialog/quest_back.png"), nullptr);
    EXPECT_NE(frames.getSpriteFrameByName("message_dialog/dialog_back.png"), nullptr);
    quest->RemoveDialogFromTarget(host);
    message->RemoveDialogFromTarget(host);
    EXPECT_EQ(frames.getSpriteFrameByName("quest_dialog/quest_back.png"), nullptr);
    EXPECT_EQ(frames.getSpriteFrameByName("message_dialog/dialog_back.png"), nullptr);
}

TEST_F(Dialogs, WithoutArtTheDialogsStillTakeTouchesAndAnswerTheBackKey)
{
    const std::string empty = (writable() / "no-art").string();
    std::filesystem::create_directories(empty);
    FileUtils::getInstance().setSearchPaths({empty});
    MessageDialog* message =
        show(MessageDialog::create("No art", "at all", host, &Host::onOk, &Host::onCancel));
    QuestDialog* quest = showQuest(QuestDialog::create("Hi", 100005, host, &Host::onNext));
    EXPECT_TRUE(buttonsOf(message).empty());
    EXPECT_TRUE(buttonsOf(quest).empty());
    EXPECT_TRUE(childrenOf<Sprite>(quest).empty());
    tap(640, 360);
    Director::getInstance()->handleBackKey();
    EXPECT_EQ(host->calls, (Calls{"next", "next"})); // the tap and the back key
    EXPECT_EQ(host->touchesBelow, 0);
}

} // namespace
