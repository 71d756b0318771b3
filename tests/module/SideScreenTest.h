#pragma once

// The side screens (roulette, mailbox, rankings, settings) under test: the
// generated art, a root layer that owns the popup the way the main screen
// does (removing it when asked to close, counting the "changed" reports), the
// fixture server and the test host.

#include <string>
#include <vector>

#include "BaseLayer.h"
#include "HeroLayerScreenTest.h"

#include "engine/render/SpriteFrameCache.h"

// Stands where the main screen stands: the running scene's root layer.
class PopupOwner : public BaseLayer
{
public:
    static PopupOwner* create()
    {
        auto* owner = new PopupOwner();
        owner->autorelease();
        return owner;
    }
    void onClose(engine::Node* node)
    {
        ++closes;
        removeChild(node, false);
    }
    void onChanged(engine::Node*) { ++changes; }

    int closes = 0;
    int changes = 0;
};

class SideScreenTest : public HeroLayerScreenTest
{
protected:
    void SetUp() override
    {
        HeroLayerScreenTest::SetUp();
        engine::FileUtils::getInstance().setSearchPaths({ANVIL_ASSET_DIR, ANVIL_DATA_DIR});
        // The mailbox's rows use the main screen's sheets, loaded while it is on stage.
        for (const char* atlas : {"Images/hero_manage1.plist", "Images/hero_manage3.plist"})
            engine::SpriteFrameCache::getInstance().addSpriteFramesWithFile(atlas);
        user->m_nUserIdx = 42;
        user->m_strGuestId = "guest-42";
        user->m_strUserName = "Ravenmoor";
        testhost::takeCalls();
    }

    // `popup` on stage under a fresh owner.
    template <class Popup> Popup* open(Popup* popup, int tag = 1)
    {
        engine::RefPtr<Popup> keep(popup); // across the frame that drains the pool
        owner = PopupOwner::create();
        runWithRoot(owner, BaseLayer::kRootLayerTag);
        popup->SetCloseCallback(owner, &PopupOwner::onClose);
        owner->addChild(popup, 3, tag);
        stepFrame();
        return popup;
    }

    bool overlayShown() const { return owner && owner->getChildByTag(BaseLayer::kLoadingTag); }

    // Frames until `path` has been asked `count` times (since the last clearRequests) and
    // the screen has handled the answer.
    bool answered(const std::string& path, size_t count = 1)
    {
        return stepUntil([&] { return server.requestCount(path) >= count; }) &&
               stepUntil([&] { return replyHandled(); });
    }

    // Whether the last answer has been handled: the loading overlay its request showed is gone.
    virtual bool replyHandled() { return !overlayShown(); }

    std::string lastBody(const std::string& path) const
    {
        std::string body;
        for (const FixtureServer::Request& request : server.requests())
            if (request.path == path)
                body = request.body;
        return body;
    }

    static size_t countOf(const std::vector<std::string>& lines, const std::string& line)
    {
        size_t n = 0;
        for (const std::string& each : lines)
            n += each == line;
        return n;
    }

    PopupOwner* owner = nullptr;
};
