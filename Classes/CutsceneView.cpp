#include "CutsceneView.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "File.h"
#include "MessageDialog.h"
#include "QuestDialog.h"
#include "ServerRequest.h"
#include "UserData.h"

#include "engine/base/Log.h"
#include "engine/core/Director.h"
#include "engine/platform/Application.h"
#include "engine/scene/Scale9Sprite.h"

using namespace engine;

namespace {

// Korean first, then every other language.
using Texts = const char* const[2];

constexpr Texts kNamePlaceholder = {"왕국의 이름", "the Name of Kingdom"};
// "%s" is the entered name.
constexpr Texts kConfirmName = {"%s\n로 왕국의 이름을 정하시겠습니까?",
                                "Would to change Guild Introduction to \n%s ?"};

// The refusals of the name request that have a message, and what its OK does.
struct NameRefusal
{
    int result;
    Texts& message;
    CutsceneView::NodeSelector ok;
};
constexpr Texts kNameRefused = {"이름을 변경할 수 없습니다..", "You can't change name."};
constexpr Texts kNameNoMoreChanges = {"이름을 더 이상\n 변경할 수 없습니다..", "You can't change name more."};
constexpr Texts kNameUnusable = {"사용할 수 없는 이름입니다.\n다른 이름을 사용해주세요.",
                                 "You can't use this name.\nPlease use other name."};
constexpr Texts kNameTaken = {"이미 존재하는 이름입니다.\n다른 이름을 사용해주세요.",
                              "This name was already exist.\nPlease use other name."};
const NameRefusal kNameRefusals[] = {
    {800, kNameRefused, &CutsceneView::OnMessageDialogBoxOkButton},
    {870, kNameNoMoreChanges, &CutsceneView::OnMessageDialogBoxOkButton},
    {880, kNameUnusable, &CutsceneView::OnMessageDialogBoxReinput},
    {890, kNameTaken, &CutsceneView::OnMessageDialogBoxReinput},
};

constexpr const char* kScriptRequestTag = "show Cutscene";
constexpr const char* kNameRequestTag = "changepush";
constexpr float kDeferredBoxDelay = 0.5f;

// The name field waits below the visible area until a line asks for the name.
constexpr Vec2 kNameBoxHiddenPosition{0, -148};
constexpr Size kNameBoxSize{542, 60};
constexpr const char* kNameBoxFrame = "list_cell.png";
constexpr const char* kNameBoxFont = "Fonts/Daum_SemiBold.ttf";
constexpr float kNameBoxFontSize = 24;
constexpr int kNameMaxLength = 50;
// Fewer bytes than this is no name; one Korean syllable is three bytes.
constexpr std::size_t kMinNameBytes = 3;

constexpr int kPortraitRight = 0;
constexpr int kPortraitLeft = 1;

bool isKorean()
{
    return UserData::getCurrentLanguage() == static_cast<int>(LanguageType::Korean);
}

const char* shown(Texts& texts)
{
    return texts[isKorean() ? 0 : 1];
}

std::string withName(const char* format, const std::string& name)
{
    std::string text = format;
    const std::size_t at = text.find("%s");
    return at == std::string::npos ? text : text.replace(at, 2, name);
}

uint8_t colourComponent(const rapidjson::Value& doc, const char* key)
{
    auto member = doc.FindMember(key);
    if (member == doc.MemberEnd() || !member->value.IsInt())
        return 0;
    return static_cast<uint8_t>(member->value.GetInt() & 0xff);
}

// The line number of an element of "Script", or -1 when it gives none that fits.
int lineNumberOf(const rapidjson::Value& element)
{
    if (!element.IsObject())
        return -1;
    auto line = element.FindMember("line");
    if (line == element.MemberEnd() || !line->value.IsInt())
        return -1;
    const int number = line->value.GetInt();
    return number >= 0 && number < CutsceneView::kLineCount ? number : -1;
}

// The commands of a script line and what they do with the view.
enum class LineAction
{
    Speech,
    Message,
    InputName,
    SetFlag,
};
struct Command
{
    const char* name;
    LineAction action;
    int side;
};
constexpr Command kCommands[] = {
    {"script", LineAction::Speech, kPortraitRight},
    {"scriptleft", LineAction::Speech, kPortraitLeft},
    {"messagebox", LineAction::Message, kPortraitRight},
    {"messageboxleft", LineAction::Message, kPortraitLeft},
    {"inputname", LineAction::InputName, kPortraitRight},
    {"setflag", LineAction::SetFlag, kPortraitRight},
};

const Command* findCommand(const std::string& name)
{
    for (const Command& command : kCommands)
        if (name == command.name)
            return &command;
    return nullptr;
}

} // namespace

