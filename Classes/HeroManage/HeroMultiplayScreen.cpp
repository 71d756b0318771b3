// The multiplayer game on the main screen: its layer of labels over the dimmed
// screen, the shared monster, the hits and their damage rules, the frame steps
// of a game (ready countdown, clock, time over, the master's wait), the touch
// zones, and the time-over, win and lose effects.

#include "HeroMultiplay.h"

#include <cmath>
#include <cstdio>

#include "BattleArithmetic.h"
#include "Elements.h"
#include "LocalText.h"
#include "Native.h"
#include "SoundManager.h"
#include "UserData.h"
#include "urlstring.h"

#include "engine/action/Action.h"
#include "engine/base/Log.h"

using namespace engine;

namespace {

constexpr float kRedrawDelay = 0.05f;
constexpr float kEffectDelay = 0.3f;
constexpr float kSoundGapSeconds = 0.1f;
constexpr float kMobScale = 1.55f;
constexpr float kIdle = -10; // a timer with no further step
constexpr float kMasterExitSeconds = 15;
constexpr float kOtherExitSecondsWhileFinishing = 5;
constexpr float kMasterWaitSeconds = 3;
constexpr const char* kHitSound = "Sound/Effects/sword.wav";
constexpr const char* kWinPicture = "Images/Text/mp_win.png";
constexpr const char* kLosePicture = "Images/Text/mp_lose.png";

constexpr int kDimZOrder = 6;
constexpr int kMobZOrder = 7;
constexpr int kMpLayerZOrder = 15;
constexpr int kGetoutZOrder = 15;
constexpr int kStatusZOrder = 20;
constexpr int kCaptionZOrder = 10;
constexpr int kPlayerLabelZOrder = 10;
constexpr int kEffectZOrder = 11;
constexpr int kResultZOrder = 12;

constexpr Color3B kReadyColor{100, 255, 0};
constexpr Color3B kClockColor{100, 255, 100};
constexpr Color3B kClockEndingColor{255, 100, 100};
constexpr Color3B kUploadColor{180, 180, 180};
constexpr Color3B kOwnLabelColor{102, 204, 255};
constexpr Color3B kBoostedLabelColor{255, 100, 100};
constexpr Color3B kRewardColor{251, 232, 135};
// Below this many seconds the clock turns red.
constexpr float kClockEndingSeconds = 5;

// The monster's element in its caption, by element 0–6, then any other value.
constexpr LocalText kEnemyElementTexts[] = {
    {"적속성 : 없음 ", "Enemy Elemental : None "}, {"적속성 : 물 ", "Enemy Elemental : Water"},
    {"적속성 : 불 ", "Enemy Elemental : Fire"},    {"적속성 : 나무 ", "Enemy Elemental : Wood"},
    {"적속성 : 바람 ", "Enemy Elemental : Wind"},  {"적속성 : 암흑 ", "Enemy Elemental : Dark"},
    {"적속성 : 빛 ", "Enemy Elemental : Light"},   {"적속성 : ???", "Enemy Elemental : Unknown"},
};
// A player's element in the player labels, 1–6, then any other value.
constexpr LocalText kElementNames[] = {
    {"물", "Water"},  {"불", "Fire"},  {"나무", "Wood"},   {"바람", "Wind"},
    {"암흑", "Dark"}, {"빛", "Light"}, {"???", "Unknown"},
};

const LocalText& byElement(const LocalText* table, int first, int count, int element)
{
    const int index = element >= first && element < first + count ? element - first : count;
    return table[index];
}

// The buff line of a player label: by booster item (2, 1, none) and whether
// the player has the highest level.
struct BuffText
{
    LocalText best, notBest;
};
constexpr BuffText kBuffTexts[] = {
    {{"능력치 WIN (10%) \n아이템사용 (20%)", "Stat WIN (10%) \nItem Used (20%)"},
     {"능력치 LOSE \n아이템사용 (20%)", "Stat LOSE\nItem Used (20%)"}},
    {{"능력치 WIN (10%) \n아이템사용 (10%)", "Stat WIN (10%) \nItem Used (10%)"},
     {"능력치 LOSE \n아이템사용 (10%)", "Stat LOSE\nItem Used (10%)"}},
    {{"능력치 WIN (10%)", "Stat WIN (10%)"}, {"능력치 LOSE", "Stat LOSE"}},
};

// Where each slot's label sits: a share of the window plus an offset, its anchor and alignment.
struct LabelPlace
{
    float widthShare, x, heightShare, y;
    Vec2 anchor;
    TextHAlignment align;
};
constexpr LabelPlace kLabelPlaces[HeroMultiplay::kMpSlots] = {
    {0, 30, 1, -30, {0, 1}, TextHAlignment::Left},
    {1, -30, 1, -30, {1, 1}, TextHAlignment::Right},
    {0, 30, 0, 110, {0, 0}, TextHAlignment::Left},
    {1, -30, 0, 110, {1, 0}, TextHAlignment::Right},
};

std::string secondsText(float seconds)
{
    return std::to_string(static_cast<int>(std::trunc(seconds)) + 1) + "s";
}

} // namespace

