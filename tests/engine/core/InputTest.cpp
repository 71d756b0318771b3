/*
 * Checks who receives touches and the back key, in which order, and how frame coordinates map to
 * design coordinates. Probe layers and menu items append short strings to a vector owned by the
 * test, and the test compares the whole vector, so a missing, extra or misplaced call fails alike.
 * Input goes in through tap or directly through the director's handlers. Several tests clear the
 * vector between steps so that each comparison covers one step only. The last test needs no scene
 * and works on views alone.
 */
#include "EngineFixture.h"

using namespace engine;

namespace {

// A layer that records the touches it sees and claims them when told to.
class ProbeLayer : public Layer
{
public:
    // Sets priority and swallowing before touches are enabled, so the layer is fully configured by
    // the time it can be registered. The vector is only pointed to and stays the test's own.
    static ProbeLayer* create(std::vector<std::string>* seen, std::string name, int priority, bool swallows,
                              bool claims = true)
    {
        auto* layer = new ProbeLayer(seen, std::move(name), claims);
        layer->autorelease();
        layer->setTouchPriority(priority);
        layer->setSwallowsTouches(swallows);
        layer->setTouchEnabled(true);
        return layer;
    }
    bool onTouchBegan(Touch*) override
    {
        m_seen->push_back(m_name + ":began");
        // Claiming is what earns the layer the later ended call; by default a probe claims every
        // touch it is offered.
        return m_claims;
    }
    void onTouchEnded(Touch*) override { m_seen->push_back(m_name + ":ended"); }
    void keyBackClicked() override
    {
        m_seen->push_back(m_name + ":back");
        // Removes another node in the middle of the key dispatch, which the dispatcher has to cope
        // with.
        if (victim)
            victim->removeFromParent();
    }

