// The dialog openers of the main screen and their closing handlers: each
// opener blocks the main menu, each handler removes its dialog and gives
// touches back. Also the error dialog of the requests and the start-up chain
// that greets the player.

#include "HeroDialogs.h"

#include <cstdio>
#include <cstring>
#include <iterator>

#include "CutsceneView.h"
#include "MessageDialog.h"
#include "Native.h"
#include "QuestDialog.h"
#include "SoundManager.h"
#include "UserData.h"

using namespace engine;

namespace {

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
} // namespace

HeroDialogs* HeroDialogs::create(HeroScreen& screen, HeroStatus& status)
{
    auto* dialogs = new HeroDialogs(screen, status);
    dialogs->autorelease();
    return dialogs;
}

// Openers ------------------------------------------------------------------------

void HeroDialogs::addCentredDialog(Node* dialog, const char* place, int zOrder, int tag)
{
    m_screen.blockTouch(place);
    dialog->setPosition(m_screen.winSize().width / 2, m_screen.winSize().height / 2);
    m_screen.addChild(dialog, zOrder, tag);
}

void HeroDialogs::MessageDialogBox(const char* text)
{
    MessageDialog* dialog =
        MessageDialog::create(text, this, &HeroDialogs::OnMessageDialogBoxOkButton, nullptr);
    if (dialog)
        addCentredDialog(dialog, "MessageDialogBox", DialogLayer::kMessageZOrder, DialogLayer::kMessageTag);
}

bool HeroDialogs::QuestDialogBoxWithPos(const char* name, const char* text, int portrait, int side)
{
    QuestDialog* dialog = QuestDialog::create(kDialogFontSize, name, text, portrait, side, this,
                                              &HeroDialogs::OnQuestDialogBoxOkButton);
    if (!dialog)
        return false;
    addCentredDialog(dialog, "QuestDialogBoxWithPos", DialogLayer::kQuestZOrder, DialogLayer::kQuestTag);
    return true;
}

int HeroDialogs::addCutscene(CutsceneView* view, int script, const char* place)
{
    m_screen.blockTouch(place);
    view->setPosition(0, 0);
    m_screen.addChild(view, kCutsceneZOrder, kCutsceneTag);
    // A script that does not parse has the view closed before this returns.
    return view->startCutscene(script);
}

int HeroDialogs::CutsceneBox(int script)
{
    return CutsceneBox(script, this, &HeroDialogs::CloseCutsceneCallback);
}

void HeroDialogs::showTutorial()
{
    openCutscene(kTutorialScript, this, &HeroDialogs::OnTutoDialogBoxOkButton,
                 &HeroStatus::OnUserDataChangedCallback, "showTutorial");
    m_status.m_nSelectedEquip = kNoSelectionDuringTutorial;
}

// Closing handlers ---------------------------------------------------------------

void HeroDialogs::OnMessageDialogBoxOkButton(Node* node)
{
    if (node)
        m_screen.removeChild(node, true);
    m_screen.releaseTouch("OnMessageDialogBoxOkButton");
}

void HeroDialogs::OnQuestDialogBoxOkButton(Node* node)
{
    if (node)
        m_screen.removeChild(node, true);
    if (m_bStartupDialog) {
        // The mail notice: the chain goes on, and the music was never paused for it.
        m_bStartupDialog = false;
        showAppInstallInfo();
    } else {
        if (m_questDialogClosed)
            m_questDialogClosed();
        m_screen.releaseTouchUnlessFighting("OnQuestDialogBoxOkButton");
        SoundManager::sharedManager()->ResumeBackgroundMusic();
    }
    Native::hideAds();
}

void HeroDialogs::OnTutoDialogBoxOkButton(Node* node)
{
    if (node)
        m_screen.removeChild(node, true);
    m_screen.releaseTouchUnlessFighting("OnTutoDialogBoxOkButton");
    UserData::getInstance()->m_bTutorialDone = true;
}

void HeroDialogs::CloseCutsceneCallback(Node* node)
{
    m_screen.removeChild(node, true);
    m_screen.releaseTouch("CloseCutsceneCallback");
}

void HeroDialogs::CloseCallback(Node* node)
{
    // A popup's running actions are left alone: it may still be fading out.
    if (node)
        m_screen.removeChild(node, false);
    m_screen.releaseTouchUnlessFighting("CloseCallback");
}

// Error dialog and start-up chain -----------------------------------------------

void HeroDialogs::showErrorDialog(int kind)
{
    HeroScreen::playClick();
    m_status.updateHeroStat();
    m_screen.releaseTouch("showErrorDialog");
    if (kind < 0 || kind >= kErrorKinds)
        return;
    const ErrorLine& line = kErrorLines[kind];
    QuestDialogBoxWithPos(HeroScreen::blacksmith(), HeroScreen::pick(line.korean, line.english), 1, 1);
}

void HeroDialogs::showAppInstallInfo()
{
    UserData* user = UserData::getInstance();
    char notice[kNoticeBufferSize] = {};
    if (!user->m_bTutorialDone) {
        showTutorial();
    } else if (m_bMailNoticePending) {
        std::snprintf(notice, sizeof notice, "%s", HeroScreen::pick(kMailNoticeKorean, kMailNoticeEnglish));
        m_bMailNoticePending = false;
    } else if (user->m_bNotice) {
        // Touch stays blocked until the popup closes through CloseCallback.
        if (m_openNotice)
            m_openNotice();
        user->m_bNotice = false;
        return;
    }

    if (std::strlen(notice) >= kNoticeMinLength) {
        m_bStartupDialog = true;
        m_status.updateHeroStat();
        m_status.updateCoin(-1);
        if (QuestDialogBoxWithPos("", notice, 1, 0))
            return;
        // Without the dialog nothing would ever clear the flag or give touches back.
        m_bStartupDialog = false;
    }
    m_screen.releaseTouchUnlessFighting("AppInstallInfo");
}