// Opening and closing -------------------------------------------------------------

void HeroMultiplay::openMultiplayMode(int)
{
    m_screen.DisableLoadingOnTop();
    // The invitation pending at start, if any, has its game.
    m_fInvitationWait = -1;
    fillOwnMpSlot();
    if (m_stage.m_pBattleDim) {
        m_stage.m_pBattleDim->setVisible(true);
    } else {
        m_stage.m_pBattleDim =
            LayerColor::create({0, 0, 0, 180}, m_screen.winSize().width, m_screen.winSize().height);
        m_stage.m_pBattleDim->setPosition(0, 0);
        m_screen.addChild(m_stage.m_pBattleDim, kDimZOrder);
    }
    if (m_pMpLayer) {
        m_pMpLayer->setVisible(true);
    } else {
        m_pMpLayer = Layer::create();
        m_pMpLayer->setPosition(0, 0);
        m_screen.addChild(m_pMpLayer, kMpLayerZOrder);
    }
    if (!m_pMpStatusLabel) {
        m_pMpStatusLabel =
            Label::createWithTTF("", HeroScreen::kFont, 55, Size::ZERO, TextHAlignment::Center);
        if (m_pMpStatusLabel)
            m_pMpLayer->addChild(m_pMpStatusLabel, kStatusZOrder);
    }
    if (m_pMpStatusLabel) {
        m_pMpStatusLabel->setString("Now Loading...");
        m_pMpStatusLabel->setFontSize(55);
        m_pMpStatusLabel->setColor(Color3B::WHITE);
        m_pMpStatusLabel->setAnchorPoint(Vec2::ANCHOR_MIDDLE);
        m_pMpStatusLabel->setPosition(m_screen.winSize().width / 2, m_screen.winSize().height / 2);
        m_pMpStatusLabel->setVisible(true);
    }
    const _MpPlayer& me = m_MpPlayers[0];
    Native::sendGooglePlayMPmsg(
        RoomMessage::join(me.mpid, me.name, me.attr, me.item, me.level, me.win).c_str());
    if (!m_stage.m_pGetoutButton) {
        m_stage.m_pGetoutButton = Sprite::createWithSpriteFrameName("btn_exit_normal.png");
        if (m_stage.m_pGetoutButton) {
            m_stage.m_pGetoutButton->setAnchorPoint({1, 0});
            m_stage.m_pGetoutButton->setPosition(m_screen.winSize().width - 10, 10);
            m_stage.m_pGetoutButton->setScale(1.5f);
            m_stage.m_pGetoutButton->setVisible(false);
            m_screen.addChild(m_stage.m_pGetoutButton, kGetoutZOrder);
        }
    }
    reserveUpdateMultiplayScreen();
    // This device's own join counts as the others' do: the others' joins may
    // have arrived before the screen opened.
    electMaster();
}

void HeroMultiplay::closeMultiplayMode()
{
    log("closeMultiplayMode");
    m_nMpState = kMpNone;
    m_screen.releaseTouch("closeMultiplayMode");
    if (m_pMpLayer) {
        for (Label* label : m_pMpPlayerLabels)
            if (label)
                label->setString("");
        for (Node* node : {static_cast<Node*>(m_pMpRewardLabel), static_cast<Node*>(m_pMpResultImage),
                           static_cast<Node*>(m_pMpEnemyAttrLabel)})
            if (node)
                node->setVisible(false);
        m_pMpLayer->setVisible(false);
    }
    if (m_stage.m_pBattleDim)
        m_stage.m_pBattleDim->setVisible(false);
    for (Sprite** node : {&m_stage.m_pMobSprite, &m_stage.m_pGetoutButton}) {
        if (*node)
            m_screen.removeChild(*node, true);
        *node = nullptr;
    }
    // A room that failed before its game opened ends an invitation's wait.
    if (m_fInvitationWait > 0) {
        m_fInvitationWait = -1;
        m_dialogs.showAppInstallInfo();
    }
}

