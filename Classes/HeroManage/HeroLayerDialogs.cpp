// The dialog openers of the main screen and their closing handlers: each
// opener blocks the main menu, each handler removes its dialog and gives
// touches back.

#include "HeroLayer.h"

#include "Native.h"
#include "QuestDialog.h"
#include "SoundManager.h"
#include "urlstring.h"

using namespace engine;

namespace {

// The quest openers leave the text size to the dialog (25).
constexpr int kDialogFontSize = -1;

} // namespace

void HeroLayer::QuestDialogBoxWithPos(const char* name, const char* text, int portrait, int side)
{
    QuestDialog* dialog = QuestDialog::create(kDialogFontSize, name, text, portrait, side, this,
                                              &HeroLayer::OnQuestDialogBoxOkButton);
    if (!dialog)
        return;
    blockTouch("QuestDialogBoxWithPos");
    dialog->setPosition(m_winSize.width / 2, m_winSize.height / 2);
    addChild(dialog, DialogLayer::kQuestZOrder, DialogLayer::kQuestTag);
}

void HeroLayer::QuestDialogBoxWithYesNo(const char* name, const char* text, int portrait, int side,
                                        void (HeroLayer::*yesSelector)(Node*),
                                        void (HeroLayer::*noSelector)(Node*))
{
    QuestDialog* dialog = QuestDialog::create(kDialogFontSize, name, text, portrait, side, this, yesSelector,
                                              noSelector, &HeroLayer::OnQuestDialogBoxOkButton);
    if (!dialog)
        return;
    blockTouch("QuestDialogBoxWithYesNo");
    dialog->setPosition(m_winSize.width / 2, m_winSize.height / 2);
    addChild(dialog, DialogLayer::kQuestZOrder, DialogLayer::kQuestTag);
}

void HeroLayer::OnQuestDialogBoxOkButton(Node* node)
{
    if (node)
        removeChild(node, true);
    // The strong results may be followed by a full-screen advertisement.
    if (m_nLastResult > 2) {
        const int draw = RandomInt(0, 100);
        if ((m_nLastResult == 4 || m_nLastResult == 5) && draw <= 5)
            Native::showAdsFull();
        m_nLastResult = 0;
    }
    releaseTouchUnlessFighting("OnQuestDialogBoxOkButton");
    SoundManager::sharedManager()->ResumeBackgroundMusic();
    Native::hideAds();
}
