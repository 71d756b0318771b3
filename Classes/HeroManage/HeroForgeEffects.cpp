// What the player sees and hears after an upgrade or enchant reply: the
// blacksmith's hammer, then the outcome's caption, vibration and line. Touch
// stays blocked from the button until the outcome has been shown.

#include "HeroForge.h"

#include <cstddef>
#include <cstdio>
#include <string>

#include "Elements.h"
#include "LocalText.h"
#include "Native.h"
#include "SoundManager.h"
#include "UserData.h"
#include "urlstring.h"

#include "engine/action/Action.h"
#include "engine/action/Animate.h"

using namespace engine;

namespace {

// Above every panel of the main screen, below its dialogs.
constexpr int kEffectZOrder = 11;

constexpr const char* kHammerFrame = "Images/effect/enf_%d.png";
constexpr int kHammerFrames = 14;
constexpr const char* kBurstFrame = "Images/effect/success2_%d.png";
constexpr int kBurstFrames = 8;
constexpr float kFrameSeconds = 0.1f;
constexpr const char* kSpark = "Images/effect/success1.png";
constexpr Vec2 kSelectedPiece{203, 456};
constexpr float kSparkAngle = -30;
constexpr float kCaptionSeconds = 1;
constexpr float kCaptionScale = 1.1f;

constexpr const char* kHammerSound = "Sound/Effects/enforce.wav";
constexpr const char* kSuccessSound = "Sound/Effects/success.wav";
constexpr const char* kFailureSound = "Sound/Effects/failure.wav";

// Interstitials follow a success caption for draws up to this (of 0…100),
// except on the paid edition.
constexpr int kAdsChance = 5;
constexpr int kPaidEdition = 10;

// Sound and vibration of an outcome: a pattern, else a vibration of
// `vibrateMs` when it is positive, else the sound alone.
struct Feedback
{
    const char* sound;
    int vibrateMs;
    const char* pattern;
};
constexpr Feedback kFailed = {kFailureSound, 0, nullptr};
constexpr Feedback kLost = {kFailureSound, 200, nullptr};
constexpr Feedback kReset = {kFailureSound, 400, nullptr};
constexpr Feedback kSucceeded = {kSuccessSound, 0, "0,100,50,75,50,50,50"};
constexpr Feedback kGreatlySucceeded = {kSuccessSound, 0, "0,150,50,130,50,75,50,50,50"};

void play(const Feedback& feedback)
{
    SoundManager* sound = SoundManager::sharedManager();
    if (feedback.pattern)
        sound->PlayEffectVibPattern(feedback.sound, false, true, feedback.pattern);
    else if (feedback.vibrateMs > 0)
        sound->PlayEffectVib(feedback.sound, false, true, feedback.vibrateMs);
    else
        sound->PlayEffect(feedback.sound, false);
}

// What an upgrade outcome 0…5 shows: its caption, the blacksmith's line
// (only on a level lost or a reset) and its feedback.
struct UpgradeResult
{
    void (HeroForge::*caption)();
    LocalText line;
    const Feedback* feedback;
};
const UpgradeResult kUpgradeResults[] = {
    {&HeroForge::playEffect_failure1, {nullptr, nullptr}, &kFailed},
    {&HeroForge::playEffect_failure2,
     {"강화에 실패했습니다.\n강화도가 1단계 내려갔습니다.", "Fail to upgrade.\nPower went 1 level down."},
     &kLost},
    {&HeroForge::playEffect_failure2,
     {"강화에 실패했습니다.\n장비가 초기화 되었습니다.", "Fail to upgrade.\nEquipment got initialization"},
     &kReset},
    {&HeroForge::playEffect_success1, {nullptr, nullptr}, &kSucceeded},
    {&HeroForge::playEffect_success2, {nullptr, nullptr}, &kGreatlySucceeded},
    {&HeroForge::playEffect_success2, {nullptr, nullptr}, &kGreatlySucceeded},
};

// What an enchant outcome 0…5 says: its line (a success line holds the
// added-stat text for %s), the portrait and side of its dialog, its feedback.
struct EnchantResult
{
    LocalText line;
    int portrait;
    int side;
    const Feedback* feedback;
};
constexpr LocalText kEnchantBigFailure = {
    "인챈트에 대실패했어요..ㅠ.ㅠ\n부가 능력치가 사라졌습니다..",
    "I made a big failure on Inchent..T_T\nAdditional capability figure has disappeared."};
const EnchantResult kEnchantResults[] = {
    {{"인챈트에 실패했어요..ㅠ.ㅠ ", "I failed in enchant. T_T"}, 1, 1, &kFailed},
    {kEnchantBigFailure, 1, 1, &kLost},
    {kEnchantBigFailure, 1, 1, &kLost},
    {{"인챈트에 성공했습니다.\n%s 로 변경되었어요~", "I succeeded in enchant.\nAdded stat will be %s."},
     5,
     0,
     &kSucceeded},
    {{"인챈트에 성공했습니다.\n%s 로 변경되었어요~~", "I succeeded in enchant.\nAdded stat will be %s."},
     5,
     0,
     &kGreatlySucceeded},
    {{"인챈트에 성공했습니다.\n%s 로 변경되었어요~~", "I succeeded in enchant.\nAdded stat will be %s."},
     5,
     0,
     &kGreatlySucceeded},
};

// The added stats an enchant result lists, in this order.
struct AddedStat
{
    const char* name;
    int32_t _ItemInfo::*value;
};
constexpr AddedStat kAddedStats[] = {
    {"ATK ", &_ItemInfo::atkAdded}, {"DEF ", &_ItemInfo::defAdded}, {"AUTO ", &_ItemInfo::spdAdded},
    {"LUK ", &_ItemInfo::lukAdded}, {"HP ", &_ItemInfo::hpAdded},
};

// The separators go by the text's length in bytes, as players have always
// seen them: ", " only once the text is past 18 bytes (so the first English
// stat after "Added Stat " is followed by none), "과 " before the element
// once it is past 3, in both languages.
std::string addedStatText(const _ItemInfo& item, bool korean)
{
    std::string text;
    for (const AddedStat& stat : kAddedStats) {
        const int value = item.*stat.value;
        if (value == 0)
            continue;
        if (text.empty())
            text = korean ? "추가능력치 " : "Added Stat ";
        if (text.size() > 18)
            text += ", ";
        text += stat.name;
        char number[16];
        std::snprintf(number, sizeof number, value > 0 ? "+%d" : "%d", value);
        text += number;
    }
    if (item.attribute != 0) {
        if (text.size() > 3)
            text += "과 ";
        text += Elements::enchantName(item.attribute, korean);
    }
    return text;
}

// `line` with its %s (when it has one) replaced by `value`; the text grows
// with the value, there is no fixed limit.
std::string withValue(const char* line, const std::string& value)
{
    std::string text = line;
    if (const size_t at = text.find("%s"); at != std::string::npos)
        text.replace(at, 2, value);
    return text;
}

// The image of frame `number` of an effect whose file names follow `pattern`.
std::string frameFile(const char* pattern, int number)
{
    char name[64];
    std::snprintf(name, sizeof name, pattern, number);
    return name;
}

// A frame animation from whole images, 0.1 s each.
Animation* frameAnimation(const char* pattern, int steps, int (*frameOfStep)(int))
{
    Animation* animation = Animation::create();
    for (int step = 1; step <= steps; ++step)
        animation->addSpriteFrameWithFile(frameFile(pattern, frameOfStep(step)));
    animation->setDelayPerUnit(kFrameSeconds);
    return animation;
}

// Adds the picture `file` at the effect z-order and runs `action` on it, then
// `end` with the sprite. A missing picture must not hold back what follows
// it: without the sprite `end` runs at once, with no node.
void runEffect(HeroForge* forge, HeroScreen& screen, const std::string& file, Vec2 position, float scale,
               FiniteTimeAction* action, HeroForge::Selector end)
{
    Sprite* sprite = Sprite::create(file);
    if (!sprite) {
        (forge->*end)(nullptr);
        return;
    }
    sprite->setPosition(position);
    sprite->setScale(scale);
    screen.addChild(sprite, kEffectZOrder);
    sprite->runAction(Sequence::create(action, CallFuncN::create(forge, end)));
}

// The entry of an outcome 0…5, or null for one the screen does not know.
template <class Result, size_t N> const Result* resultOf(const Result (&results)[N], int outcome)
{
    return outcome >= 0 && outcome < static_cast<int>(N) ? &results[outcome] : nullptr;
}

int hammerFrame(int step)
{
    return step;
}

// The burst alternates its two pictures, starting with the second.
int burstFrame(int step)
{
    return step % 2 + 1;
}

} // namespace