void HeroMultiplay::setGetoutButtonVisible(bool visible)
{
    if (m_stage.m_pGetoutButton)
        m_stage.m_pGetoutButton->setVisible(visible);
}

// The monster ---------------------------------------------------------------------

void HeroMultiplay::reserveCreateMultiplayEnemy(int image)
{
    m_nMpMobImage = image;
    m_screen.scheduleOnce(this, &HeroMultiplay::scheduledCreateMultiplayEnemy, kEffectDelay);
}

void HeroMultiplay::scheduledCreateMultiplayEnemy(float)
{
    m_screen.unschedule(this, &HeroMultiplay::scheduledCreateMultiplayEnemy);
    createMultiplayEnemy(m_nMpMobImage);
}

void HeroMultiplay::createMultiplayEnemy(int image)
{
    if (!m_pMpLayer)
        return;
    if (image > 0) {
        char path[40];
        std::snprintf(path, sizeof path, "Images/mob/%d.png", image);
        log("%s Load", path);
        // A second game-created message replaces the picture.
        if (m_stage.m_pMobSprite)
            m_screen.removeChild(m_stage.m_pMobSprite, true);
        m_stage.m_pMobSprite = Sprite::create(path);
        if (m_stage.m_pMobSprite) {
            m_stage.m_pMobSprite->setPosition(m_screen.winSize().width / 2, m_screen.winSize().height / 2);
            m_stage.m_pMobSprite->setScale(kMobScale);
            m_screen.addChild(m_stage.m_pMobSprite, kMobZOrder);
        }
        m_stage.m_bMobShaking = false;
    }
    if (!m_pMpVsLabel) {
        m_pMpVsLabel = Label::createWithTTF("VS", HeroScreen::kFont, 40, Size::ZERO, TextHAlignment::Center);
        if (m_pMpVsLabel) {
            m_pMpVsLabel->setScale(2);
            m_pMpVsLabel->setAnchorPoint({0.5f, 1});
            m_pMpVsLabel->setPosition(m_screen.winSize().width / 2, m_screen.winSize().height - 15);
            m_pMpLayer->addChild(m_pMpVsLabel, kCaptionZOrder);
        }
    }
    const LocalText& text = byElement(kEnemyElementTexts, 0, Elements::kCount, m_nMpMobAttr);
    if (!m_pMpEnemyAttrLabel) {
        m_pMpEnemyAttrLabel =
            Label::createWithTTF("", HeroScreen::kFont, 40, Size::ZERO, TextHAlignment::Right);
        if (!m_pMpEnemyAttrLabel)
            return;
        m_pMpEnemyAttrLabel->setAnchorPoint({1, 0});
        m_pMpEnemyAttrLabel->setPosition(m_screen.winSize().width - 250, 20);
        m_pMpLayer->addChild(m_pMpEnemyAttrLabel, kCaptionZOrder);
    }
    m_pMpEnemyAttrLabel->setString(HeroScreen::pick(text.korean, text.english));
    m_pMpEnemyAttrLabel->setColor(Elements::color(m_nMpMobAttr).value_or(Color3B::WHITE));
    m_pMpEnemyAttrLabel->setVisible(true);
}

// Player labels --------------------------------------------------------------------

void HeroMultiplay::reserveUpdateMultiplayScreen()
{
    m_screen.scheduleOnce(this, &HeroMultiplay::scheduledUpdateMultiplayScreen, kRedrawDelay);
}

void HeroMultiplay::scheduledUpdateMultiplayScreen(float)
{
    m_screen.unschedule(this, &HeroMultiplay::scheduledUpdateMultiplayScreen);
    updateMultiplayScreen();
}

