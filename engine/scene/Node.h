#pragma once

#include <concepts>
#include <string>
#include <vector>

#include "engine/base/Color.h"
#include "engine/base/Geometry.h"
#include "engine/base/Log.h"
#include "engine/base/RefPtr.h"
#include "engine/core/Scheduler.h"
#include "engine/core/Selector.h"

namespace engine {

class Action;
class Renderer;

// The scene-graph node: position (of the anchor point, in the parent's space),
// content size, anchor, scale and rotation around the anchor, tag, z-order,
// colour, opacity, children ordered by z-order then arrival.
class Node : public Ref
{
public:
    static constexpr int kInvalidTag = -1;

    static Node* create();
    ~Node() override;

    // Hierarchy ---------------------------------------------------------------
    virtual void addChild(Node* child);
    virtual void addChild(Node* child, int zOrder);
    virtual void addChild(Node* child, int zOrder, int tag);
    Node* getChildByTag(int tag) const;
    const std::vector<Node*>& getChildren() const { return m_children; }
    std::size_t getChildrenCount() const { return m_children.size(); }
    Node* getParent() const { return m_parent; }

    virtual void removeChild(Node* child, bool cleanup = true);
    void removeChildByTag(int tag, bool cleanup = true);
    void removeAllChildren() { removeAllChildrenWithCleanup(true); }
    void removeAllChildrenWithCleanup(bool cleanup);
    void removeFromParent() { removeFromParentAndCleanup(true); }
    void removeFromParentAndCleanup(bool cleanup);
    void reorderChild(Node* child, int zOrder);

    int getTag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }
    int getLocalZOrder() const { return m_zOrder; }
    void setLocalZOrder(int zOrder);

    // Geometry ----------------------------------------------------------------
    void setPosition(Vec2 position) { m_position = position; }
    void setPosition(float x, float y) { m_position = {x, y}; }
    Vec2 getPosition() const { return m_position; }
    void setPositionX(float x) { m_position.x = x; }
    void setPositionY(float y) { m_position.y = y; }
    float getPositionX() const { return m_position.x; }
    float getPositionY() const { return m_position.y; }

    void setAnchorPoint(Vec2 anchor) { m_anchorPoint = anchor; }
    Vec2 getAnchorPoint() const { return m_anchorPoint; }
    Vec2 getAnchorPointInPoints() const;
    virtual void setContentSize(const Size& size) { m_contentSize = size; }
    const Size& getContentSize() const { return m_contentSize; }

    void setScale(float scale) { m_scaleX = m_scaleY = scale; }
    void setScale(float sx, float sy) { m_scaleX = sx, m_scaleY = sy; }
    void setScaleX(float sx) { m_scaleX = sx; }
    void setScaleY(float sy) { m_scaleY = sy; }
    float getScale() const { return m_scaleX; }
    float getScaleX() const { return m_scaleX; }
    float getScaleY() const { return m_scaleY; }
    // Degrees; positive turns clockwise.
    void setRotation(float degrees) { m_rotation = degrees; }
    float getRotation() const { return m_rotation; }

    void setVisible(bool visible) { m_visible = visible; }
    bool isVisible() const { return m_visible; }

    virtual void setOpacity(uint8_t opacity) { m_opacity = opacity; }
    uint8_t getOpacity() const { return m_opacity; }
    virtual void setColor(const Color3B& color) { m_color = color; }
    const Color3B& getColor() const { return m_color; }

    // Layers place their bottom-left corner at their position and turn around their centre.
    virtual bool isIgnoreAnchorPointForPosition() const { return false; }

    AffineTransform nodeToParentTransform() const;
    AffineTransform nodeToWorldTransform() const;
    AffineTransform worldToNodeTransform() const { return nodeToWorldTransform().inverted(); }
    Vec2 convertToNodeSpace(Vec2 worldPoint) const { return worldToNodeTransform().apply(worldPoint); }
    Vec2 convertToWorldSpace(Vec2 nodePoint) const { return nodeToWorldTransform().apply(nodePoint); }
    // The content rectangle transformed into the parent's space (axis-aligned hull).
    Rect getBoundingBox() const;

    // Life cycle ----------------------------------------------------------------
    virtual void onEnter();
    virtual void onEnterTransitionDidFinish();
    virtual void onExit();
    // Stops actions and selectors of this node and its children for good.
    virtual void cleanup();
    bool isRunning() const { return m_running; }

