#pragma once

#include "engine/scene/Node.h"

namespace engine {

// The root of what the director shows: the size of the design area.
class Scene : public Node
{
public:
    static Scene* create();
    bool isIgnoreAnchorPointForPosition() const override { return true; }
    const char* typeName() const override { return "Scene"; }

protected:
    Scene();
};

} // namespace engine