void HeroMultiplay::updateMultiplayScreen()
{
    if (!m_pMpLayer)
        return;
    const bool korean = HeroScreen::isKorean();
    for (int s = 0; s < kMpSlots; ++s) {
        const _MpPlayer& player = m_MpPlayers[s];
        if (player.mpidx <= 0)
            continue;
        const bool best = s == m_nMpBestSlot;
        const BuffText& buff = kBuffTexts[player.item == 2 ? 0 : player.item == 1 ? 1 : 2];
        const LocalText& buffText = best ? buff.best : buff.notBest;

        std::string text = player.name;
        text += korean ? " (" + std::to_string(player.win) + "승)\n공격 : "
                       : " (Win:" + std::to_string(player.win) + ")\nHit : ";
        text += std::to_string(player.dmg) + "\n";
        if (player.attr != 0) {
            const LocalText& element = byElement(kElementNames, 1, Elements::kCount - 1, player.attr);
            if (korean)
                text += "속성 : ";
            text += HeroScreen::pick(element.korean, element.english);
            const int percent = BattleArithmetic::multiplayElementRule(player.attr, m_nMpMobAttr).percent;
            if (percent != 0)
                text += " (" + std::to_string(percent) + "%)";
            text += "\n";
        }
        text += korean ? buffText.korean : buffText.english;

        Label*& label = m_pMpPlayerLabels[s];
        if (label) {
            label->setString(text);
        } else {
            const LabelPlace& place = kLabelPlaces[s];
            label = Label::createWithTTF(text, HeroScreen::kFont, 40, Size::ZERO, place.align);
            if (!label)
                continue;
            label->setAnchorPoint(place.anchor);
            label->setPosition(m_screen.winSize().width * place.widthShare + place.x,
                               m_screen.winSize().height * place.heightShare + place.y);
            m_pMpLayer->addChild(label, kPlayerLabelZOrder);
        }
        label->setColor(s == 0                    ? kOwnLabelColor
                        : player.item > 0 || best ? kBoostedLabelColor
                                                  : Color3B::WHITE);
    }
}

// One hit ----------------------------------------------------------------------------

void HeroMultiplay::playEffect_battlemp()
{
    m_stage.playHitSpark();
    _MpPlayer& me = m_MpPlayers[0];
    const UserData* user = UserData::getInstance();
    int damage =
        BattleArithmetic::multiplayHitDamage(RandomInt(0, BattleArithmetic::kMultiplayDrawMax),
                                             user->m_nCacheAttr, m_nMpMobAttr, me.item, m_nMpBestSlot == 0);
    if (BattleArithmetic::isCritical(RandomInt(0, BattleArithmetic::kCriticalDrawMax),
                                     user->m_nCacheBaseSpd)) {
        m_stage.playEffect_critical(0);
        damage *= 2;
    }
    me.dmg += damage;
    me.hit += 1;
    me.hidx += 1;
    m_stage.playEffect_coin(0, damage);
    m_status.m_nCoinTarget += damage;
    sendMpHitMessage(RoomMessage::kHit);
    reserveUpdateMultiplayScreen();
    if (m_fMpSoundGap <= 0) {
        m_fMpSoundGap = kSoundGapSeconds;
        SoundManager::sharedManager()->PlayEffect(kHitSound, false);
    }
}

// Frame steps ------------------------------------------------------------------------

void HeroMultiplay::runSoundGap(float dt)
{
    if (m_fMpSoundGap > 0)
        m_fMpSoundGap -= dt;
}

bool HeroMultiplay::runMultiplayAutoHit(float dt)
{
    if (m_nMpState != kMpPlaying)
        return false;
    if (m_stage.m_fAutoHit < 0)
        m_stage.m_fAutoHit = 0;
    m_stage.m_fAutoHit += UserData::getInstance()->getBoostTime() * dt;
    if (m_stage.m_fAutoHit >= 1) {
        playEffect_battlemp();
        m_stage.m_fAutoHit -= 1;
    }
    return true;
}

void HeroMultiplay::runMultiplayTimers(float dt)
{
    if (m_nMpState == kMpStarting && m_bMpMaster && m_fMpMasterTimer > 0) {
        m_fMpMasterTimer -= dt;
        if (m_fMpMasterTimer <= 0)
            RequestMultiplayCheckinResult();
    }
    const bool waiting = m_nMpState == kMpGathering || m_nMpState == kMpStarting || m_nMpState == kMpReady ||
                         m_nMpState == kMpFinishing;
    if (waiting && m_fMpExitTimer > 0) {
        m_fMpExitTimer -= dt;
        if (m_fMpExitTimer <= 0) {
            setGetoutButtonVisible(true);
            m_fMpExitTimer = kIdle;
        }
    }
    if (m_nMpState == kMpReady)
        runMultiplayReadyCountdown(dt);
    else if (m_nMpState == kMpPlaying)
        runMultiplayClock(dt);
    else if (m_nMpState == kMpFinishing && m_bMpMaster)
        runMasterWait(dt);
}

