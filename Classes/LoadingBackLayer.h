#pragma once

#include "engine/scene/Layer.h"

// The modal loading overlay: dims the whole window, spins the loading icon
// and swallows every touch before menus and buttons can see it.
class LoadingBackLayer : public engine::LayerColor {
public:
    static constexpr int kTouchPriority = -228;

    static LoadingBackLayer* create();

    void onEnter() override;
    bool onTouchBegan(engine::Touch* touch) override;
    const char* typeName() const override { return "LoadingBackLayer"; }

private:
    LoadingBackLayer();
};
