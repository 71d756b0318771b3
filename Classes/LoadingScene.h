#pragma once

#include "engine/scene/Layer.h"
#include "engine/scene/Scene.h"

// A one-frame scene that shows the loading picture while the next screen is
// built: the title screen or the main screen. Those screens lead to this scene
// themselves, so it does not name them: the application tells it at launch
// what each target is built with (GameApp::nameLoadingTargets).
class LoadingScene : public engine::Scene
{
public:
    static constexpr int kTargetTitle = 1000;
    static constexpr int kTargetMainScreen = 1001;

    using Builder = engine::Layer* (*)();
    static void setTarget(int target, Builder build);

    static LoadingScene* sceneWithTargetScene(int target);

    // Replaces the running scene, without a transition, by a new scene whose
    // root layer (tag 11111) is `root`.
    static void replaceSceneWithRoot(engine::Layer* root);
    // The first frame builds the target's scene; a target nobody named does nothing.
    void update(float dt) override;
    const char* typeName() const override { return "LoadingScene"; }

private:
    explicit LoadingScene(int target) : m_nTargetScene(target) {}

    int m_nTargetScene;
};
