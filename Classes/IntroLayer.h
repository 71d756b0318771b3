#pragma once

#include "engine/scene/Layer.h"

// The splash: the maker's picture fades in and out, then the title screen
// follows. Meanwhile the host checks the Mojise offer and loads an ad.
class IntroLayer : public engine::Layer
{
public:
    static constexpr int kPictureTag = 1001;

    static IntroLayer* create();
    static void ReplaceWithTitleScene();

    void onEnter() override;
    const char* typeName() const override { return "IntroLayer"; }

private:
    IntroLayer() = default;
};
