#pragma once

#include <optional>

#include "engine/base/Color.h"

// The hero's and the equipment's elements: 0 none, 1 water, 2 fire, 3 wood,
// 4 wind, 5 dark, 6 light. Every screen that shows an element takes its
// colour and names from here.
class Elements
{
public:
    static constexpr int kCount = 7;

    // The element's colour (white for none); nothing for a value outside 0–6,
    // so each caller decides what an unknown element looks like.
    static std::optional<engine::Color3B> color(int element);
    // "속성 : 불 " / "Elemental : Fire", or the unknown text.
    static const char* labelText(int element, bool korean);
    // "\n(불)" / "\n(Fire)" after an equipment name; empty for none.
    static const char* nameSuffix(int element, bool korean);
    // "속성-불 " / "Elemental-Fire" in an enchant result; empty for none.
    static const char* enchantName(int element, bool korean);
};
