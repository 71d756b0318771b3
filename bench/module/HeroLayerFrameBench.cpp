// The main screen's per-frame handler while the gold counter rolls: every
// frame moves the counter and draws its new text (logic-only director, no JVM:
// the host bridge answers with its defaults).
// Run: herolayer_frame_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include "BaseLayer.h"
#include "HeroLayer.h"
#include "UserData.h"

#include "engine/engine.h"

using namespace engine;

namespace {

constexpr float kFrame = 1.0f / 60;

void HeroLayerFrameWhileGoldRolls(benchmark::State& state)
{
    FileUtils::getInstance().setSearchPaths({ANVIL_ASSET_DIR});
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

} // namespace

BENCHMARK_MAIN();