    // Actions -------------------------------------------------------------------
    Action* runAction(Action* action);
    void stopAllActions();
    void stopAction(Action* action);
    void stopActionByTag(int tag);
    Action* getActionByTag(int tag) const;
    std::size_t getNumberOfRunningActions() const;

    // Scheduling ----------------------------------------------------------------
    template <class T>
    void schedule(void (T::*selector)(float), float interval = 0, unsigned repeat = kRepeatForever,
                  float delay = 0)
    {
        T* self = static_cast<T*>(this);
        scheduleKey(
            SelectorKey::of(this, selector), [self, selector](float dt) { (self->*selector)(dt); }, interval,
            repeat, delay);
    }
    template <class T> void scheduleOnce(void (T::*selector)(float), float delay)
    {
        schedule(selector, 0, 0, delay);
    }
    // (A selector of another class is an owner's: see below.)
    template <class T>
    requires std::derived_from<T, Node>
    void unschedule(void (T::*selector)(float)) { unscheduleKey(SelectorKey::of(this, selector)); }
    template <class T>
    requires std::derived_from<T, Node>
    bool isScheduled(void (T::*selector)(float)) const
    {
        return isScheduledKey(SelectorKey::of(this, selector));
    }
    // The same for a selector of `owner`, an object that lives as long as this node and has no place in
    // the scene of its own (a part of a screen): it runs, pauses and ends with this node, and is told
    // apart by its owner and member.
    template <class T> void scheduleOnce(T* owner, void (T::*selector)(float), float delay)
    {
        scheduleKey(
            SelectorKey::of(owner, selector), [owner, selector](float dt) { (owner->*selector)(dt); }, 0, 0,
            delay);
    }
    template <class T> void unschedule(T* owner, void (T::*selector)(float))
    {
        unscheduleKey(SelectorKey::of(owner, selector));
    }
    template <class T> bool isScheduled(const T* owner, void (T::*selector)(float)) const
    {
        return isScheduledKey(SelectorKey::of(owner, selector));
    }
    void scheduleUpdate();
    void scheduleUpdateWithPriority(int priority);
    void unscheduleUpdate();
    void unscheduleAllSelectors();
    virtual void update(float dt);

    void pauseSchedulerAndActions();
    void resumeSchedulerAndActions();

    // Drawing -------------------------------------------------------------------
    // Draws this node and its children in z-order (negative z before the node itself).
    virtual void visit(Renderer* renderer, const AffineTransform& parentToWorld);
    virtual void draw(Renderer* renderer, const AffineTransform& nodeToWorld);

    // The class name shown in scene-tree dumps.
    virtual const char* typeName() const { return "Node"; }
    // The image or frame name, or the text, shown in scene-tree dumps.
    virtual std::string describeContent() const { return {}; }

protected:
    Node() = default;

    void scheduleKey(const SelectorKey& key, Scheduler::Callback callback, float interval, unsigned repeat,
                     float delay);
    void unscheduleKey(const SelectorKey& key);
    bool isScheduledKey(const SelectorKey& key) const;

    // World corners of a rectangle in node space: bottom-left, bottom-right, top-left, top-right.
    static void quadCorners(const AffineTransform& nodeToWorld, const Rect& rect, Vec2 out[4]);

    Vec2 m_position;
    Vec2 m_anchorPoint;
    Size m_contentSize;
    float m_scaleX = 1, m_scaleY = 1;
    float m_rotation = 0;
    bool m_visible = true;
    uint8_t m_opacity = 255;
    Color3B m_color = Color3B::WHITE;

private:
    void insertChild(Node* child, int zOrder);
    void detachChild(Node* child, bool cleanup);

    std::vector<Node*> m_children; // retained; sorted by z-order, then arrival
    Node* m_parent = nullptr;
    int m_tag = kInvalidTag;
    int m_zOrder = 0;
    unsigned m_arrival = 0;
    unsigned m_nextArrival = 0;
    bool m_running = false;
};

// Ignores a null node with one log line; the shared rule of every method that takes a node.
inline bool requireNode(const void* node, const char* where)
{
    if (node)
        return true;
    log("%s: null node ignored", where);
    return false;
}

} // namespace engine
