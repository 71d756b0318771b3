// Every reply the game judges and applies: the first byte picks the endpoint,
// the rest is the body as it arrives. The reply is handed to its screen's
// completion, then frames run so that the effects and dialogs it starts play
// out. Whatever the body, the screen reaches a defined state without a crash.
#include <functional>
#include <string>
#include <vector>

#include "CutsceneView.h"
#include "FuzzStage.h"
#include "GameSettings.h"
#include "HeroLayer.h"
#include "UserData.h"

#include "engine/platform/HttpRequest.h"
#include "engine/platform/HttpResponse.h"
#include "engine/scene/Scene.h"

namespace {

using engine::HttpResponse;

struct Endpoint
{
    const char* name;
    std::function<void(HeroLayer*, HttpResponse*)> complete;
};

// The cutscene view on top of the main screen, as the tutorial opens it.
CutsceneView* openCutscene(HeroLayer* screen)
{
    auto* view = CutsceneView::create();
    view->SetCloseCallback(screen, &HeroLayer::CloseCutsceneCallback);
    screen->addChild(view, 99, 1099);
    return view;
}

const std::vector<Endpoint>& endpoints()
{
    static const std::vector<Endpoint> all = {
        {"userinfo",
         [](HeroLayer*, HttpResponse* r) { UserData::getInstance()->OnDownloadCompleted(nullptr, r); }},
        {"ranking_simple", [](HeroLayer* s, HttpResponse* r) { s->OnMovRankingCompleted(nullptr, r); }},
        {"upgrade",
         [](HeroLayer* s, HttpResponse* r) {
             s->m_nSelectedEquip = 0;
             s->m_bRequestPending = true;
             s->OnUpgradeCompleted(nullptr, r);
         }},
        {"enchant",
         [](HeroLayer* s, HttpResponse* r) {
             s->m_nSelectedEquip = 0;
             s->m_bRequestPending = true;
             s->OnEnchantCompleted(nullptr, r);
         }},
        {"buyequip",
         [](HeroLayer* s, HttpResponse* r) {
             s->m_nBuyEquipType = 3;
             s->m_bRequestPending = true;
             s->OnBuyEquipCompleted(nullptr, r);
         }},
        {"cutscene", [](HeroLayer* s, HttpResponse* r) { openCutscene(s)->OnCutsceneCompleted(nullptr, r); }},
        {"sendname",
         [](HeroLayer* s, HttpResponse* r) { openCutscene(s)->OnMovChangeNameCompleted(nullptr, r); }},
    };
    return all;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    fuzz::prepareStage();
    // Requests the screens send on their own (the rank text) find nobody listening.
    GameSettings::getInstance().gameServer = "127.0.0.1:9";
    const Endpoint& endpoint = endpoints()[data[0] % endpoints().size()];

    engine::Director* director = engine::Director::getInstance();
    UserData::getInstance()->ResetUserData();
    HeroLayer* screen = HeroLayer::create();
    engine::Scene* scene = engine::Scene::create();
    scene->addChild(screen, 0, 11111);
    director->runWithScene(scene);
    fuzz::runFrames(1);

    auto* request = new engine::HttpRequest();
    request->setTag(endpoint.name);
    auto* response = new HttpResponse(request);
    response->setSucceeded(true);
    response->setResponseCode(200);
    response->setResponseData(std::vector<char>(data + 1, data + size));
    endpoint.complete(screen, response);
    response->release();
    request->release();

    fuzz::runFrames(150); // five seconds: effects, captions and deferred boxes
    fuzz::endInput();
    return 0;
}
