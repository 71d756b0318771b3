#include "engine/scene/Layer.h"

#include "engine/core/Director.h"
#include "engine/render/Renderer.h"

namespace engine {

namespace {

TouchDispatcher& touchDispatcher()
{
    return Director::getInstance()->getTouchDispatcher();
}

KeypadDispatcher& keypadDispatcher()
{
    return Director::getInstance()->getKeypadDispatcher();
}

} // namespace

Layer* Layer::create()
{
    auto* layer = new Layer();
    layer->autorelease();
    return layer;
}

Layer::Layer()
{
    setContentSize(Director::getInstance()->getWinSize());
    setAnchorPoint(Vec2::ANCHOR_MIDDLE);
}

Layer::~Layer()
{
    // Normally unregistered on exit; never leave a dangling handler behind.
    touchDispatcher().removeDelegate(this);
    keypadDispatcher().removeDelegate(this);
}

void Layer::registerWithTouchDispatcher()
{
    touchDispatcher().addTargetedDelegate(this, m_touchPriority, m_swallowsTouches, this);
}

void Layer::unregisterTouch()
{
    touchDispatcher().removeDelegate(this);
    m_touchRegistered = false;
}

void Layer::refreshTouchRegistration()
{
    if (m_touchRegistered)
        unregisterTouch();
    if (m_touchEnabled && isRunning()) {
        registerWithTouchDispatcher();
        m_touchRegistered = true;
    }
}

void Layer::setTouchEnabled(bool enabled)
{
    if (m_touchEnabled == enabled)
        return;
    m_touchEnabled = enabled;
    refreshTouchRegistration();
}

void Layer::setTouchPriority(int priority)
{
    if (m_touchPriority == priority)
        return;
    m_touchPriority = priority;
    refreshTouchRegistration();
}

void Layer::setSwallowsTouches(bool swallows)
{
    if (m_swallowsTouches == swallows)
        return;
    m_swallowsTouches = swallows;
    refreshTouchRegistration();
}

void Layer::setKeypadEnabled(bool enabled)
{
    if (m_keypadEnabled == enabled)
        return;
    m_keypadEnabled = enabled;
    if (!isRunning())
        return;
    if (enabled)
        keypadDispatcher().addDelegate(this, this);
    else
        keypadDispatcher().removeDelegate(this);
}

void Layer::onEnter()
{
    if (m_touchEnabled && !m_touchRegistered) {
        registerWithTouchDispatcher();
        m_touchRegistered = true;
    }
    if (m_keypadEnabled)
        keypadDispatcher().addDelegate(this, this);
    Node::onEnter();
}

void Layer::onExit()
{
    if (m_touchRegistered)
        unregisterTouch();
    if (m_keypadEnabled)
        keypadDispatcher().removeDelegate(this);
    Node::onExit();
}

// LayerColor ----------------------------------------------------------------

LayerColor* LayerColor::create(const Color4B& color)
{
    auto* layer = new LayerColor(color);
    layer->autorelease();
    return layer;
}

LayerColor* LayerColor::create(const Color4B& color, float width, float height)
{
    LayerColor* layer = create(color);
    layer->setContentSize({width, height});
    return layer;
}

LayerColor::LayerColor(const Color4B& color)
{
    m_color = {color.r, color.g, color.b};
    m_opacity = color.a;
}

void LayerColor::draw(Renderer* renderer, const AffineTransform& nodeToWorld)
{
    if (!renderer || m_opacity == 0)
        return;
    Vec2 corners[4];
    quadCorners(nodeToWorld, Rect(Vec2::ZERO, m_contentSize), corners);
    renderer->drawColorQuad(corners, Color4B(m_color, m_opacity));
}

} // namespace engine
