/*
 * Keeps a list of back key listeners without duplicates and calls them in order, tolerating
 * changes to the list from inside a handler.
 */
#include "engine/core/KeypadDispatcher.h"

#include <algorithm>

#include "engine/base/RefPtr.h"

namespace engine {

void KeypadDispatcher::addDelegate(KeypadDelegate* delegate, Ref* owner)
{
    if (delegate && !hasDelegate(delegate))
        m_entries.push_back({delegate, owner});
}

void KeypadDispatcher::removeDelegate(KeypadDelegate* delegate)
{
    std::erase_if(m_entries, [delegate](const Entry& e) { return e.delegate == delegate; });
}

bool KeypadDispatcher::hasDelegate(const KeypadDelegate* delegate) const
{
    return std::any_of(m_entries.begin(), m_entries.end(),
                       [delegate](const Entry& e) { return e.delegate == delegate; });
}

void KeypadDispatcher::dispatchBackKey()
{
    // Entries hold plain pointers, so the owners are retained until the whole dispatch is over.
    std::vector<RefPtr<Ref>> owners;
    for (const Entry& e : m_entries)
        owners.emplace_back(e.owner);
    std::vector<Entry> copy = m_entries;
    // The copy fixes who can be called, so a delegate added by a handler waits for the next key
    // press; the live list decides who is still registered.
    for (const Entry& e : copy)
        if (hasDelegate(e.delegate))
            e.delegate->keyBackClicked();
}

} // namespace engine
