#include <cmath>

#include "EngineFixture.h"

using namespace engine;

namespace {

// A node that counts the runs of its selectors.
class Counter : public Node
{
public:
    static Counter* create()
    {
        auto* counter = new Counter();
        counter->autorelease();
        return counter;
    }
    void tick(float) { ++ticks; }
    void once(float) { ++onceRuns; }
    void selfStopping(float)
    {
        ++selfRuns;
        unschedule(&Counter::selfStopping);
    }
    void ended(Node* node)
    {
        endedWith = node;
        endedAtFrame = Director::getInstance()->getTotalFrames();
    }

    int ticks = 0, onceRuns = 0, selfRuns = 0;
    Node* endedWith = nullptr;
    unsigned endedAtFrame = 0;
};

using Actions = EngineFixture;

TEST_F(Actions, SequenceCallsBackOnTheRightFrameWithTheNode)
{
    Scene* scene = runScene();
    Counter* node = Counter::create();
    scene->addChild(node);
    // 0.5 s move + 0.25 s delay = 48 frames of 1/64 s: the call comes in the 48th frame.
    node->runAction(Sequence::create(MoveTo::create(0.5f, {100, 0}), DelayTime::create(0.25f),
                                     CallFuncN::create(node, &Counter::ended)));
    unsigned start = director()->getTotalFrames();
    frames(16);
    EXPECT_FLOAT_EQ(node->getPositionX(), 50);
    frames(31);
    EXPECT_EQ(node->endedWith, nullptr);
    EXPECT_FLOAT_EQ(node->getPositionX(), 100);
    frames(1);
    EXPECT_EQ(node->endedWith, node);
    EXPECT_EQ(node->endedAtFrame, start + 47); // the frame counter advances after the frame
    EXPECT_EQ(node->getNumberOfRunningActions(), 0u);
}

TEST_F(Actions, ZeroLengthStepsCompleteInTheFrameTheyStart)
{
    Scene* scene = runScene();
    Counter* node = Counter::create();
    node->setOpacity(0);
    scene->addChild(node);
    node->runAction(Sequence::create(FadeIn::create(0), CallFuncN::create(node, &Counter::ended)));
    frames(1);
    EXPECT_EQ(node->getOpacity(), 255);
    EXPECT_EQ(node->endedWith, node);
}

TEST_F(Actions, TwoActionsOnOneNodeRunSideBySide)
{
    Scene* scene = runScene();
    Node* node = Node::create();
    scene->addChild(node);
    node->runAction(MoveBy::create(1, {60, 0}));
    node->runAction(RotateBy::create(0.5f, 90));
    frames(32);
    EXPECT_FLOAT_EQ(node->getPositionX(), 30);
    EXPECT_FLOAT_EQ(node->getRotation(), 90);
    EXPECT_EQ(node->getNumberOfRunningActions(), 1u);
    frames(32);
    EXPECT_FLOAT_EQ(node->getPositionX(), 60);
}

TEST_F(Actions, RemovalWithCleanupStopsActionsWithoutCleanupPausesThem)
{
    Scene* scene = runScene();
    RefPtr<Node> cleaned = Node::create();
    RefPtr<Node> kept = Node::create();
    for (Node* n : {cleaned.get(), kept.get()}) {
        scene->addChild(n);
        n->runAction(MoveBy::create(1, {60, 0}));
    }
    frames(32);
    scene->removeChild(cleaned.get(), true);
    scene->removeChild(kept.get(), false);
    frames(10);
    EXPECT_FLOAT_EQ(kept->getPositionX(), 30); // paused while off stage
    EXPECT_EQ(cleaned->getNumberOfRunningActions(), 0u);
    EXPECT_EQ(kept->getNumberOfRunningActions(), 1u);

    scene->addChild(kept.get());
    scene->addChild(cleaned.get());
    frames(32);
    EXPECT_FLOAT_EQ(kept->getPositionX(), 60); // resumed on entering again
    EXPECT_FLOAT_EQ(cleaned->getPositionX(), 30);
}

TEST_F(Actions, RepeatForeverRestartsAndScaleAndFadeReachTheirTargets)
{
    Scene* scene = runScene();
    Counter* node = Counter::create();
    scene->addChild(node);
    node->runAction(RepeatForever::create(
        Sequence::create(DelayTime::create(0.1f), CallFunc::create([node] { node->tick(0); }))));
    node->runAction(Spawn::create(ScaleTo::create(0.5f, 2.0f), FadeTo::create(0.25f, 100)));
    frames(64);
    EXPECT_NEAR(node->ticks, 10, 1);
    EXPECT_FLOAT_EQ(node->getScale(), 2.0f);
    EXPECT_EQ(node->getOpacity(), 100);
}

TEST_F(Actions, RotateToTurnsTheShortWaySoAHalfTurnLoopSpinsOneWay)
{
    Scene* scene = runScene();
    Node* icon = Node::create();
    scene->addChild(icon);
    icon->runAction(
        RepeatForever::create(Sequence::create(RotateTo::create(0.5f, -180), RotateTo::create(0.5f, -360))));
    float previous = icon->getRotation();
    float turned = 0;
    for (int i = 0; i < 160; ++i) { // two and a half turns
        frames(1);
        float step = std::remainder(icon->getRotation() - previous, 360.0f);
        EXPECT_LT(step, 0) << "frame " << i; // always counter-clockwise
        turned += step;
        previous = icon->getRotation();
    }
    EXPECT_NEAR(turned, -900, 6);
}

using Scheduling = EngineFixture;

TEST_F(Scheduling, OneShotRunsOnceAndReschedulingKeepsThePendingRun)
{
    Scene* scene = runScene();
    Counter* node = Counter::create();
    scene->addChild(node);
    node->scheduleOnce(&Counter::once, 0.5f);
    frames(16);
    node->scheduleOnce(&Counter::once, 0.5f); // pending: no reset, no second run
    frames(15);
    EXPECT_EQ(node->onceRuns, 0);
    frames(1);
    EXPECT_EQ(node->onceRuns, 1);
    frames(60);
    EXPECT_EQ(node->onceRuns, 1);
    EXPECT_FALSE(node->isScheduled(&Counter::once));
}

// A part of a screen schedules its selectors on the screen's node: pending runs are kept as for the
// node's own, and removing the node with cleanup ends them.
TEST_F(Scheduling, AnOwnersOneShotRunsOnTheNodesSchedulerAndEndsWithIt)
{
    struct Part : Ref
    {
        int runs = 0;
        void once(float) { ++runs; }
    };
    Scene* scene = runScene();
    Counter* node = Counter::create();
    scene->addChild(node);
    RefPtr<Part> part(new Part);
    part->release();
    node->scheduleOnce(part.get(), &Part::once, 0.5f);
    frames(16);
    node->scheduleOnce(part.get(), &Part::once, 0.5f); // pending: no reset, no second run
    EXPECT_TRUE(node->isScheduled(part.get(), &Part::once));
    frames(16);
    EXPECT_EQ(part->runs, 1);
    EXPECT_FALSE(node->isScheduled(part.get(), &Part::once));

    node->scheduleOnce(part.get(), &Part::once, 0.5f);
    node->unschedule(part.get(), &Part::once);
    node->scheduleOnce(part.get(), &Part::once, 0.1f);
    scene->removeChild(node, true);
    frames(60);
    EXPECT_EQ(part->runs, 1);
}

TEST_F(Scheduling, SelectorMayUnscheduleItselfWhileRunning)
{
    Scene* scene = runScene();
    Counter* node = Counter::create();
    scene->addChild(node);
    node->schedule(&Counter::selfStopping, 0.1f);
    node->schedule(&Counter::tick);
    frames(30);
    EXPECT_EQ(node->selfRuns, 1);
    EXPECT_EQ(node->ticks, 30);
}

TEST_F(Scheduling, DirectorPauseStopsSchedulerAndActionsButNotTouches)
{
    Scene* scene = runScene();
    Counter* node = Counter::create();
    scene->addChild(node);
    node->schedule(&Counter::tick);
    node->runAction(MoveBy::create(1, {60, 0}));
    auto* menuItem = MenuItemSprite::create(Node::create(), nullptr);
    menuItem->setContentSize({100, 100});
    menuItem->setPosition(200, 200);
    int taps = 0;
    menuItem->setCallback([&taps](Ref*) { ++taps; });
    scene->addChild(Menu::create(menuItem));
    frames(1);

    director()->pause();
    frames(30);
    EXPECT_EQ(node->ticks, 1);
    EXPECT_FLOAT_EQ(node->getPositionX(), 60 * kFrame);
    tap(200, 200);
    EXPECT_EQ(taps, 1);

    director()->resume();
    director()->resume(); // harmless
    frames(1);
    EXPECT_EQ(node->ticks, 2);
}

TEST_F(Scheduling, FrameTimeIsCapped)
{
    Scene* scene = runScene();
    Node* node = Node::create();
    scene->addChild(node);
    node->runAction(MoveBy::create(10, {100, 0}));
    director()->mainLoop(600); // a ten-minute stall
    EXPECT_NEAR(node->getPositionX(), 100 * Director::kMaxFrameTime / 10, 1e-3);
}

} // namespace
