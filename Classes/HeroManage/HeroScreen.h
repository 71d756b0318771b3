#pragma once

#include <cstdint>
#include <string>

#include "BaseLayer.h"
#include "ServerRequest.h"

#include "engine/base/RefPtr.h"
#include "engine/platform/HttpClient.h"
#include "engine/scene/Label.h"
#include "engine/scene/Menu.h"

// The main screen as its parts see it: the layer they draw on, the touch rule
// of its main menu, the request and fight flags every part reads, and the
// text helpers of its layout. HeroLayer is this layer; the parts it owns
// (status, dialogs, side menus, forge, battle stage, battle, multiplayer) are
// each given it, and only it, when they are made.
class HeroScreen : public BaseLayer
{
public:
    // Shared by the layout of every part of the screen.
    static constexpr engine::Color3B kBonusColor{251, 232, 135}; // added-stat texts
    static constexpr engine::Vec2 kAnchorLeftCentre{0, 0.5f};
    static constexpr engine::Vec2 kAnchorRightCentre{1, 0.5f};
    static const char* const kFont;

    static bool isKorean();
    static const char* pick(const char* korean, const char* english) { return isKorean() ? korean : english; }
    // A label of kFont added to the screen; null (logged) when the font is missing.
    engine::Label* addLabel(const std::string& text, float size, engine::Vec2 anchor, engine::Vec2 position,
                            int zOrder, int tag = engine::Node::kInvalidTag,
                            const engine::Color3B& color = engine::Color3B::WHITE,
                            const engine::Size& box = engine::Size::ZERO,
                            engine::TextHAlignment align = engine::TextHAlignment::Left);
    // The red outline of the added-stat texts.
    static void applyBonusOutline(engine::Label* label);
    // The button click with its short vibration.
    static void playClick();
    // The speaker of the reinforcement lines.
    static const char* blacksmith();

    const engine::Size& winSize() const { return m_winSize; }

    // The touch rule: whatever is modal blocks the main menu, the step that
    // ends it releases it; each change writes "TouchOff from "/"TouchOn from "
    // and the place.
    void blockTouch(const char* place);
    void releaseTouch(const char* place);
    // As releaseTouch, but a running dungeon fight keeps the menu blocked
    // (the battle gives touches back itself) and nothing is logged.
    void releaseTouchUnlessFighting(const char* place);
    // The main menu takes touches exactly when nothing blocks them.
    void applyTouchRule();

    // Posts a request whose completion is a part's member; the screen (and so
    // the part it owns) stays alive until the completion has run.
    template <class Part>
    void post(const char* path, const char* tag, const RequestBody& body, Part* part,
              void (Part::*completion)(engine::HttpClient*, engine::HttpResponse*))
    {
        engine::HttpRequest* request = ServerRequest::makeRequest(path, tag, body);
        engine::RefPtr<HeroScreen> keep(this);
        request->setResponseCallback(
            [keep, part, completion](engine::HttpClient* client, engine::HttpResponse* response) {
                (part->*completion)(client, response);
            });
        ServerRequest::send(request);
    }

    bool m_bTouchBlocked = false;
    bool m_bRequestPending = false;
    // Every block of the menu counts; an effect's end gives touches back only
    // when nothing has blocked them since its outcome was shown, so a caption
    // still on screen cannot release the menu in the middle of a later action.
    uint32_t m_nTouchBlocks = 0;
    uint32_t m_nTouchBlocksAtOutcome = 0;

    // --- Dungeon battle flags, read by the whole screen ------------------------
    // A dungeon fight is in progress; while set, the generic dialog handlers
    // leave touches blocked and the battle gives them back itself.
    bool m_bBattleRunning = false;
    // The battle screen is built: taps and automatic hits count only while
    // both this and m_bBattleRunning are set.
    bool m_bBattleScreenReady = false;
    // The player left the battle screen; cleared when a menu item is chosen.
    bool m_bBattleLeft = false;

    // The menu that holds every button of the screen.
    engine::Menu* m_pMainMenu = nullptr;

protected:
    HeroScreen() = default;
};
