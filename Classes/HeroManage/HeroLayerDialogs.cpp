// The dialog openers of the main screen and their closing handlers: each
// opener blocks the main menu, each handler removes its dialog and gives
// touches back. Also the error dialog of the requests and the start-up chain
// that greets the player.

#include "HeroLayer.h"

#include <cstdio>
#include <cstring>
#include <iterator>

#include "CutsceneView.h"
#include "MessageDialog.h"
#include "Native.h"
#include "QuestDialog.h"
#include "SoundManager.h"
#include "UserData.h"
#include "urlstring.h"

using namespace engine;

namespace {

// The quest openers leave the text size to the dialog (25).
constexpr int kDialogFontSize = -1;

// Cutscenes cover the whole screen, above every popup and dialog.
constexpr int kCutsceneTag = 1099;
constexpr int kCutsceneZOrder = 99;
constexpr int kTutorialScript = 2;
// While the tutorial runs no piece is selected.
constexpr int kNoSelectionDuringTutorial = -100;

// The blacksmith's line for each failed request, by kind.
struct ErrorLine
{
    const char* korean;
    const char* english;
};
constexpr ErrorLine kErrorLines[] = {
    {"강화를 시도하는데 실패했습니다.\n잠시 후 다시 시도해주세요.",
     "An Error occured to upgrade.\nPlease try again in a few minutes."},
    {"전투를 시도하는데 실패했습니다.\n잠시 후 다시 시도해주세요.",
     "An Error occured to battle.\nPlease try again in a few minutes."},
    {"인챈트를 시도하는데 실패했습니다.\n잠시 후 다시 시도해주세요.",
     "An Error occured to enchant.\nPlease try again in a few minutes."},
    {"장비구매를 시도하는데 실패했습니다.\n잠시 후 다시 시도해주세요.",
     "An Error occured to buy equipments.\nPlease try again in a few minutes."},
};
constexpr int kErrorKinds = static_cast<int>(std::size(kErrorLines));

// The start-up chain's notice goes through a buffer of this size; only fixed
// texts are written into it, and snprintf cuts anything longer.
constexpr std::size_t kNoticeBufferSize = 256;
// A notice shorter than this is not worth a dialog.
constexpr std::size_t kNoticeMinLength = 11;
constexpr const char* kMailNoticeKorean = "우편이 도착했습니다.\n상단의 [POST]에서 확인할 수 있습니다. ";
constexpr const char* kMailNoticeEnglish = "You received a mail.\nPlease confirm in a [POST] menu";
// The server notice is the rankings popup's notice tab.
constexpr int kNoticeTab = 2;

} // namespace

// Openers ------------------------------------------------------------------------

void HeroLayer::addCentredDialog(Node* dialog, const char* place, int zOrder, int tag)
{
    blockTouch(place);
    dialog->setPosition(m_winSize.width / 2, m_winSize.height / 2);
    addChild(dialog, zOrder, tag);
}

void HeroLayer::MessageDialogBox(const char* text)
{
    MessageDialog* dialog =
        MessageDialog::create(text, this, &HeroLayer::OnMessageDialogBoxOkButton, nullptr);
    if (dialog)
        addCentredDialog(dialog, "MessageDialogBox", DialogLayer::kMessageZOrder, DialogLayer::kMessageTag);
}

bool HeroLayer::QuestDialogBoxWithPos(const char* name, const char* text, int portrait, int side)
{
    QuestDialog* dialog = QuestDialog::create(kDialogFontSize, name, text, portrait, side, this,
                                              &HeroLayer::OnQuestDialogBoxOkButton);
    if (!dialog)
        return false;
    addCentredDialog(dialog, "QuestDialogBoxWithPos", DialogLayer::kQuestZOrder, DialogLayer::kQuestTag);
    return true;
}

void HeroLayer::QuestDialogBoxWithYesNo(const char* name, const char* text, int portrait, int side,
                                        NodeSelector yesSelector, NodeSelector noSelector)
{
    QuestDialog* dialog = QuestDialog::create(kDialogFontSize, name, text, portrait, side, this, yesSelector,
                                              noSelector, &HeroLayer::OnQuestDialogBoxOkButton);
    if (dialog)
        addCentredDialog(dialog, "QuestDialogBoxWithYesNo", DialogLayer::kQuestZOrder,
                         DialogLayer::kQuestTag);
}

