#pragma once

#include <cstdint>

#include "engine/action/Action.h"
#include "engine/scene/Layer.h"

// The base of every screen that talks to the game server: it covers the
// scene with the modal loading overlay while a request is outstanding.
class BaseLayer : public engine::Layer
{
public:
    // Tag and z-order of the overlay in its parent; the tag of every scene's root layer.
    static constexpr int kLoadingTag = 49991;
    static constexpr int kLoadingZOrder = 100;
    static constexpr int kRootLayerTag = 11111;

    // Adds one overlay to `parent` (never a second one).
    void AddLoadingBackLayer(engine::Node* parent);
    // Removes the overlay from `parent`, with cleanup, when there is one.
    void RemoveLoadingBackLayer(engine::Node* parent);
    // The same on the running scene's root layer (tag 11111), covering every popup on it.
    void EnableLoadingOnTop();
    void DisableLoadingOnTop();
    // The same on this screen only.
    void EnableLoading(bool show);
    void DisableLoading();

    // Sending a request: false when one is already pending (the tap is
    // ignored); otherwise sets the flag and, when asked, shows the overlay on top.
    bool BeginServerRequest(bool& pendingFlag, bool withOverlay = true);
    // The first step of every completion: overlay gone, flag cleared, whatever the outcome.
    void EndServerRequest(bool& pendingFlag, bool withOverlay = true);

    const char* typeName() const override { return "BaseLayer"; }

    int32_t m_nPopupKind = 0;

protected:
    BaseLayer();

    // Runs a handler the opener installed, with this layer as its node; the
    // handler may remove this layer.
    void runHandler(engine::CallFuncN* action);

    // The window size in design units, taken at construction.
    engine::Size m_winSize;

private:
    static engine::Node* rootLayer();
};
