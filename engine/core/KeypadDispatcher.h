#pragma once

#include <vector>

#include "engine/base/Ref.h"

namespace engine {

class KeypadDelegate
{
public:
    virtual ~KeypadDelegate() = default;
    virtual void keyBackClicked() {}
};

// The back key reaches every registered delegate, oldest registration first.
// The list is copied before dispatch, so a handler may remove others; a
// delegate removed during the dispatch is not called any more.
class KeypadDispatcher
{
public:
    void addDelegate(KeypadDelegate* delegate, Ref* owner);
    void removeDelegate(KeypadDelegate* delegate);
    bool hasDelegate(const KeypadDelegate* delegate) const;
    void dispatchBackKey();

private:
    struct Entry
    {
        KeypadDelegate* delegate;
        Ref* owner;
    };
    std::vector<Entry> m_entries;
};

} // namespace engine
