// The main screen's frame (logic-only director, no JVM: the host bridge
// answers with its defaults): while the gold counter rolls, and during a tap
// battle with every hit effect.
// Run: herolayer_frame_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include "BaseLayer.h"
#include "HeroLayer.h"
#include "UserData.h"

#include "engine/engine.h"

using namespace engine;

namespace {

constexpr float kFrame = 1.0f / 60;

// A new main screen on stage in a logic-only director, one frame run.
HeroLayer* mainScreenOnStage()
{
    FileUtils::getInstance().setSearchPaths({ANVIL_ASSET_DIR, ANVIL_DATA_DIR});
    Director* director = Director::getInstance();
    director->reset();
    GLView::setRenderingEnabled(false);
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
    if (!screen->m_pCoinLabel) {
        state.SkipWithError("the font is missing: build the anvilcrest_assets target");
        return;
    }

    int target = 0;
    for (auto _ : state) {
        if (screen->m_nCoinShown == screen->m_nCoinTarget) {
            target = target == 0 ? static_cast<int>(UserData::kCoinMax) : 0;
            screen->updateCoin(target);
        }
        screen->update(kFrame);
    }
    benchmark::DoNotOptimize(screen->m_nCoinShown);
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

    screen->m_strDungeonName = "Goblin Cave";
    screen->m_nDungeonLength = 3;
    screen->m_nDungeonProgress = 1;
    screen->m_strEnemyName = "Goblin";
    screen->m_nEnemyIcon = 1;
    screen->m_nEnemyCoin = 1000;
    screen->m_nEnemyMaxHp = screen->m_nEnemyNowHp = 2000000000;
    screen->m_bBattleRunning = true;
    screen->doBattlev2(nullptr);
    if (!screen->m_pMobSprite || !screen->m_pWaveLabel) {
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
    state.counters["hits_per_s"] = benchmark::Counter(screen->m_nHitCount / (frame * kFrame));
    benchmark::DoNotOptimize(screen->m_nBattleHp);
    director->reset();
}
BENCHMARK(HeroLayerFrameDuringTapBattle)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