// The hammer --------------------------------------------------------------------------

void HeroForge::playHammer(Selector end)
{
    Animation* hammer = frameAnimation(kHammerFrame, kHammerFrames, hammerFrame);
    runEffect(this, m_screen, frameFile(kHammerFrame, 1),
              {m_screen.winSize().width / 4 - 120, m_screen.winSize().height / 2 + 25}, 1,
              Animate::create(hammer), end);
    SoundManager::sharedManager()->PlayEffect(kHammerSound, false);
}

void HeroForge::playEffect_enforce()
{
    playHammer(&HeroForge::endEffect_enf);
}

void HeroForge::playEffect_enchant()
{
    playHammer(&HeroForge::endEffect_enc);
}

// Captions ----------------------------------------------------------------------------

void HeroForge::showCaption(const char* korean, const char* english, Selector end)
{
    runEffect(this, m_screen, HeroScreen::pick(korean, english),
              {m_screen.winSize().width / 2, m_screen.winSize().height * 3 / 5}, kCaptionScale,
              DelayTime::create(kCaptionSeconds), end);
}

void HeroForge::playEffect_success1()
{
    runEffect(this, m_screen, kSpark, kSelectedPiece, 1, RotateTo::create(kCaptionSeconds, kSparkAngle),
              &HeroForge::endEffect_toff);
    showCaption("Images/Text/success_kr.png", "Images/Text/success.png", &HeroForge::endEffect_ads);
}

