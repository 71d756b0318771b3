#include "LoadingBackLayer.h"

#include "engine/action/Action.h"
#include "engine/core/Director.h"
#include "engine/scene/Sprite.h"

using namespace engine;

LoadingBackLayer* LoadingBackLayer::create()
{
    auto* layer = new LoadingBackLayer();
    layer->autorelease();
    return layer;
}

LoadingBackLayer::LoadingBackLayer() : LayerColor(Color4B(0, 0, 0, 100))
{
    setTouchPriority(kTouchPriority);
    setSwallowsTouches(true);
}

void LoadingBackLayer::onEnter()
{
    LayerColor::onEnter();
    Sprite* icon = Sprite::create("Images/icon_loading.png");
    if (!icon)
        return;
    Size win = Director::getInstance()->getWinSize();
    icon->setAnchorPoint(Vec2::ANCHOR_MIDDLE);
    icon->setPosition(win.width / 2, win.height / 2);
    icon->setScale(1.5f);
    addChild(icon);
    icon->runAction(RepeatForever::create(Sequence::create(RotateTo::create(0.5f, -180), RotateTo::create(0.5f, -360))));
}

bool LoadingBackLayer::onTouchBegan(Touch*)
{
    return true; // every touch stops here while the overlay is shown
}
