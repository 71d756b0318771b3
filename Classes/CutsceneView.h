#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <rapidjson/document.h>

#include "SceneScript.h"

#include "engine/base/RefPtr.h"
#include "engine/scene/EditBox.h"
#include "engine/scene/Layer.h"

namespace engine {
class HttpClient;
class HttpResponse;
} // namespace engine

// Plays a numbered cutscene script over the screen that opened it: each line
// shows a character's speech in a conversation box, asks for the kingdom's
// name or sets a story flag on the game server. The script comes from the
// writable folder, else from the resources, else from the game server. The
// view reports its end through the close callback and never removes itself.
class CutsceneView : public engine::LayerColor, public engine::EditBoxDelegate
{
public:
    static constexpr int kLineCount = 256;
    // What startCutscene answers.
    static constexpr int kStarted = 1;
    static constexpr int kUnreadable = 255;

    static constexpr int kTouchPriority = -177;
    // Where the view puts the conversation boxes of the lines, its own message boxes and the name field.
    static constexpr int kLineDialogTag = 43142;
    static constexpr int kLineDialogZOrder = 19;
    static constexpr int kMessageBoxTag = 109000;
    static constexpr int kMessageBoxZOrder = 100;
    static constexpr int kNameBoxTag = 100510;
    static constexpr int kNameBoxZOrder = 11;

    using NodeSelector = void (CutsceneView::*)(engine::Node*);

    static CutsceneView* create();

    // The owner's handlers, each called with the view while the view is still
    // the owner's child; a null target or selector leaves the earlier one in place.
    template <class T> void SetCloseCallback(T* target, void (T::*selector)(engine::Node*))
    {
        bind(m_closeCallback, target, selector);
    }
    template <class T> void SetChangedCallback(T* target, void (T::*selector)(engine::Node*))
    {
        bind(m_changedCallback, target, selector);
    }
    // Tells the owner that the player record changed.
    void UpdateUserData();

    // Loads script `number` and starts it: kStarted when the script was read
    // or requested, kUnreadable when a local file does not parse (the owner
    // has then already been asked to close the view).
    int startCutscene(int number);

    void showNextLine();
    // Calls the close callback, unless one of the view's message boxes is open.
    void closeCutscene();

    // Handlers of the boxes the view opens; each receives its box.
    void OnQuestDialogBoxOkButton(engine::Node* node);
    void OnMessageDialogBoxOkButton(engine::Node* node);
    void OnMessageDialogBoxReinput(engine::Node* node);
    void OnMessageDialogBoxNameSave(engine::Node* node);

    void RequestCutsceneScript(int number);
    void RequestCutsceneFlag(int flag);
    void RequestChangeName();
    void OnCutsceneCompleted(engine::HttpClient* client, engine::HttpResponse* response);
    void OnMovChangeNameCompleted(engine::HttpClient* client, engine::HttpResponse* response);

    // Opens a message box half a second later (after the reply that asked for it).
    void reserveMessageBox(const std::string& text, NodeSelector okSelector, NodeSelector cancelSelector);
    void scheduledMessageBox(float dt);

    // Asks the platform for the kingdom's name, as if the name field had been touched.
    void openInputName();

    void editBoxEditingDidBegin(engine::EditBox* editBox) override;
    void editBoxTextChanged(engine::EditBox* editBox, const std::string& text) override;

    bool onTouchBegan(engine::Touch* touch) override;
    void onTouchEnded(engine::Touch* touch) override;
    void onEnter() override;
    void onExit() override;
    const char* typeName() const override { return "CutsceneView"; }

    // True while one of the view's message boxes is open, or the name request it started is outstanding.
    bool isBusy() const { return m_bBusy; }
    // True while the view wants the name input open.
    bool isInputPending() const { return m_bInputPending; }
    engine::EditBox* getNameBox() const { return m_pEditBox.get(); }

private:
    CutsceneView();

    template <class T>
    static void bind(std::function<void(engine::Node*)>& callback, T* target,
                     void (T::*selector)(engine::Node*))
    {
        if (!target || !selector)
            return;
        engine::RefPtr<T> keep(target);
        callback = [keep, selector](engine::Node* node) { (keep.get()->*selector)(node); };
    }

    void readScriptDocument(const rapidjson::Value& doc);
    // Carries out the line; false when the script waits for the player.
    bool runLine(const _SceneScript& line);
    void showLineDialog(const _SceneScript& line, int side, bool messageForm);
    void startInputName();
    // Opens the input and says which step asked for it.
    void openInputNameFrom(const char* place);
    // Removes one of the boxes the view opened, with cleanup.
    void removeBox(engine::Node* box);
    void openMessageBox(const std::string& text, NodeSelector okSelector, NodeSelector cancelSelector);
    void createNameBox();

    _SceneScript m_Script[kLineCount];
    int32_t m_nMaxLine = 0;
    int32_t m_nCurrentLine = -1;
    // Kept from the script; nothing reads it.
    int32_t m_nReturnIndex = -1;
    bool m_bBusy = false;
    bool m_bInputPending = false;
    engine::RefPtr<engine::EditBox> m_pEditBox;
    std::function<void(engine::Node*)> m_closeCallback;
    std::function<void(engine::Node*)> m_changedCallback;
    engine::Size m_winSize;
    std::string m_strDeferredText;
    NodeSelector m_deferredOk = nullptr;
    NodeSelector m_deferredCancel = nullptr;
};