CutsceneView::CutsceneView()
    : LayerColor(Color4B(0, 0, 0, 0)), m_winSize(Director::getInstance()->getWinSize())
{
    setTouchPriority(kTouchPriority);
    setSwallowsTouches(true);
}

CutsceneView* CutsceneView::create()
{
    auto* view = new CutsceneView();
    view->autorelease();
    return view;
}

void CutsceneView::onEnter()
{
    LayerColor::onEnter();
    setKeypadEnabled(true);
    setTouchEnabled(true);
    createNameBox();
}

void CutsceneView::onExit()
{
    // An open box holds its handler, and so this view: close them here, or a
    // cutscene that ends on an open box would keep both alive for good.
    for (int tag : {kLineDialogTag, kMessageBoxTag})
        while (Node* box = getChildByTag(tag))
            removeBox(box);
    LayerColor::onExit();
}

void CutsceneView::createNameBox()
{
    if (m_pEditBox)
        return;
    EditBox* box = EditBox::create(kNameBoxSize, Scale9Sprite::createWithSpriteFrameName(kNameBoxFrame));
    box->setFont(kNameBoxFont, kNameBoxFontSize);
    box->setFontColor(Color3B::WHITE);
    box->setPlaceHolder(shown(kNamePlaceholder));
    box->setPlaceholderFontColor(Color3B::YELLOW);
    box->setMaxLength(kNameMaxLength);
    box->setInputFlag(EditBoxInputFlag::InitialCapsSentence);
    box->setReturnType(EditBoxReturnType::Done);
    box->setDelegate(this);
    box->setPosition(kNameBoxHiddenPosition);
    addChild(box, kNameBoxZOrder, kNameBoxTag);
    m_pEditBox = box;
}

void CutsceneView::UpdateUserData()
{
    // A view its owner let go of (the owner may be gone) has no one to tell.
    if (m_changedCallback && getParent())
        m_changedCallback(this);
}

int CutsceneView::startCutscene(int number)
{
    char name[32];
    std::snprintf(name, sizeof name, "script_%d.json", number);
    unsigned long size = 0;
    std::unique_ptr<unsigned char[]> bytes = File::ReadWritableFile(name, &size);
    if (!bytes) {
        const std::string resource = std::string("script/") + name;
        bytes = File::ReadResourceFile(resource.c_str(), &size);
    }
    if (!bytes) {
        RequestCutsceneScript(number);
        return kStarted;
    }

    rapidjson::Document doc;
    constexpr unsigned kFlags = rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag;
    doc.Parse<kFlags>(reinterpret_cast<const char*>(bytes.get()), size);
    if (doc.HasParseError() || !doc.IsObject()) {
        closeCutscene();
        return kUnreadable;
    }
    readScriptDocument(doc);
    return kStarted;
}

void CutsceneView::readScriptDocument(const rapidjson::Value& doc)
{
    m_nMaxLine = 0;
    m_nCurrentLine = -1;
    auto returnIndex = doc.FindMember("return_idx");
    m_nReturnIndex =
        returnIndex != doc.MemberEnd() && returnIndex->value.IsInt() ? returnIndex->value.GetInt() : -1;
    setColor(Color3B{colourComponent(doc, "colorR"), colourComponent(doc, "colorG"),
                     colourComponent(doc, "colorB")});
    setOpacity(colourComponent(doc, "colorA"));

    for (_SceneScript& line : m_Script)
        line = _SceneScript();
    auto script = doc.FindMember("Script");
    if (script != doc.MemberEnd() && script->value.IsArray()) {
        for (const rapidjson::Value& element : script->value.GetArray()) {
            const int number = lineNumberOf(element);
            if (number < 0)
                continue;
            m_Script[number].Read(element);
            m_nMaxLine = std::max(m_nMaxLine, number);
        }
    }
    showNextLine();
}