int HeroLayer::openCutscene(int script, NodeSelector closeSelector, NodeSelector changedSelector,
                            const char* place)
{
    CutsceneView* view = CutsceneView::create();
    if (!view)
        return -1;
    view->SetCloseCallback(this, closeSelector);
    view->SetChangedCallback(this, changedSelector);
    blockTouch(place);
    view->setPosition(0, 0);
    addChild(view, kCutsceneZOrder, kCutsceneTag);
    // A script that does not parse has the view closed before this returns.
    return view->startCutscene(script);
}

int HeroLayer::CutsceneBox(int script)
{
    return CutsceneBox(script, &HeroLayer::CloseCutsceneCallback);
}

int HeroLayer::CutsceneBox(int script, NodeSelector closeSelector)
{
    // Without a close handler the view could never leave the screen.
    if (!closeSelector)
        closeSelector = &HeroLayer::CloseCutsceneCallback;
    return openCutscene(script, closeSelector, &HeroLayer::OnUserDataChangedCallbackWithCoin, "CutsceneBox");
}

void HeroLayer::showTutorial()
{
    openCutscene(kTutorialScript, &HeroLayer::OnTutoDialogBoxOkButton, &HeroLayer::OnUserDataChangedCallback,
                 "showTutorial");
    m_status->m_nSelectedEquip = kNoSelectionDuringTutorial;
}

// Closing handlers ---------------------------------------------------------------

void HeroLayer::OnMessageDialogBoxOkButton(Node* node)
{
    if (node)
        removeChild(node, true);
    releaseTouch("OnMessageDialogBoxOkButton");
}

void HeroLayer::OnQuestDialogBoxOkButton(Node* node)
{
    if (node)
        removeChild(node, true);
    if (m_bStartupDialog) {
        // The mail notice: the chain goes on, and the music was never paused for it.
        m_bStartupDialog = false;
        showAppInstallInfo();
    } else {
        // The strong results may be followed by a full-screen advertisement.
        if (m_nLastResult > 2) {
            const int draw = RandomInt(0, 100);
            if ((m_nLastResult == 4 || m_nLastResult == 5) && draw <= 5)
                Native::showAdsFull();
            m_nLastResult = 0;
        }
        releaseTouchUnlessFighting("OnQuestDialogBoxOkButton");
        SoundManager::sharedManager()->ResumeBackgroundMusic();
    }
    Native::hideAds();
}

void HeroLayer::OnTutoDialogBoxOkButton(Node* node)
{
    if (node)
        removeChild(node, true);
    releaseTouchUnlessFighting("OnTutoDialogBoxOkButton");
    UserData::getInstance()->m_bTutorialDone = true;
}

void HeroLayer::CloseCutsceneCallback(Node* node)
{
    removeChild(node, true);
    releaseTouch("CloseCutsceneCallback");
}

void HeroLayer::CloseCallback(Node* node)
{
    // A popup's running actions are left alone: it may still be fading out.
    if (node)
        removeChild(node, false);
    releaseTouchUnlessFighting("CloseCallback");
}

// Error dialog and start-up chain -----------------------------------------------

void HeroLayer::showErrorDialog(int kind)
{
    playClick();
    updateHeroStat();
    releaseTouch("showErrorDialog");
    if (kind < 0 || kind >= kErrorKinds)
        return;
    const ErrorLine& line = kErrorLines[kind];
    QuestDialogBoxWithPos(blacksmith(), pick(line.korean, line.english), 1, 1);
}

void HeroLayer::showAppInstallInfo()
{
    UserData* user = UserData::getInstance();
    char notice[kNoticeBufferSize] = {};
    if (!user->m_bTutorialDone) {
        showTutorial();
    } else if (m_bMailNoticePending) {
        std::snprintf(notice, sizeof notice, "%s", pick(kMailNoticeKorean, kMailNoticeEnglish));
        m_bMailNoticePending = false;
    } else if (user->m_bNotice) {
        // Touch stays blocked until the popup closes through CloseCallback.
        RankingCallback(kNoticeTab);
        user->m_bNotice = false;
        return;
    }

    if (std::strlen(notice) >= kNoticeMinLength) {
        m_bStartupDialog = true;
        updateHeroStat();
        updateCoin(-1);
        if (QuestDialogBoxWithPos("", notice, 1, 0))
            return;
        // Without the dialog nothing would ever clear the flag or give touches back.
        m_bStartupDialog = false;
    }
    releaseTouchUnlessFighting("AppInstallInfo");
}
