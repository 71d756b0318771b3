#pragma once

#include <functional>
#include <vector>

#include "engine/base/Geometry.h"
#include "engine/base/RefPtr.h"

namespace engine {

class Node;

// Something that changes a node over time. The action manager retains running
// actions and steps them once per frame.
class Action : public Ref
{
public:
    static constexpr int kInvalidTag = -1;

    virtual void startWithTarget(Node* target);
    virtual void stop();
    // Advances by dt seconds of frame time.
    virtual void step(float dt) = 0;
    virtual bool isDone() const = 0;

    Node* getTarget() const { return m_target; }
    int getTag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }

protected:
    Node* m_target = nullptr; // the action manager keeps the target alive
    int m_tag = kInvalidTag;
};

// An action with a duration: `update(t)` is called with t rising from 0 to 1
// and always ends with exactly one call of update(1).
class FiniteTimeAction : public Action
{
public:
    float getDuration() const { return m_duration; }

    void startWithTarget(Node* target) override;
    void step(float dt) override;
    bool isDone() const override { return m_done; }

    // Progress 0..1 (1 for a zero-length action).
    virtual void update(float t) = 0;

protected:
    explicit FiniteTimeAction(float duration) : m_duration(duration > 0 ? duration : 0) {}

    float m_duration;
    float m_elapsed = 0;
    bool m_done = false;
};

class DelayTime : public FiniteTimeAction
{
public:
    static DelayTime* create(float duration);
    void update(float) override {}

private:
    using FiniteTimeAction::FiniteTimeAction;
};

// Runs actions one after another; the whole takes the sum of their durations.
class Sequence : public FiniteTimeAction
{
public:
    // nullptr entries are skipped.
    static Sequence* create(std::initializer_list<FiniteTimeAction*> actions);
    template <class... A> static Sequence* create(A*... actions)
    {
        return create({static_cast<FiniteTimeAction*>(actions)...});
    }
    static Sequence* createWithVector(const std::vector<FiniteTimeAction*>& actions);

    void startWithTarget(Node* target) override;
    void update(float t) override;
    void stop() override;

private:
    explicit Sequence(const std::vector<FiniteTimeAction*>& actions);

    std::vector<RefPtr<FiniteTimeAction>> m_actions;
    std::size_t m_current = 0;
    bool m_currentStarted = false;
};

// Runs actions side by side; the whole takes the longest duration.
class Spawn : public FiniteTimeAction
{
public:
    static Spawn* create(std::initializer_list<FiniteTimeAction*> actions);
    template <class... A> static Spawn* create(A*... actions)
    {
        return create({static_cast<FiniteTimeAction*>(actions)...});
    }

    void startWithTarget(Node* target) override;
    void update(float t) override;
    void stop() override;

private:
    explicit Spawn(const std::vector<FiniteTimeAction*>& actions);

    std::vector<RefPtr<FiniteTimeAction>> m_actions;
    std::vector<bool> m_finished;
};

// Restarts its inner action whenever it ends; never done.
class RepeatForever : public Action
{
public:
    static RepeatForever* create(FiniteTimeAction* action);

    void startWithTarget(Node* target) override;
    void step(float dt) override;
    bool isDone() const override { return false; }
    void stop() override;

private:
    explicit RepeatForever(FiniteTimeAction* action) : m_inner(action) {}
    RefPtr<FiniteTimeAction> m_inner;
};

class FadeTo : public FiniteTimeAction
{
public:
    static FadeTo* create(float duration, uint8_t opacity);
    void startWithTarget(Node* target) override;
    void update(float t) override;

protected:
    FadeTo(float duration, uint8_t opacity) : FiniteTimeAction(duration), m_to(opacity) {}
    uint8_t m_from = 0;
    uint8_t m_to;
};

// Fades from fully transparent to opaque.
class FadeIn : public FadeTo
{
public:
    static FadeIn* create(float duration);
    void startWithTarget(Node* target) override;

private:
    using FadeTo::FadeTo;
};

// Fades from the current opacity to transparent.
class FadeOut : public FadeTo
{
public:
    static FadeOut* create(float duration);

private:
    using FadeTo::FadeTo;
};

class MoveTo : public FiniteTimeAction
{
public:
    static MoveTo* create(float duration, Vec2 position);
    void startWithTarget(Node* target) override;
    void update(float t) override;

protected:
    MoveTo(float duration, Vec2 to) : FiniteTimeAction(duration), m_to(to) {}
    Vec2 m_from, m_to;
};

class MoveBy : public MoveTo
{
public:
    static MoveBy* create(float duration, Vec2 delta);
    void startWithTarget(Node* target) override;

private:
    MoveBy(float duration, Vec2 delta) : MoveTo(duration, {}), m_delta(delta) {}
    Vec2 m_delta;
};

class RotateTo : public FiniteTimeAction
{
public:
    static RotateTo* create(float duration, float degrees);
    void startWithTarget(Node* target) override;
    void update(float t) override;

protected:
    RotateTo(float duration, float to) : FiniteTimeAction(duration), m_to(to) {}
    float m_from = 0, m_to, m_delta = 0;
};

class RotateBy : public RotateTo
{
public:
    static RotateBy* create(float duration, float deltaDegrees);
    void startWithTarget(Node* target) override;

private:
    RotateBy(float duration, float delta) : RotateTo(duration, 0), m_by(delta) {}
    float m_by;
};

class ScaleTo : public FiniteTimeAction
{
public:
    static ScaleTo* create(float duration, float scale);
    static ScaleTo* create(float duration, float scaleX, float scaleY);
    void startWithTarget(Node* target) override;
    void update(float t) override;

protected:
    ScaleTo(float duration, float sx, float sy) : FiniteTimeAction(duration), m_toX(sx), m_toY(sy) {}
    float m_fromX = 1, m_fromY = 1, m_toX, m_toY;
};

class ScaleBy : public ScaleTo
{
public:
    static ScaleBy* create(float duration, float factor);
    static ScaleBy* create(float duration, float factorX, float factorY);
    void startWithTarget(Node* target) override;

private:
    ScaleBy(float duration, float fx, float fy) : ScaleTo(duration, 1, 1), m_byX(fx), m_byY(fy) {}
    float m_byX, m_byY;
};

// Calls a function once, when the action is reached.
class CallFunc : public FiniteTimeAction
{
public:
    static CallFunc* create(std::function<void()> function);
    // Keeps the target alive until the action is gone.
    template <class T> static CallFunc* create(T* target, void (T::*member)())
    {
        RefPtr<T> keep(target);
        return create([keep, member] { (keep.get()->*member)(); });
    }
    void update(float t) override;

protected:
    explicit CallFunc(std::function<void()> function) : FiniteTimeAction(0), m_function(std::move(function))
    {
    }
    std::function<void()> m_function;
};

// Calls a function with the node that runs the action.
class CallFuncN : public FiniteTimeAction
{
public:
    static CallFuncN* create(std::function<void(Node*)> function);
    template <class T> static CallFuncN* create(T* target, void (T::*member)(Node*))
    {
        RefPtr<T> keep(target);
        return create([keep, member](Node* node) { (keep.get()->*member)(node); });
    }
    void update(float t) override;

private:
    explicit CallFuncN(std::function<void(Node*)> function)
        : FiniteTimeAction(0), m_function(std::move(function))
    {
    }
    std::function<void(Node*)> m_function;
};

} // namespace engine