void CutsceneView::showNextLine()
{
    // Lines that do not wait for the player run one after the other here.
    for (;;) {
        ++m_nCurrentLine;
        if (m_nCurrentLine > m_nMaxLine || m_nCurrentLine >= kLineCount) {
            closeCutscene();
            return;
        }
        if (!runLine(m_Script[m_nCurrentLine]))
            return;
    }
}

bool CutsceneView::runLine(const _SceneScript& line)
{
    const Command* command = findCommand(line.command);
    if (!command)
        return true;
    switch (command->action) {
    case LineAction::Speech:
        showLineDialog(line, command->side, false);
        return false;
    case LineAction::Message:
        showLineDialog(line, command->side, true);
        return true;
    case LineAction::InputName:
        startInputName();
        return false;
    case LineAction::SetFlag:
        RequestCutsceneFlag(line.icon);
        return true;
    }
    return true;
}

void CutsceneView::showLineDialog(const _SceneScript& line, int side, bool messageForm)
{
    const bool korean = isKorean();
    const char* name = line.shownName(korean).c_str();
    const char* text = line.shownText(korean).c_str();
    // The message form is dismissed like a speech line: it has no OK and no Cancel.
    QuestDialog* dialog = messageForm
                              ? QuestDialog::create(line.fontsize, name, text, line.icon, side, this, nullptr,
                                                    nullptr, &CutsceneView::OnQuestDialogBoxOkButton)
                              : QuestDialog::create(line.fontsize, name, text, line.icon, side, this,
                                                    &CutsceneView::OnQuestDialogBoxOkButton);
    if (!dialog)
        return;
    // Lines are dismissed by a tap; the back key belongs to the screen below
    // (one press must not both ask to leave the game and skip a line).
    dialog->setKeypadEnabled(false);
    dialog->setPosition(m_winSize.width / 2, m_winSize.height / 2);
    addChild(dialog, kLineDialogZOrder, kLineDialogTag);
}

void CutsceneView::OnQuestDialogBoxOkButton(Node* node)
{
    removeBox(node);
    showNextLine();
    m_bBusy = false;
}

void CutsceneView::removeBox(Node* box)
{
    if (box)
        removeChild(box, true);
}

void CutsceneView::closeCutscene()
{
    if (m_bBusy || !m_closeCallback || !getParent())
        return;
    // The owner removes the view, which may be its last reference.
    RefPtr<CutsceneView> keep(this);
    std::function<void(Node*)> callback = m_closeCallback;
    callback(this);
}

void CutsceneView::RequestCutsceneScript(int number)
{
    ServerRequest::post("/cutscene.php", kScriptRequestTag, RequestBody::forPlayer().add("cutscene", number),
                        this, &CutsceneView::OnCutsceneCompleted);
}

void CutsceneView::OnCutsceneCompleted(HttpClient*, HttpResponse* response)
{
    // The script document carries no result code: any object that parses is a script.
    ServerReply reply = judgeReply(response, ReplyFormat::Encoded);
    // A download that fails ends the cutscene, as an unreadable file does.
    if (reply.status == ServerReply::Status::TransportFailed ||
        reply.status == ServerReply::Status::Malformed) {
        closeCutscene();
        return;
    }
    readScriptDocument(reply.doc);
}

void CutsceneView::RequestCutsceneFlag(int flag)
{
    ServerRequest::postWithoutCompletion("/setflag.php", kScriptRequestTag,
                                         RequestBody::forPlayer().add("flag", flag).add("key", flag));
}

// The kingdom's name.

void CutsceneView::startInputName()
{
    createNameBox();
    m_pEditBox->setPlaceHolder(shown(kNamePlaceholder));
    m_pEditBox->setPlaceholderFontColor(Color3B::YELLOW);
    m_pEditBox->setMaxLength(kNameMaxLength);
    m_pEditBox->setPosition(m_winSize.width / 2, m_winSize.height / 2);
    m_pEditBox->setTag(kNameBoxTag);
    openInputNameFrom("showNextLine");
}

