// Cutscene scripts played to their end: the input is the script document;
// every line box is dismissed by a tap, every name the script asks for is
// typed, and message boxes are answered, for a bounded number of steps.
#include <string>

#include "CutsceneView.h"
#include "FuzzStage.h"
#include "GameSettings.h"

#include "engine/scene/EditBox.h"
#include "engine/scene/Layer.h"
#include "engine/scene/Scene.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::prepareStage();
    GameSettings::getInstance().gameServer = "127.0.0.1:9"; // names and flags find nobody
    fuzz::writeWritable("script_7.json", data, size);

    engine::Director* director = engine::Director::getInstance();
    engine::Scene* scene = engine::Scene::create();
    auto* view = CutsceneView::create();
    scene->addChild(view, 99, 1099);
    director->runWithScene(scene);
    fuzz::runFrames(1);
    engine::RefPtr<CutsceneView> keep(view);
    view->startCutscene(7);
    for (int step = 0; step < 120; ++step) {
        if (view->isInputPending())
            engine::EditBox::deliverTextInput(step % 2 ? "Avalon" : "A");
        // A tap in the middle answers the box on top (OK of a message box, a line box anywhere).
        director->handleTouchBegan(1, 640 + (step % 3) * 80, 360 + 107);
        director->handleTouchEnded(1, 640 + (step % 3) * 80, 360 + 107);
        fuzz::runFrames(2);
    }
    fuzz::endInput();
    return 0;
}
