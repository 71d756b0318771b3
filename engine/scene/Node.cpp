/*
 * Keeps a tree of retained children in draw order, works out where each node sits in its parent
 * and in the world, and passes stage entry, exit and drawing down the tree. Adding and reordering
 * go through one sorted insert, and removal through one detach step, so ownership, parent pointer
 * and list change together. The running flag links the parts: it decides whether an added child is
 * entered at once and whether new actions and callbacks start paused. Exit only pauses them, entry
 * resumes them, and cleanup removes them.
 */
#include "engine/scene/Node.h"

#include <algorithm>

#include "engine/action/Action.h"
#include "engine/action/ActionManager.h"
#include "engine/core/Director.h"

namespace engine {

namespace {

Scheduler& scheduler()
{
    return Director::getInstance()->getScheduler();
}

ActionManager& actionManager()
{
    return Director::getInstance()->getActionManager();
}

} // namespace

Node* Node::create()
{
    auto* node = new Node();
    node->autorelease();
    return node;
}

Node::~Node()
{
    // Children are owned; a node being destroyed is never on stage.
    for (Node* child : m_children) {
        // A child retained elsewhere outlives this node, so its parent pointer is cleared before
        // the release to keep it from dangling.
        child->m_parent = nullptr;
        child->release();
    }
}

// Hierarchy -----------------------------------------------------------------

void Node::addChild(Node* child)
{
    // Keeps the z-order and tag the child already carries. The null test only guards these reads;
    // the three-argument overload does the rejecting.
    addChild(child, child ? child->m_zOrder : 0);
}

void Node::addChild(Node* child, int zOrder)
{
    addChild(child, zOrder, child ? child->m_tag : kInvalidTag);
}

void Node::addChild(Node* child, int zOrder, int tag)
{
    if (!requireNode(child, "addChild"))
        return;
    // A node has one parent at a time: it is refused here, not moved, so remove it from the old
    // parent first.
    if (child->m_parent) {
        log("addChild: node already has a parent, ignored");
        return;
    }
    child->retain();
    child->m_tag = tag;
    child->m_parent = this;
    insertChild(child, zOrder);
    // The child is already linked and in the list, so its callbacks can use its parent. Under a
    // parent that is not running, the child waits for that parent's onEnter.
    if (m_running) {
        child->onEnter();
        child->onEnterTransitionDidFinish();
    }
}

void Node::insertChild(Node* child, int zOrder)
{
    child->m_zOrder = zOrder;
    child->m_arrival = m_nextArrival++;
    // The newcomer has the highest arrival number, so it lands after siblings of equal z-order.
    // With children at z 0, 0 and 5, a new child at z 0 goes to index 2, before the 5.
    auto it = std::upper_bound(m_children.begin(), m_children.end(), child, [](const Node* a, const Node* b) {
        return a->m_zOrder != b->m_zOrder ? a->m_zOrder < b->m_zOrder : a->m_arrival < b->m_arrival;
    });
    m_children.insert(it, child);
}

Node* Node::getChildByTag(int tag) const
{
    // Looks at direct children only and returns the first match in draw order. Searching for
    // kInvalidTag finds the first untagged child.
    for (Node* child : m_children)
        if (child->m_tag == tag)
            return child;
    return nullptr;
}

void Node::removeChild(Node* child, bool cleanup)
{
    if (!child || child->m_parent != this)
        return;
    detachChild(child, cleanup);
}

void Node::detachChild(Node* child, bool cleanup)
{
    auto it = std::find(m_children.begin(), m_children.end(), child);
    if (it == m_children.end())
        return;
    // Keep the child alive through its exit callbacks.
    RefPtr<Node> keep(child);
    if (child->m_running)
        child->onExit();
    // Without cleanup the child's actions and selectors stay registered but paused, ready to
    // resume if it enters the stage again.
    if (cleanup)
        child->cleanup();
    it = std::find(m_children.begin(), m_children.end(), child); // onExit may have changed the list
    if (it != m_children.end())
        m_children.erase(it);
    child->m_parent = nullptr;
    child->release();
}

void Node::removeChildByTag(int tag, bool cleanup)
{
    if (Node* child = getChildByTag(tag))
        removeChild(child, cleanup);
}

void Node::removeAllChildrenWithCleanup(bool cleanup)
{
    // The list is read afresh on each pass because exit callbacks may change it.
    while (!m_children.empty())
        detachChild(m_children.back(), cleanup);
}

void Node::removeFromParentAndCleanup(bool cleanup)
{
    if (m_parent)
        m_parent->removeChild(this, cleanup);
}

void Node::reorderChild(Node* child, int zOrder)
{
    auto it = std::find(m_children.begin(), m_children.end(), child);
    if (it == m_children.end())
        return;
    // The child stays retained and gets no exit or enter callbacks. It does get a new arrival
    // number, so even an unchanged z-order moves it behind its equals in the list, to be drawn
    // after them.
    m_children.erase(it);
    insertChild(child, zOrder);
}

void Node::setLocalZOrder(int zOrder)
{
    if (m_parent)
        m_parent->reorderChild(this, zOrder);
    else
        m_zOrder = zOrder;
}

// Geometry ------------------------------------------------------------------

Vec2 Node::getAnchorPointInPoints() const
{
    return {m_anchorPoint.x * m_contentSize.width, m_anchorPoint.y * m_contentSize.height};
}

AffineTransform Node::nodeToParentTransform() const
{
    // Scale and rotate around the pivot, then place the pivot: the anchor point
    // at the position, or for layers the centre, with the corner at the position.
    Vec2 pivot = isIgnoreAnchorPointForPosition() ? Vec2(m_contentSize.width / 2, m_contentSize.height / 2)
                                                  : getAnchorPointInPoints();
    Vec2 placed = isIgnoreAnchorPointForPosition() ? m_position + pivot : m_position;
    // The rightmost factor applies first. With size 100 × 50, a middle anchor, scale 2 and
    // position (200, 100), the corner (0, 0) becomes (-50, -25), then (-100, -50), and lands at
    // (100, 50).
    return AffineTransform::translation(placed.x, placed.y) * AffineTransform::rotation(m_rotation) *
           AffineTransform::scaling(m_scaleX, m_scaleY) * AffineTransform::translation(-pivot.x, -pivot.y);
}

AffineTransform Node::nodeToWorldTransform() const
{
    AffineTransform t = nodeToParentTransform();
    for (const Node* p = m_parent; p; p = p->m_parent)
        t = p->nodeToParentTransform() * t;
    return t;
}

Rect Node::getBoundingBox() const
{
    Vec2 corners[4];
    // Rotation or a negative scale can make any corner the extreme one, so all four are compared.
    // A 100 × 50 node turned by 90 degrees gives a box 50 wide and 100 high.
    quadCorners(nodeToParentTransform(), Rect(Vec2::ZERO, m_contentSize), corners);
    float minX = corners[0].x, maxX = corners[0].x, minY = corners[0].y, maxY = corners[0].y;
    for (const Vec2& c : corners) {
        minX = std::min(minX, c.x), maxX = std::max(maxX, c.x);
        minY = std::min(minY, c.y), maxY = std::max(maxY, c.y);
    }
    return {minX, minY, maxX - minX, maxY - minY};
}

void Node::quadCorners(const AffineTransform& t, const Rect& r, Vec2 out[4])
{
    out[0] = t.apply({r.getMinX(), r.getMinY()});
    out[1] = t.apply({r.getMaxX(), r.getMinY()});
    out[2] = t.apply({r.getMinX(), r.getMaxY()});
    out[3] = t.apply({r.getMaxX(), r.getMaxY()});
}

// Life cycle ----------------------------------------------------------------

void Node::onEnter()
{
    // Set before the children enter, so that a child added from one of their callbacks is entered
    // by addChild itself.
    m_running = true;
    resumeSchedulerAndActions();
    // Callbacks may add or remove children, so the loop walks a retaining copy. The checks below
    // skip children that have left or have already entered.
    std::vector<RefPtr<Node>> children(m_children.begin(), m_children.end());
    for (auto& child : children)
        if (child->m_parent == this && !child->m_running)
            child->onEnter();
}

void Node::onEnterTransitionDidFinish()
{
    std::vector<RefPtr<Node>> children(m_children.begin(), m_children.end());
    for (auto& child : children)
        if (child->m_parent == this)
            child->onEnterTransitionDidFinish();
}

void Node::onExit()
{
    pauseSchedulerAndActions();
    m_running = false;
    std::vector<RefPtr<Node>> children(m_children.begin(), m_children.end());
    for (auto& child : children)
        if (child->m_parent == this && child->m_running)
            child->onExit();
}

void Node::cleanup()
{
    stopAllActions();
    unscheduleAllSelectors();
    std::vector<RefPtr<Node>> children(m_children.begin(), m_children.end());
    for (auto& child : children)
        child->cleanup();
}

// Actions -------------------------------------------------------------------

Action* Node::runAction(Action* action)
{
    if (!requireNode(action, "runAction"))
        return nullptr;
    // Off stage the action is added paused; onEnter resumes it.
    actionManager().addAction(action, this, !m_running);
    return action;
}

void Node::stopAllActions()
{
    actionManager().removeAllActionsFromTarget(this);
}

void Node::stopAction(Action* action)
{
    actionManager().removeAction(action);
}

void Node::stopActionByTag(int tag)
{
    actionManager().removeActionByTag(tag, this);
}

Action* Node::getActionByTag(int tag) const
{
    return actionManager().getActionByTag(tag, this);
}

std::size_t Node::getNumberOfRunningActions() const
{
    return actionManager().getNumberOfRunningActionsInTarget(this);
}

// Scheduling ----------------------------------------------------------------

void Node::scheduleKey(const SelectorKey& key, Scheduler::Callback callback, float interval, unsigned repeat,
                       float delay)
{
    scheduler().schedule(key, this, std::move(callback), interval, repeat, delay, !m_running);
}

void Node::unscheduleKey(const SelectorKey& key)
{
    scheduler().unschedule(key);
}

bool Node::isScheduledKey(const SelectorKey& key) const
{
    return scheduler().isScheduled(key);
}

void Node::scheduleUpdate()
{
    scheduleUpdateWithPriority(0);
}

void Node::scheduleUpdateWithPriority(int priority)
{
    // The lambda holds a plain pointer to this node and calls the virtual update, so a subclass
    // only needs to override that.
    scheduler().scheduleUpdate(
        this, [this](float dt) { update(dt); }, priority, !m_running);
}

void Node::unscheduleUpdate()
{
    scheduler().unscheduleUpdate(this);
}

void Node::unscheduleAllSelectors()
{
    scheduler().unscheduleAllForTarget(this);
}

void Node::update(float)
{
}

void Node::pauseSchedulerAndActions()
{
    scheduler().pauseTarget(this);
    actionManager().pauseTarget(this);
}

void Node::resumeSchedulerAndActions()
{
    scheduler().resumeTarget(this);
    actionManager().resumeTarget(this);
}

// Drawing -------------------------------------------------------------------

void Node::visit(Renderer* renderer, const AffineTransform& parentToWorld)
{
    // Hides the whole subtree, since children are reached only from here.
    if (!m_visible)
        return;
    AffineTransform toWorld = parentToWorld * nodeToParentTransform();
    std::size_t i = 0;
    // The list is sorted by z-order, so one index splits it. Children at -1, 0 and 3 give the
    // order: child -1, this node, child 0, child 3.
    for (; i < m_children.size() && m_children[i]->m_zOrder < 0; ++i)
        m_children[i]->visit(renderer, toWorld);
    draw(renderer, toWorld);
    for (; i < m_children.size(); ++i)
        m_children[i]->visit(renderer, toWorld);
}

void Node::draw(Renderer*, const AffineTransform&)
{
}

} // namespace engine
