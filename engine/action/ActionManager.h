#pragma once

#include <vector>

#include "engine/action/Action.h"
#include "engine/base/RefPtr.h"

namespace engine {

class Node;

// Steps every running action once per frame. Retains each action and its
// target until the action is done or removed. Engine thread only.
class ActionManager
{
public:
    void addAction(Action* action, Node* target, bool paused);
    void removeAction(Action* action);
    void removeActionByTag(int tag, const Node* target);
    void removeAllActionsFromTarget(const Node* target);
    void removeAllActions();
    Action* getActionByTag(int tag, const Node* target) const;
    std::size_t getNumberOfRunningActionsInTarget(const Node* target) const;

    void pauseTarget(const Node* target);
    void resumeTarget(const Node* target);

    void update(float dt);

private:
    struct Entry
    {
        RefPtr<Action> action;
        RefPtr<Node> target;
        bool paused = false;
        bool alive = true;
    };

    void sweep();

    std::vector<Entry> m_entries;
    std::vector<Entry> m_added; // actions run during update start stepping next frame
    bool m_updating = false;
};

} // namespace engine
