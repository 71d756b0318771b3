#include "IntroLayer.h"

#include "LoadingScene.h"
#include "Native.h"
#include "TitleLayer.h"

#include "engine/action/Action.h"
#include "engine/core/Director.h"
#include "engine/scene/Sprite.h"

using namespace engine;

namespace {

constexpr const char* kPicture = "Images/Back/game_center_intro.png";
constexpr float kFadeSeconds = 0.3f;
constexpr float kShownSeconds = 1.0f;

} // namespace

IntroLayer* IntroLayer::create()
{
    auto* layer = new IntroLayer();
    layer->autorelease();
    return layer;
}

void IntroLayer::ReplaceWithTitleScene()
{
    LoadingScene::replaceSceneWithRoot(TitleLayer::create());
}

void IntroLayer::onEnter()
{
    Layer::onEnter();
    Sprite* picture = Sprite::create(kPicture);
    if (picture) {
        const Size win = Director::getInstance()->getWinSize();
        picture->setPosition(win.width / 2, win.height / 2);
        picture->setOpacity(0);
        addChild(picture, 0, kPictureTag);
    }
    // Without the picture the splash still lasts as long, so the game goes on.
    Node* shown = picture ? static_cast<Node*>(picture) : this;
    shown->runAction(Sequence::create(FadeIn::create(kFadeSeconds), DelayTime::create(kShownSeconds),
                                      FadeOut::create(kFadeSeconds),
                                      CallFunc::create(&IntroLayer::ReplaceWithTitleScene)));

    Native::mojiseCheckActivation();
    Native::loadAdsFull();
}
