/*
 * Guards server requests with a pending flag owned by the caller and a loading overlay that is
 * found again by its tag, so no pointer to it is kept. A request runs from BeginServerRequest to
 * EndServerRequest, which need the same withOverlay value. The on-top variants act on whichever
 * scene is running at that moment.
 */
#include "BaseLayer.h"

#include "LoadingBackLayer.h"
#include "engine/base/Log.h"
#include "engine/base/RefPtr.h"
#include "engine/core/Director.h"
#include "engine/scene/Scene.h"

using namespace engine;

BaseLayer::BaseLayer() : m_winSize(Director::getInstance()->getWinSize())
{
}

void BaseLayer::AddLoadingBackLayer(Node* parent)
{
    // Overlays are not counted: overlapping requests on one parent share a single overlay, and the
    // first removal takes it away.
    if (!requireNode(parent, "AddLoadingBackLayer") || parent->getChildByTag(kLoadingTag))
        return;
    LoadingBackLayer* overlay = LoadingBackLayer::create();
    overlay->setTouchEnabled(true);
    overlay->setPosition(0, 0);
    parent->addChild(overlay, kLoadingZOrder, kLoadingTag);
}

void BaseLayer::RemoveLoadingBackLayer(Node* parent)
{
    if (!requireNode(parent, "RemoveLoadingBackLayer"))
        return;
    if (Node* overlay = parent->getChildByTag(kLoadingTag))
        parent->removeChild(overlay, true);
}

Node* BaseLayer::rootLayer()
{
    Scene* scene = Director::getInstance()->getRunningScene();
    Node* root = scene ? scene->getChildByTag(kRootLayerTag) : nullptr;
    if (!root)
        log("Assert failed: the running scene has no root layer (tag %d)", kRootLayerTag);
    return root;
}

void BaseLayer::EnableLoadingOnTop()
{
    if (Node* root = rootLayer())
        AddLoadingBackLayer(root);
}

void BaseLayer::DisableLoadingOnTop()
{
    if (Node* root = rootLayer())
        RemoveLoadingBackLayer(root);
}

void BaseLayer::EnableLoading(bool show)
{
    if (show)
        AddLoadingBackLayer(this);
}

void BaseLayer::DisableLoading()
{
    RemoveLoadingBackLayer(this);
}

bool BaseLayer::BeginServerRequest(bool& pendingFlag, bool withOverlay)
{
    if (pendingFlag)
        return false;
    // Set even when no root layer is found, so a request can be pending without an overlay.
    pendingFlag = true;
    if (withOverlay)
        EnableLoadingOnTop();
    return true;
}

void BaseLayer::EndServerRequest(bool& pendingFlag, bool withOverlay)
{
    if (withOverlay)
        DisableLoadingOnTop();
    pendingFlag = false;
}

void BaseLayer::runHandler(CallFuncN* action)
{
    if (!action)
        return;
    // The handler may release the last other reference to this layer or to the action; both must
    // outlive stop().
    RefPtr<BaseLayer> keepLayer(this);
    RefPtr<CallFuncN> keepAction(action);
    action->startWithTarget(this);
    action->step(0);
    action->stop();
}
