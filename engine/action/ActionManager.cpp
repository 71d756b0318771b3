#include "engine/action/ActionManager.h"

#include <algorithm>

#include "engine/scene/Node.h"

namespace engine {

void ActionManager::addAction(Action* action, Node* target, bool paused)
{
    if (!action || !target)
        return;
    Entry entry{action, target, paused, true};
    action->startWithTarget(target);
    (m_updating ? m_added : m_entries).push_back(std::move(entry));
}

void ActionManager::removeAction(Action* action)
{
    for (auto* list : {&m_entries, &m_added})
        for (auto& entry : *list)
            if (entry.alive && entry.action.get() == action) {
                entry.alive = false;
                action->stop();
            }
    sweep();
}

void ActionManager::removeActionByTag(int tag, const Node* target)
{
    for (auto* list : {&m_entries, &m_added})
        for (auto& entry : *list)
            if (entry.alive && entry.target.get() == target && entry.action->getTag() == tag) {
                entry.alive = false;
                entry.action->stop();
                sweep();
                return;
            }
}

void ActionManager::removeAllActionsFromTarget(const Node* target)
{
    for (auto* list : {&m_entries, &m_added})
        for (auto& entry : *list)
            if (entry.alive && entry.target.get() == target) {
                entry.alive = false;
                entry.action->stop();
            }
    sweep();
}

void ActionManager::removeAllActions()
{
    for (auto* list : {&m_entries, &m_added})
        for (auto& entry : *list)
            if (entry.alive) {
                entry.alive = false;
                entry.action->stop();
            }
    sweep();
}

Action* ActionManager::getActionByTag(int tag, const Node* target) const
{
    for (const auto* list : {&m_entries, &m_added})
        for (const auto& entry : *list)
            if (entry.alive && entry.target.get() == target && entry.action->getTag() == tag)
                return entry.action.get();
    return nullptr;
}

std::size_t ActionManager::getNumberOfRunningActionsInTarget(const Node* target) const
{
    std::size_t count = 0;
    for (const auto* list : {&m_entries, &m_added})
        for (const auto& entry : *list)
            if (entry.alive && entry.target.get() == target)
                ++count;
    return count;
}

void ActionManager::pauseTarget(const Node* target)
{
    for (auto* list : {&m_entries, &m_added})
        for (auto& entry : *list)
            if (entry.target.get() == target)
                entry.paused = true;
}

void ActionManager::resumeTarget(const Node* target)
{
    for (auto* list : {&m_entries, &m_added})
        for (auto& entry : *list)
            if (entry.target.get() == target)
                entry.paused = false;
}

void ActionManager::update(float dt)
{
    m_updating = true;
    // Index loop: entries are only appended to m_added while updating, never to m_entries.
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        if (!m_entries[i].alive || m_entries[i].paused)
            continue;
        RefPtr<Action> action = m_entries[i].action;
        RefPtr<Node> target = m_entries[i].target;
        action->step(dt);
        if (m_entries[i].alive && action->isDone()) {
            m_entries[i].alive = false;
            action->stop();
        }
    }
    m_updating = false;
    for (auto& entry : m_added)
        m_entries.push_back(std::move(entry));
    m_added.clear();
    sweep();
}

void ActionManager::sweep()
{
    if (m_updating)
        return;
    std::vector<Entry> dead;
    auto it =
        std::stable_partition(m_entries.begin(), m_entries.end(), [](const Entry& e) { return e.alive; });
    dead.assign(std::make_move_iterator(it), std::make_move_iterator(m_entries.end()));
    m_entries.erase(it, m_entries.end());
    // `dead` releases actions and targets here, after the list is consistent.
}

} // namespace engine