void HeroMultiplay::runMultiplayReadyCountdown(float dt)
{
    if (m_fMpReady > 0) {
        if (m_pMpStatusLabel) {
            m_pMpStatusLabel->setString("READY\n" +
                                        std::to_string(static_cast<int>(std::trunc(m_fMpReady)) + 1));
            m_pMpStatusLabel->setFontSize(80);
            m_pMpStatusLabel->setColor(kReadyColor);
        }
        m_fMpReady -= dt;
    }
    // A countdown that starts at 0 or less ends at once rather than never.
    if (m_fMpReady > 0)
        return;
    m_nMpState = kMpPlaying;
    setGetoutButtonVisible(false);
    m_fMpExitTimer = kIdle;
    if (!m_pMpStatusLabel)
        return;
    m_pMpStatusLabel->setFontSize(55);
    m_pMpStatusLabel->setAnchorPoint({0.5f, 1});
    m_pMpStatusLabel->setPosition(m_screen.winSize().width / 2 + 160, m_screen.winSize().height - 30);
    m_pMpStatusLabel->setColor(kClockColor);
    m_pMpStatusLabel->setString(secondsText(m_fMpTimeLeft));
}

void HeroMultiplay::runMultiplayClock(float dt)
{
    if (m_fMpTimeLeft > 0) {
        if (m_pMpStatusLabel) {
            m_pMpStatusLabel->setString(secondsText(m_fMpTimeLeft));
            m_pMpStatusLabel->setColor(m_fMpTimeLeft < kClockEndingSeconds ? kClockEndingColor : kClockColor);
        }
        m_fMpTimeLeft -= dt;
    }
    if (m_fMpTimeLeft > 0)
        return;
    if (m_pMpStatusLabel) {
        m_pMpStatusLabel->setPosition(m_screen.winSize().width / 2, 100);
        m_pMpStatusLabel->setFontSize(40);
        m_pMpStatusLabel->setColor(kUploadColor);
        m_pMpStatusLabel->setString(HeroScreen::pick("결과를 저장중입니다.\n잠시만 기다려주세요.",
                                                     "Uploading Result.\n Please Wait..."));
    }
    playEffect_mptimeover();
    m_nMpState = kMpFinishing;
    setGetoutButtonVisible(false);
    if (m_bMpMaster) {
        m_fMpExitTimer = kMasterExitSeconds;
        log("Master : Wait Close");
        m_fMpMasterTimer = kMasterWaitSeconds;
        return;
    }
    m_fMpExitTimer = kOtherExitSecondsWhileFinishing;
    sendMpHitMessage(RoomMessage::kFinal);
    reserveUpdateMultiplayScreen();
}

void HeroMultiplay::runMasterWait(float dt)
{
    if (m_fMpMasterTimer <= 0)
        return;
    m_fMpMasterTimer -= dt;
    if (m_fMpMasterTimer > 0)
        return;
    log("Master : Wait Ended");
    log("Master : Send End");
    m_fMpMasterTimer = kIdle;
    reserveRequestMultiplayEnd();
}

// Touch ------------------------------------------------------------------------------

bool HeroMultiplay::onMultiplayTouch(Vec2 at)
{
    if (m_nMpState == kMpResult) {
        Native::requestGooglePlayMPclose();
        return false;
    }
    if (m_nMpState < kMpGathering || m_nMpState > kMpFinishing)
        return false;
    const float w = m_screen.winSize().width, h = m_screen.winSize().height;
    if (at.x > w / 4 && at.x < 3 * w / 4 && at.y > h / 4 && at.y < 3 * h / 4) {
        if (m_nMpState != kMpPlaying)
            return true;
        playEffect_battlemp();
        return false;
    }
    if (at.x > w - 180 && at.x < w && at.y > 0 && at.y < 100 && m_stage.m_pGetoutButton &&
        m_stage.m_pGetoutButton->isVisible())
        Native::requestGooglePlayMPclose();
    return false;
}

// Effects ----------------------------------------------------------------------------

void HeroMultiplay::playEffect_mptimeover()
{
    if (!m_pMpLayer)
        return;
    Label* caption = Label::createWithTTF("Time Over", HeroScreen::kFont, 80);
    if (!caption)
        return;
    caption->setColor({255, 0, 0});
    caption->setAnchorPoint(Vec2::ANCHOR_MIDDLE);
    caption->setPosition(m_screen.winSize().width / 2, m_screen.winSize().height / 2);
    caption->setScale(0);
    m_pMpLayer->addChild(caption, kEffectZOrder);
    caption->runAction(Sequence::create(ScaleTo::create(0.3f, 1), DelayTime::create(1),
                                        CallFuncN::create(this, &HeroMultiplay::endEffect_mp)));
}