void CutsceneView::openInputName()
{
    m_bInputPending = true;
    m_pEditBox->openKeyboard();
}

void CutsceneView::openInputNameFrom(const char* place)
{
    log("openInputName Call From %s", place);
    openInputName();
}

void CutsceneView::editBoxEditingDidBegin(EditBox*)
{
    m_bInputPending = true;
}

void CutsceneView::editBoxTextChanged(EditBox* editBox, const std::string& text)
{
    if (!editBox || editBox->getTag() != kNameBoxTag)
        return;
    m_bInputPending = false;
    if (text.size() < kMinNameBytes) {
        openInputNameFrom("eidtBoxTextChanged (No Input)");
        return;
    }
    editBox->setPosition(kNameBoxHiddenPosition);
    openMessageBox(withName(shown(kConfirmName), text), &CutsceneView::OnMessageDialogBoxNameSave,
                   &CutsceneView::OnMessageDialogBoxReinput);
}

void CutsceneView::OnMessageDialogBoxReinput(Node* node)
{
    removeBox(node);
    m_bBusy = false;
    openInputNameFrom("OnMessageDialogBoxReinput");
}

void CutsceneView::OnMessageDialogBoxNameSave(Node* node)
{
    removeBox(node);
    // The view stays busy until the server has answered.
    RequestChangeName();
}

void CutsceneView::RequestChangeName()
{
    ServerRequest::post("/sendname.php", kNameRequestTag,
                        RequestBody::forPlayer().addEncoded("name", m_pEditBox->getText()), this,
                        &CutsceneView::OnMovChangeNameCompleted);
}

void CutsceneView::OnMovChangeNameCompleted(HttpClient*, HttpResponse* response)
{
    ServerReply reply = judgeReply(response, ReplyFormat::Encoded, {800, 870, 880, 890});
    if (reply.isSuccess()) {
        reply.applyUserDocument();
        UserData::getInstance()->m_strUserName = m_pEditBox->getText();
        m_bBusy = false;
        showNextLine();
        return;
    }
    if (reply.accepted()) {
        for (const NameRefusal& refusal : kNameRefusals)
            if (refusal.result == reply.result)
                reserveMessageBox(shown(refusal.message), refusal.ok, nullptr);
        return;
    }
    // No answer the view understands: the player names the kingdom again
    // (and must be able to tap the view to reopen the input).
    m_bBusy = false;
    openInputNameFrom("OnMovChangeNameCompleted");
}

void CutsceneView::OnMessageDialogBoxOkButton(Node* node)
{
    removeBox(node);
    m_bBusy = false;
    showNextLine();
}

// The view's own message boxes.

void CutsceneView::reserveMessageBox(const std::string& text, NodeSelector okSelector,
                                     NodeSelector cancelSelector)
{
    m_strDeferredText = text;
    m_deferredOk = okSelector;
    m_deferredCancel = cancelSelector;
    scheduleOnce(&CutsceneView::scheduledMessageBox, kDeferredBoxDelay);
}

void CutsceneView::scheduledMessageBox(float)
{
    unschedule(&CutsceneView::scheduledMessageBox);
    openMessageBox(m_strDeferredText, m_deferredOk, m_deferredCancel);
}

void CutsceneView::openMessageBox(const std::string& text, NodeSelector okSelector,
                                  NodeSelector cancelSelector)
{
    MessageDialog* box = MessageDialog::create(text.c_str(), this, okSelector, cancelSelector);
    if (!box)
        return;
    m_bBusy = true;
    box->setPosition(m_winSize.width / 2, m_winSize.height / 2);
    addChild(box, kMessageBoxZOrder, kMessageBoxTag);
}

// Touches.

bool CutsceneView::onTouchBegan(Touch*)
{
    // The view covers the screen that opened it: every touch stops here, also
    // while it is busy (it only does not act on them then).
    return true;
}

void CutsceneView::onTouchEnded(Touch*)
{
    if (m_bBusy || !m_bInputPending)
        return;
    openInputNameFrom("ccToucEnded");
}