void HeroForge::playEffect_success2()
{
    Animation* burst = frameAnimation(kBurstFrame, kBurstFrames, burstFrame);
    runEffect(this, m_screen, frameFile(kBurstFrame, 1),
              {m_screen.winSize().width / 2, m_screen.winSize().height / 2}, 1, Animate::create(burst),
              &HeroForge::endEffect_toff);
    showCaption("Images/Text/success2_kr.png", "Images/Text/success2.png", &HeroForge::endEffect_ads);
}

void HeroForge::playEffect_failure1()
{
    showCaption("Images/Text/failure_kr.png", "Images/Text/failure.png", &HeroForge::endEffect_toff);
}

void HeroForge::playEffect_failure2()
{
    showCaption("Images/Text/failure2_kr.png", "Images/Text/failure2.png", &HeroForge::endEffect_toff);
}

// End handlers ------------------------------------------------------------------------

void HeroForge::endEffect_toff(Node* node)
{
    if (m_screen.m_nTouchBlocks == m_screen.m_nTouchBlocksAtOutcome)
        m_screen.releaseTouch("endEffect_toff");
    if (node)
        m_screen.removeChild(node, true);
}

void HeroForge::endEffect_ads(Node* node)
{
    if (node)
        m_screen.removeChild(node, true);
    if (Native::GetClientType() == kPaidEdition)
        return;
    if (RandomInt(0, 100) <= kAdsChance)
        Native::showAdsFull();
}

void HeroForge::endEffect_enf(Node* node)
{
    if (node)
        m_screen.removeChild(node, true);
    m_status.updateHeroStat();
    m_status.updateCoin(-1);
    if (const UpgradeResult* result = resultOf(kUpgradeResults, m_nLastUpgradeResult)) {
        // The outcome's own dialog is part of it: its block does not hold back the caption's release.
        m_screen.m_nTouchBlocksAtOutcome = m_screen.m_nTouchBlocks;
        (this->*result->caption)();
        if (result->line.korean)
            m_dialogs.QuestDialogBoxWithPos(
                HeroScreen::blacksmith(), HeroScreen::pick(result->line.korean, result->line.english), 1, 1);
        m_screen.m_nTouchBlocksAtOutcome = m_screen.m_nTouchBlocks;
        play(*result->feedback);
    } else {
        // An outcome this screen does not know shows nothing, but must not leave the menu blocked.
        m_screen.releaseTouch("endEffect_enf");
    }
    m_sideMenu.requestGetRank(1);
}

void HeroForge::endEffect_enc(Node* node)
{
    if (node)
        m_screen.removeChild(node, true);
    m_status.updateHeroStat();
    m_status.updateCoin(-1);
    if (const EnchantResult* result = resultOf(kEnchantResults, m_nLastResult)) {
        // The selection cannot change while touch is blocked; without one there is no added stat to name.
        const bool selected =
            m_status.m_nSelectedEquip >= 0 && m_status.m_nSelectedEquip < UserData::kItemCount;
        const std::string added =
            selected ? addedStatText(UserData::getInstance()->m_Items[m_status.m_nSelectedEquip],
                                     HeroScreen::isKorean())
                     : "";
        const std::string text =
            withValue(HeroScreen::pick(result->line.korean, result->line.english), added);
        // The dialog's closing handler gives touches back; without a dialog they come back here.
        if (!m_dialogs.QuestDialogBoxWithPos(HeroScreen::pick("대장장이 ", "BlackSmith."), text.c_str(),
                                             result->portrait, result->side))
            m_screen.releaseTouch("endEffect_enc");
        play(*result->feedback);
    } else {
        m_screen.releaseTouch("endEffect_enc");
    }
    m_sideMenu.requestGetRank(1);
}