void HeroMultiplay::endEffect_mp(Node* node)
{
    if (node && m_pMpLayer)
        m_pMpLayer->removeChild(node, true);
}

void HeroMultiplay::reserveMultiplayWin()
{
    m_screen.scheduleOnce(this, &HeroMultiplay::scheduledMultiplayWin, kEffectDelay);
}

void HeroMultiplay::scheduledMultiplayWin(float)
{
    m_screen.unschedule(this, &HeroMultiplay::scheduledMultiplayWin);
    playEffect_mpwin();
}

void HeroMultiplay::reserveMultiplayLose()
{
    m_screen.scheduleOnce(this, &HeroMultiplay::scheduledMultiplayLose, kEffectDelay);
}

void HeroMultiplay::scheduledMultiplayLose(float)
{
    m_screen.unschedule(this, &HeroMultiplay::scheduledMultiplayLose);
    playEffect_mplose();
}

void HeroMultiplay::showMultiplayResultImage(const char* file, int zOrder)
{
    if (m_pMpResultImage)
        m_pMpLayer->removeChild(m_pMpResultImage, true);
    m_pMpResultImage = Sprite::create(file);
    if (!m_pMpResultImage)
        return;
    m_pMpResultImage->setPosition(m_screen.winSize().width / 2, m_screen.winSize().height * 3 / 5);
    m_pMpLayer->addChild(m_pMpResultImage, zOrder);
}

void HeroMultiplay::playEffect_mpwin()
{
    m_nMpState = kMpResult;
    setGetoutButtonVisible(true);
    if (m_stage.m_pMobSprite)
        m_screen.removeChild(m_stage.m_pMobSprite, true);
    m_stage.m_pMobSprite = nullptr;
    if (!m_pMpLayer)
        return;
    const Vec2 at(m_screen.winSize().width / 2, m_screen.winSize().height * 3 / 5);
    if (Sprite* burst = Sprite::create(kWinPicture)) {
        burst->setScale(1.5f);
        burst->setPosition(at);
        m_pMpLayer->addChild(burst, kEffectZOrder);
        burst->runAction(Sequence::create(ScaleTo::create(0.1f, 1.3f), ScaleTo::create(0.5f, 20),
                                          FadeOut::create(0.01f), DelayTime::create(1),
                                          CallFuncN::create(this, &HeroMultiplay::endEffect_mpads)));
        burst->runAction(FadeOut::create(0.6f));
    }
    showMultiplayResultImage(kWinPicture, kResultZOrder);
    if (m_pMpResultImage)
        m_pMpResultImage->setScale(1.5f);

    std::string amount;
    AddComma(m_nMpReward, amount);
    const std::string prize = (HeroScreen::isKorean() ? "보상금 : " : "Reward : ") + amount;
    if (!m_pMpRewardLabel) {
        m_pMpRewardLabel = Label::createWithTTF(prize, HeroScreen::kFont, 50);
        if (!m_pMpRewardLabel)
            return;
        m_pMpRewardLabel->setColor(kRewardColor);
        m_pMpRewardLabel->setAnchorPoint(Vec2::ANCHOR_MIDDLE);
        m_pMpRewardLabel->setPosition(m_screen.winSize().width / 2, m_screen.winSize().height / 2 - 40);
        m_pMpLayer->addChild(m_pMpRewardLabel, kResultZOrder);
    }
    m_pMpRewardLabel->setString(prize);
    m_pMpRewardLabel->setVisible(true);
}

void HeroMultiplay::endEffect_mpads(Node* node)
{
    if (node && m_pMpLayer)
        m_pMpLayer->removeChild(node, true);
    if (RandomInt(0, 100) <= 90)
        Native::showAdsFull();
}

void HeroMultiplay::playEffect_mplose()
{
    m_nMpState = kMpResult;
    setGetoutButtonVisible(true);
    if (!m_pMpLayer)
        return;
    showMultiplayResultImage(kLosePicture, kEffectZOrder);
    if (m_pMpResultImage)
        m_pMpResultImage->runAction(ScaleTo::create(10, 2));
}
