// The main screen's frame (no JVM: the host bridge answers with its
// defaults): while the gold counter rolls; idle, during a tap battle with
// every hit effect, and during a four-player multiplayer game with hits
// arriving, each as logic alone (a logic-only director) and as a whole frame
// (logic, drawing at 1280 × 720 and the read-back, as the desktop window
// takes it).
// Run: herolayer_frame_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "BaseLayer.h"
#include "GameSettings.h"
#include "HeroLayer.h"
#include "RoomMessage.h"
#include "RoomMessageQueue.h"
#include "UserData.h"

#include "engine/engine.h"
#include "engine/render/Renderer.h"

using namespace engine;

namespace {

constexpr float kFrame = 1.0f / 60;

// A new main screen on stage, one frame run: in a logic-only director, or
// (`draw`) one that renders headless. Requests the screen sends find nobody.
HeroLayer* mainScreenOnStage(bool draw = false)
{
    FileUtils::getInstance().setSearchPaths({ANVIL_ASSET_DIR, ANVIL_DATA_DIR});
    GameSettings::getInstance().gameServer = "127.0.0.1:9";
    Director* director = Director::getInstance();
    director->reset();
    GLView::setRenderingEnabled(draw);
    GLView* view = GLView::create(1280, 720);
    view->setDesignResolutionSize(1280, 720);
    director->setOpenGLView(view);

    HeroLayer* screen = HeroLayer::create();
    Scene* scene = Scene::create();
    scene->addChild(screen, 0, BaseLayer::kRootLayerTag);
    director->runWithScene(scene);
    director->mainLoop(kFrame);
    return screen;
}

void HeroLayerFrameWhileGoldRolls(benchmark::State& state)
{
    Director* director = Director::getInstance();
    HeroLayer* screen = mainScreenOnStage();
    if (!screen->status().m_pCoinLabel) {
        state.SkipWithError("the font is missing: build the anvilcrest_assets target");
        return;
    }

    int target = 0;
    for (auto _ : state) {
        if (screen->status().m_nCoinShown == screen->status().m_nCoinTarget) {
            target = target == 0 ? static_cast<int>(UserData::kCoinMax) : 0;
            screen->updateCoin(target);
        }
        screen->update(kFrame);
    }
    benchmark::DoNotOptimize(screen->status().m_nCoinShown);
    director->reset();
}
BENCHMARK(HeroLayerFrameWhileGoldRolls)->Unit(benchmark::kMicrosecond);

// A frame during a tap battle at 10 hits a second with every hit effect: a
// hero of speed 800 hits 8 times a second by itself (and one hit in ten is a
// critical), and the player taps twice a second. Each iteration is one whole
// frame of the director: touches, the per-frame handler, the effects'
// actions, the autorelease pool. The enemy never falls, and the report
// countdown is renewed by every hit, so no request is sent.
constexpr int kFramesPerTap = 30;

void HeroLayerFrameDuringTapBattle(benchmark::State& state)
{
    UserData* user = UserData::getInstance();
    user->m_bTutorialDone = true;
    user->m_nCacheBaseAtk = 1000;
    user->m_nCacheBaseSpd = 800;

    Director* director = Director::getInstance();
    HeroLayer* screen = mainScreenOnStage();

    screen->battle().m_strDungeonName = "Goblin Cave";
    screen->battle().m_nDungeonLength = 3;
    screen->battle().m_nDungeonProgress = 1;
    screen->battle().m_strEnemyName = "Goblin";
    screen->battle().m_nEnemyIcon = 1;
    screen->battle().m_nEnemyCoin = 1000;
    screen->battle().m_nEnemyMaxHp = screen->battle().m_nEnemyNowHp = 2000000000;
    screen->m_bBattleRunning = true;
    screen->battle().doBattlev2(nullptr);
    if (!screen->stage().m_pMobSprite || !screen->battle().m_pWaveLabel) {
        state.SkipWithError("the art is missing: build the anvilcrest_assets target");
        return;
    }

    int frame = 0;
    for (auto _ : state) {
        if (++frame % kFramesPerTap == 0) {
            director->handleTouchBegan(1, 640, 360);
            director->handleTouchEnded(1, 640, 360);
        }
        director->mainLoop(kFrame);
    }
    state.counters["hits_per_s"] = benchmark::Counter(screen->battle().m_nHitCount / (frame * kFrame));
    benchmark::DoNotOptimize(screen->battle().m_nBattleHp);
    director->reset();
}
BENCHMARK(HeroLayerFrameDuringTapBattle)->Unit(benchmark::kMicrosecond);

// One frame of the director, and with `draw` the read-back the window makes.
struct FrameRunner
{
    bool draw;
    std::vector<uint8_t> pixels;
    void operator()()
    {
        Director::getInstance()->mainLoop(kFrame);
        if (draw)
            Renderer::current()->readPixels(pixels);
    }
};

// Arg(0): logic alone; Arg(1): logic, drawing and the read-back.
bool prepared(benchmark::State& state, HeroLayer* screen)
{
    if (!screen->status().m_pCoinLabel) {
        state.SkipWithError("the art is missing: build the anvilcrest_assets target");
        return false;
    }
    if (state.range(0) && !Director::getInstance()->getOpenGLView()->hasRenderer()) {
        state.SkipWithError("no headless GLES2 context on this machine");
        return false;
    }
    return true;
}

void MainScreenFrameIdle(benchmark::State& state)
{
    UserData::getInstance()->m_bTutorialDone = true;
    HeroLayer* screen = mainScreenOnStage(state.range(0));
    if (!prepared(state, screen))
        return;
    FrameRunner frame{state.range(0) != 0, {}};
    for (auto _ : state)
        frame();
    Director::getInstance()->reset();
}
BENCHMARK(MainScreenFrameIdle)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void MainScreenFrameTapBattle(benchmark::State& state)
{
    UserData* user = UserData::getInstance();
    user->m_bTutorialDone = true;
    user->m_nCacheBaseAtk = 1000;
    user->m_nCacheBaseSpd = 800;
    HeroLayer* screen = mainScreenOnStage(state.range(0));
    screen->battle().m_strDungeonName = "Goblin Cave";
    screen->battle().m_nDungeonLength = 3;
    screen->battle().m_nDungeonProgress = 1;
    screen->battle().m_nEnemyIcon = 1;
    screen->battle().m_nEnemyCoin = 1000;
    screen->battle().m_nEnemyMaxHp = screen->battle().m_nEnemyNowHp = 2000000000;
    screen->m_bBattleRunning = true;
    screen->battle().doBattlev2(nullptr);
    if (!prepared(state, screen))
        return;
    FrameRunner frame{state.range(0) != 0, {}};
    int frames = 0;
    for (auto _ : state) {
        if (++frames % kFramesPerTap == 0) {
            Director::getInstance()->handleTouchBegan(1, 640, 360);
            Director::getInstance()->handleTouchEnded(1, 640, 360);
        }
        frame();
    }
    state.counters["hits_per_s"] = benchmark::Counter(screen->battle().m_nHitCount / (frames * kFrame));
    Director::getInstance()->reset();
}
BENCHMARK(MainScreenFrameTapBattle)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A four-player game in progress: the three others' hits arrive through the
// room queue, 20 a second between them (one every third frame), each with its
// check text; the game never runs out.
void MainScreenFrameMultiplayer(benchmark::State& state)
{
    UserData* user = UserData::getInstance();
    user->m_bTutorialDone = true;
    user->m_nUserIdx = 42;
    user->m_strMpId = "10000042";
    user->m_strUserName = "Ravenmoor";
    HeroLayer* screen = mainScreenOnStage(state.range(0));
    if (!prepared(state, screen))
        return;
    const char* const peers[] = {"10000007", "10000008", "10000009"};
    RoomMessageQueue::getInstance().open();
    screen->multiplay().reserveOpenMultiplayMode(4);
    FrameRunner frame{state.range(0) != 0, {}};
    for (int i = 0; i < 30; ++i)
        frame();
    for (const char* peer : peers)
        RoomMessageQueue::getInstance().push(RoomMessage::join(peer, "Peer", 0, 0, 1, 0));
    frame();
    constexpr int kGameId = 7;
    screen->multiplay().m_nMpGameId = kGameId;
    screen->multiplay().m_nMpState = HeroMultiplay::kMpPlaying;
    screen->multiplay().m_fMpGameLength = screen->multiplay().m_fMpTimeLeft = 1e9f;
    screen->multiplay().createMultiplayEnemy(1);

    int frames = 0, hits = 0;
    for (auto _ : state) {
        if (++frames % 3 == 0) {
            const char* peer = peers[hits % 3];
            const int hit = hits / 3 + 1, dmg = hit * 20;
            const long time = static_cast<long>(deviceTime());
            const std::string check =
                RoomMessage::hitCheck(RoomMessage::idNumber(peer), hit, dmg, hit, time, kGameId);
            RoomMessageQueue::getInstance().push(RoomMessage::hit(20, peer, dmg, hit, hit, time, check));
            ++hits;
        }
        frame();
    }
    state.counters["hits_per_s"] = benchmark::Counter(hits / (frames * kFrame));
    // What the screen took in: the last hit count it holds for each of the three.
    int taken = 0;
    for (int slot = 1; slot < HeroMultiplay::kMpSlots; ++slot)
        taken += screen->multiplay().m_MpPlayers[slot].hit;
    state.counters["hits_taken"] = taken;
    RoomMessageQueue::getInstance().close();
    Director::getInstance()->reset();
}
BENCHMARK(MainScreenFrameMultiplayer)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