    // Not owned. While it is null, the back key is only recorded.
    Node* victim = nullptr;

private:
    ProbeLayer(std::vector<std::string>* seen, std::string name, bool claims)
        : m_seen(seen), m_name(std::move(name)), m_claims(claims)
    {
    }
    std::vector<std::string>* m_seen;
    std::string m_name;
    bool m_claims;
};

// A 100 × 100 item at (x, y) whose taps are recorded.
MenuItem* probeItem(std::vector<std::string>* seen, const std::string& name, float x, float y)
{
    auto* item = MenuItemSprite::create(Node::create(), nullptr);
    // The item is built from an empty node, so its touch area has to be set by hand.
    item->setContentSize({100, 100});
    item->setPosition(x, y);
    // The name is captured by value, because the callback runs long after this function has
    // returned.
    item->setCallback([seen, name](Ref*) { seen->push_back(name + ":activated"); });
    return item;
}

using Touches = EngineFixture;

// Lower numbers are served first: -5, then the two layers at 0 with the later one ahead, then 10.
// When the newer layer swallows the touch, the older and the high one get neither its beginning
// nor its end.
TEST_F(Touches, HandlersAreServedByPriorityThenNewestFirstAndSwallowingStops)
{
    struct Case
    {
        const char* name;
        bool middleSwallows;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"non-swallowing passes on",
         false,
         {"low:began", "newer:began", "older:began", "high:began", "low:ended", "newer:ended", "older:ended",
          "high:ended"}},
        {"swallowing stops", true, {"low:began", "newer:began", "low:ended", "newer:ended"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene* scene = runScene();
        std::vector<std::string> seen;
        scene->addChild(ProbeLayer::create(&seen, "high", 10, false));
        scene->addChild(ProbeLayer::create(&seen, "older", 0, c.middleSwallows));
        scene->addChild(ProbeLayer::create(&seen, "newer", 0, c.middleSwallows));
        scene->addChild(ProbeLayer::create(&seen, "low", -5, false));
        tap(10, 10);
        EXPECT_EQ(seen, c.expected);
        // The framework calls SetUp once per test, so after the reset it is called by hand to give
        // the next case a fresh stage.
        director()->reset();
        SetUp();
    }
}

TEST_F(Touches, MenuIsServedBeforeItsLayerAndAModalLayerBlocksIt)
{
    Scene* scene = runScene();
    std::vector<std::string> seen;
    ProbeLayer* screen = ProbeLayer::create(&seen, "screen", 0, true);
    scene->addChild(screen);
    screen->addChild(Menu::create(probeItem(&seen, "button", 300, 300)));

    tap(300, 300);
    // The screen layer claims touches too, yet records nothing: the menu comes first and keeps the
    // touch.
    EXPECT_EQ(seen, (std::vector<std::string>{"button:activated"}));

    seen.clear();
    tap(600, 600); // beside the button: the menu does not claim it
    EXPECT_EQ(seen, (std::vector<std::string>{"screen:began", "screen:ended"}));

    seen.clear();
    // At -228 the overlay is served ahead of the menu, and because it swallows, the button under
    // it stays silent.
    ProbeLayer* overlay = ProbeLayer::create(&seen, "overlay", -228, true);
    scene->addChild(overlay, 100);
    tap(300, 300);
    EXPECT_EQ(seen, (std::vector<std::string>{"overlay:began", "overlay:ended"}));

    seen.clear();
    // Taking the overlay off the stage must also end its hold on touches, which the next tap
    // shows.
    overlay->removeFromParent();
    tap(300, 300);
    EXPECT_EQ(seen, (std::vector<std::string>{"button:activated"}));
}

TEST_F(Touches, MenuWithTouchOffOrHiddenItemsIgnoresTaps)
{
    Scene* scene = runScene();
    std::vector<std::string> seen;
    MenuItem* hidden = probeItem(&seen, "hidden", 500, 500);
    hidden->setVisible(false);
    MenuItem* disabled = probeItem(&seen, "disabled", 700, 500);
    disabled->setEnabled(false);
    Menu* menu = Menu::create(probeItem(&seen, "button", 300, 300), hidden, disabled);
    scene->addChild(menu);

    menu->setTouchEnabled(false);
    tap(300, 300);
    // Touch is on again before the next two taps, so those can only be refused because of the
    // items themselves.
    menu->setTouchEnabled(true);
    tap(500, 500);
    tap(700, 500);
    EXPECT_TRUE(seen.empty());

    // A touch that leaves the item before it ends does not activate it.
    director()->handleTouchBegan(1, 300, 720 - 300);
    // The raw handlers count y from the top, so 720 - 300 is the design height 300 used by tap.
    // The touch starts on the button and ends at (900, 100), far outside it.
    director()->handleTouchMoved(1, 900, 720 - 100);
    director()->handleTouchEnded(1, 900, 720 - 100);
    EXPECT_TRUE(seen.empty());
    // The same button still works afterwards: the abandoned touch leaves no state behind that
    // blocks it.
    tap(300, 300);
    EXPECT_EQ(seen, (std::vector<std::string>{"button:activated"}));
}

TEST_F(Touches, ToggleFlipsItsIndexBeforeCallingBack)
{
    Scene* scene = runScene();
    auto* on = MenuItemSprite::create(Node::create(), nullptr);
    auto* off = MenuItemSprite::create(Node::create(), nullptr);
    on->setContentSize({80, 80});
    off->setContentSize({80, 80});
    auto* toggle = MenuItemToggle::create({on, off});
    toggle->setPosition(400, 400);
    std::vector<unsigned> indexes;
    // Reads the index at the moment of the call. Starting from 0, flipping first gives 1 and then
    // 0; calling back first would give 0 and then 1.
    toggle->setCallback(
        [&](Ref* sender) { indexes.push_back(static_cast<MenuItemToggle*>(sender)->getSelectedIndex()); });
    scene->addChild(Menu::create(toggle));
    tap(400, 400);
    tap(400, 400);
    EXPECT_EQ(indexes, (std::vector<unsigned>{1, 0}));
    EXPECT_EQ(toggle->getSelectedItem(), on);
}

using BackKey = EngineFixture;

TEST_F(BackKey, ReachesEveryKeypadLayerOldestFirstWhileOneRemovesAnother)
{
    Scene* scene = runScene();
    std::vector<std::string> seen;
    auto* first = ProbeLayer::create(&seen, "first", 0, false);
    auto* second = ProbeLayer::create(&seen, "second", 0, false);
    auto* third = ProbeLayer::create(&seen, "third", 0, false);
    auto* fourth = ProbeLayer::create(&seen, "fourth", 0, false);
    // Layers are added and enabled in the same order, so "oldest" means the same by either
    // measure.
    for (ProbeLayer* layer : {first, second, third, fourth}) {
        scene->addChild(layer);
        layer->setKeypadEnabled(true);
    }
    fourth->setKeypadEnabled(false);
    second->victim = third; // removed before its turn: it hears nothing
    director()->handleBackKey();
    EXPECT_EQ(seen, (std::vector<std::string>{"first:back", "second:back"}));

    seen.clear();
    // The third layer is already off the stage, so the second has nothing left to remove. The
    // fourth now hears the key because its keypad is on again.
    second->victim = nullptr;
    fourth->setKeypadEnabled(true);
    director()->handleBackKey();
    EXPECT_EQ(seen, (std::vector<std::string>{"first:back", "second:back", "fourth:back"}));
}

TEST_F(BackKey, KeypadLayersOffStageHearNothing)
{
    Scene* scene = runScene();
    std::vector<std::string> seen;
    auto* layer = ProbeLayer::create(&seen, "layer", 0, false);
    layer->setKeypadEnabled(true); // before entering the stage
    scene->addChild(layer);
    director()->handleBackKey();
    // Leaving the stage is enough to stop delivery, without switching the keypad off; the second
    // key press adds no entry.
    layer->removeFromParent();
    director()->handleBackKey();
    EXPECT_EQ(seen, (std::vector<std::string>{"layer:back"}));
}

TEST(ShowAll, ScalesUniformlyWithBarsAndMapsTouchesBack)
{
    // The switch is static and outlives this test, so it is turned back on at the end for whatever
    // runs next.
    GLView::setRenderingEnabled(false);
    struct Case
    {
        int width, height;
        float scale;
        Vec2 origin;
    };
    // The scale is the smaller of the two ratios and the rest is split into equal bars. For 1024 x
    // 768 the ratios are 0.8 and about 1.07; the picture is 576 high, which leaves (768 - 576) / 2
    // = 96 on each side.
    const Case cases[] = {
        {1920, 1080, 1.5f, {0, 0}},  // same aspect: no bars
        {1024, 768, 0.8f, {0, 96}},  // 4:3: bars above and below
        {2000, 720, 1.0f, {360, 0}}, // wider: bars left and right
    };
    for (const Case& c : cases) {
        RefPtr<GLView> view = GLView::create(c.width, c.height);
        view->setDesignResolutionSize(1280, 720);
        EXPECT_FLOAT_EQ(view->getScale(), c.scale) << c.width << "x" << c.height;
        EXPECT_FLOAT_EQ(view->getViewportOrigin().x, c.origin.x);
        EXPECT_FLOAT_EQ(view->getViewportOrigin().y, c.origin.y);
        // The frame's centre is the design centre; the top-left of the picture is (0, 720).
        Vec2 centre = view->frameToDesign({c.width / 2.0f, c.height / 2.0f});
        EXPECT_NEAR(centre.x, 640, 1e-3);
        EXPECT_NEAR(centre.y, 360, 1e-3);
        // Frame y runs down and design y runs up, so the first picture row below the bar, y 96 in
        // the 4:3 case, maps to 720.
        Vec2 topLeft = view->frameToDesign({c.origin.x, c.origin.y});
        EXPECT_NEAR(topLeft.x, 0, 1e-3);
        EXPECT_NEAR(topLeft.y, 720, 1e-3);
    }
    GLView::setRenderingEnabled(true);
}

} // namespace
