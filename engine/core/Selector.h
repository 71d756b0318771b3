#pragma once

#include <array>
#include <cstring>
#include <type_traits>

#include "engine/base/Ref.h"

namespace engine {

// Identity of a member function bound to a target, so that scheduling the
// same selector twice can be recognised (member pointers have no ordering).
struct SelectorKey
{
    const Ref* target = nullptr;
    std::array<unsigned char, 2 * sizeof(void*)> bytes{};

    bool operator==(const SelectorKey&) const = default;

    template <class T, class F> static SelectorKey of(const Ref* target, F T::*member)
    {
        static_assert(sizeof(member) <= sizeof(bytes), "member pointer too large");
        SelectorKey key;
        key.target = target;
        std::memcpy(key.bytes.data(), &member, sizeof(member));
        return key;
    }
};

} // namespace engine
