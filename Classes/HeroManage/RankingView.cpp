#include "RankingView.h"

#include "SoundManager.h"

#include "engine/render/TextureCache.h"
#include "engine/scene/Menu.h"
#include "engine/scene/Sprite.h"

using namespace engine;

namespace {

constexpr const char* kBackImage = "Images/Back/rank_back2.png";
constexpr const char* kClickSound = "Sound/Effects/button_click.wav";

} // namespace

RankingView* RankingView::create()
{
    auto* view = new RankingView();
    view->autorelease();
    return view;
}

RankingView::RankingView() : m_ptCenter(m_winSize.width / 2, m_winSize.height / 2)
{
}

bool RankingView::initWithLayer(Node*)
{
    setTouchEnabled(true);
    setSwallowsTouches(true);
    return true;
}

void RankingView::onEnter()
{
    BaseLayer::onEnter();
    setKeypadEnabled(true);
    CreateListBack();
    CreateCloseButton();
}

void RankingView::onExit()
{
    TextureCache::getInstance().removeTextureForKey(kBackImage);
    BaseLayer::onExit();
}

void RankingView::CreateListBack()
{
    if (Sprite* back = Sprite::create(kBackImage)) {
        back->setPosition(m_ptCenter.x, m_ptCenter.y - 7);
        addChild(back, 0);
    }
}

void RankingView::CreateCloseButton()
{
    MenuItemImage* close = MenuItemImage::create(
        "Images/btn_close_normal.png", "Images/btn_close_selected.png", this, &RankingView::ButtonCallback);
    if (close) {
        close->setPosition(m_ptCenter.x + 250, m_ptCenter.y + 248);
        close->setTag(kCloseTag);
    }
    Menu* menu = Menu::create(close);
    menu->setPosition(0, 0);
    addChild(menu, 10);
}

void RankingView::ButtonCallback(Ref* sender)
{
    SoundManager::sharedManager()->PlayEffect(kClickSound, false);
    auto* item = dynamic_cast<Node*>(sender);
    if (item && item->getTag() == kCloseTag)
        runCloseCallback();
}

void RankingView::keyBackClicked()
{
    runCloseCallback();
}

bool RankingView::onTouchBegan(Touch*)
{
    return true;
}

void RankingView::runCloseCallback()
{
    if (!m_pCloseCallback)
        return;
    // The handler removes this popup.
    RefPtr<RankingView> keepView(this);
    RefPtr<CallFuncN> keepAction(m_pCloseCallback);
    keepAction->startWithTarget(this);
    keepAction->step(0);
    keepAction->stop();
}
