/*
 * Checks the node tree: draw order, coordinate conversion, lookup by tag, handling of null and
 * missing resources, and object lifetime. Draw order is read from ids that probes append to a
 * shared vector during a visit, while positions are compared with hand-computed points. Where a
 * failure should be reported, the fixture's captured log lines are cleared first and counted
 * afterwards, so each count belongs to one step.
 */
#include <cmath>

#include "EngineFixture.h"

using namespace engine;

namespace {

// Records the order in which nodes are drawn.
class DrawProbe : public Node
{
public:
    static DrawProbe* create(std::vector<int>* order, int id)
    {
        auto* probe = new DrawProbe(order, id);
        probe->autorelease();
        return probe;
    }
    // Doesn't touch the renderer, which is why the tests can visit the tree with a null one.
    void draw(Renderer*, const AffineTransform&) override { m_order->push_back(m_id); }

private:
    DrawProbe(std::vector<int>* order, int id) : m_order(order), m_id(id) {}
    std::vector<int>* m_order;
    int m_id;
};

using SceneGraph = EngineFixture;

TEST_F(SceneGraph, ChildrenDrawInZOrderAndEqualZInArrivalOrder)
{
    std::vector<int> order;
    Node* root = DrawProbe::create(&order, 0);
    root->addChild(DrawProbe::create(&order, 1), 2);
    root->addChild(DrawProbe::create(&order, 2), -1);
    root->addChild(DrawProbe::create(&order, 3), 2);
    root->addChild(DrawProbe::create(&order, 4), 0);
    root->addChild(DrawProbe::create(&order, 5), -1);
    root->visit(nullptr, AffineTransform());
    // Negative z before the parent itself; ties keep their arrival order.
    EXPECT_EQ(order, (std::vector<int>{2, 5, 0, 4, 1, 3}));

    order.clear();
    // The list is in draw order by now, so index 0 is node 2 and not node 1, which was added
    // first. Raising its z must trigger a new sort on the next visit.
    root->getChildren()[0]->setLocalZOrder(5); // node 2 moves to the end
    root->visit(nullptr, AffineTransform());
    EXPECT_EQ(order, (std::vector<int>{5, 0, 4, 1, 3, 2}));
}

TEST_F(SceneGraph, WorldPositionFollowsAnchorPositionScaleAndRotation)
{
    Node* parent = Node::create();
    parent->setPosition(100, 50);
    parent->setScale(2);
    Node* child = Node::create();
    child->setContentSize({40, 20});
    child->setAnchorPoint({0.5f, 0.5f});
    child->setPosition(10, 10);
    child->setRotation(90); // clockwise
    parent->addChild(child);

    struct Case
    {
        Vec2 local;
        Vec2 world;
    };
    // The anchor (20, 10) sits at the child's position; scale 2 and the quarter turn act around it.
    const Case cases[] = {
        {{20, 10}, {120, 70}}, // the anchor point itself
        {{40, 10}, {120, 30}}, // 20 to the right turns to 20 down, doubled
        {{20, 20}, {140, 70}}, // 10 up turns to 10 right, doubled
        {{0, 0}, {100, 110}},
    };
    // The uncommented case (0, 0) lies (-20, -10) from the anchor. A clockwise quarter turn makes
    // that (-10, 20), the child's position (0, 30), and the parent's scale and position (100,
    // 110). Converting back must undo all of it.
    for (const Case& c : cases) {
        Vec2 world = child->convertToWorldSpace(c.local);
        EXPECT_NEAR(world.x, c.world.x, 1e-3) << c.local.x << "," << c.local.y;
        EXPECT_NEAR(world.y, c.world.y, 1e-3) << c.local.x << "," << c.local.y;
        Vec2 back = child->convertToNodeSpace(world);
        EXPECT_NEAR(back.x, c.local.x, 1e-3);
        EXPECT_NEAR(back.y, c.local.y, 1e-3);
    }
}

TEST_F(SceneGraph, LayerPlacesItsCornerAndScalesAboutItsCentre)
{
    Layer* layer = Layer::create();
    layer->setScale(1.1f);
    Vec2 centre = layer->convertToWorldSpace({640, 360});
    EXPECT_NEAR(centre.x, 640, 1e-3);
    EXPECT_NEAR(centre.y, 360, 1e-3);
    Vec2 corner = layer->convertToWorldSpace({0, 0});
    // Scaling about the centre pushes the corner outwards: 640 - 704 = -64.
    EXPECT_NEAR(corner.x, 640 - 640 * 1.1f, 1e-3);

    layer->setScale(1);
    // The position places the layer's lower left corner, although scaling works around its centre.
    layer->setPosition(640, 360); // a dialog placed at the centre draws around that point
    Vec2 origin = layer->convertToWorldSpace({0, 0});
    EXPECT_NEAR(origin.x, 640, 1e-3);
    EXPECT_NEAR(origin.y, 360, 1e-3);
}

TEST_F(SceneGraph, TagsFindChildrenAndNullNodesAreIgnoredWithOneLine)
{
    Node* root = Node::create();
    Node* a = Node::create();
    // The arguments after the child are the z order and then the tag.
    root->addChild(a, 3, 77);
    EXPECT_EQ(root->getChildByTag(77), a);
    EXPECT_EQ(a->getLocalZOrder(), 3);
    EXPECT_EQ(root->getChildByTag(78), nullptr);

    logLines.clear();
    root->addChild(nullptr, 1, 2);
    EXPECT_EQ(root->runAction(nullptr), nullptr);
    EXPECT_EQ(root->getChildrenCount(), 1u);
    // One line for each of the two ignored calls, and the tree is left unchanged.
    EXPECT_EQ(logLines.size(), 2u);
}

TEST_F(SceneGraph, MissingImagesAndFramesGiveNullAndOneLogLine)
{
    logLines.clear();
    EXPECT_EQ(Sprite::create("Images/does_not_exist.png"), nullptr);
    EXPECT_EQ(logLines.size(), 1u);
    logLines.clear();
    EXPECT_EQ(Sprite::createWithSpriteFrameName("nothing.png"), nullptr);
    EXPECT_EQ(logLines.size(), 1u);
    logLines.clear();
    EXPECT_EQ(MenuItemImage::create("Images/none_normal.png", "Images/none_selected.png"), nullptr);
    // Both images are missing, yet the failure is reported once, not once per image.
    EXPECT_EQ(logLines.size(), 1u);
    logLines.clear();
    EXPECT_EQ(Label::createWithTTF("text", "Fonts/missing.ttf", 20), nullptr);
    EXPECT_EQ(logLines.size(), 1u);
    MenuItem* none = nullptr;
    // Null items are left out, so the menu itself is still created, but empty.
    EXPECT_EQ(Menu::create(none, none)->getChildrenCount(), 0u);
}

TEST_F(SceneGraph, AutoreleasedObjectsLiveUntilTheEndOfTheFrameUnlessRetained)
{
    Scene* scene = runScene();
    RefPtr<Node> kept = Node::create();
    Node* attached = Node::create();
    scene->addChild(attached);
    EXPECT_EQ(kept->getReferenceCount(), 2u); // the pool and the RefPtr
    // The pool is emptied at the end of the frame and gives up its reference to each node. Without
    // the RefPtr or the parent, that would have been the last one.
    frames(1);
    EXPECT_EQ(kept->getReferenceCount(), 1u);
    EXPECT_EQ(attached->getReferenceCount(), 1u); // its parent's
    EXPECT_EQ(AutoreleasePool::instance().size(), 0u);
}

} // namespace
