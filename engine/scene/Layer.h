#pragma once

#include "engine/core/KeypadDispatcher.h"
#include "engine/core/Touch.h"
#include "engine/scene/Node.h"

namespace engine {

class Renderer;

// A full-window node that can take touches and the back key. Its position
// places its bottom-left corner; it scales and turns about its centre.
// With touch enabled it registers as a targeted handler while on stage.
class Layer : public Node, public TouchDelegate, public KeypadDelegate
{
public:
    static Layer* create();
    ~Layer() override;

    bool isIgnoreAnchorPointForPosition() const override { return true; }

    void setTouchEnabled(bool enabled);
    bool isTouchEnabled() const { return m_touchEnabled; }
    // Takes effect at the next registration (or at once when registered).
    void setTouchPriority(int priority);
    int getTouchPriority() const { return m_touchPriority; }
    void setSwallowsTouches(bool swallows);
    bool isSwallowsTouches() const { return m_swallowsTouches; }

    void setKeypadEnabled(bool enabled);
    bool isKeypadEnabled() const { return m_keypadEnabled; }

    void onEnter() override;
    void onExit() override;
    const char* typeName() const override { return "Layer"; }

protected:
    Layer();
    // Registers this layer as a touch handler; subclasses may register differently.
    virtual void registerWithTouchDispatcher();
    void unregisterTouch();

private:
    void refreshTouchRegistration();

    bool m_touchEnabled = false;
    bool m_touchRegistered = false;
    int m_touchPriority = 0;
    bool m_swallowsTouches = false;
    bool m_keypadEnabled = false;
};

// A layer filled with one colour.
class LayerColor : public Layer
{
public:
    static LayerColor* create(const Color4B& color);
    static LayerColor* create(const Color4B& color, float width, float height);

    void draw(Renderer* renderer, const AffineTransform& nodeToWorld) override;
    const char* typeName() const override { return "LayerColor"; }

protected:
    explicit LayerColor(const Color4B& color);
};

} // namespace engine
