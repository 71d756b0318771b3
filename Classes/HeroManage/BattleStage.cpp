#include "BattleStage.h"

#include <cstdio>
#include <string>

#include "urlstring.h"

#include "engine/action/Action.h"
#include "engine/action/Animate.h"
#include "engine/render/TextureCache.h"
#include "engine/scene/Label.h"

using namespace engine;

namespace {

constexpr int kEffectZOrder = 11;

constexpr const char* kSparkFrame = "Images/effect/battle_%d.png";
constexpr int kSparkFrames = 5;
constexpr float kSparkFrameSeconds = 0.03f;
// The spark lands on one of nine points, 100 apart, around this offset from the centre.
constexpr Vec2 kSparkCentreOffset{-40, 30};
constexpr float kSparkSpacing = 100;

// The shake: 98 %, 115 %, then back to 100 % of the resting scale.
constexpr float kMobRestingScale = 1.55f;
struct ShakeStep
{
    float seconds, scale;
};
constexpr ShakeStep kShakeSteps[] = {{0.01f, 1.519f}, {0.02f, 1.7825f}, {0.02f, kMobRestingScale}};

constexpr const char* kBurstFrame = "Images/effect/success2_%d.png";
constexpr int kBurstFrames = 8;
constexpr float kBurstFrameSeconds = 0.1f;
constexpr const char* kBurstPicture = "Images/effect/success2_e.png";
constexpr const char* kCriticalCaption = "Images/Text/critical.png";
constexpr float kCaptionSeconds = 1;

constexpr const char* kGoldDigits = "Images/Text/encoinnum.png";
constexpr int kGoldDigitWidth = 36, kGoldDigitHeight = 52;
constexpr const char* kGoldPlus = "Images/Text/encoinplus.png";
constexpr int kGoldZOrder = 10;
constexpr int kGoldTag = 990;
// Five columns 70 apart, the first 125 left of the centre.
constexpr float kGoldFirstColumn = -125;
constexpr float kGoldColumnSpacing = 70;
constexpr float kGoldRiseSeconds = 2;
constexpr float kGoldRiseAbove = 50; // ends this far above the top edge
constexpr float kGoldShownSeconds = 1;
constexpr float kGoldFadeSeconds = 1;
constexpr float kGoldTailSeconds = 0.5f;

std::string frameFile(const char* pattern, int number)
{
    char name[64];
    std::snprintf(name, sizeof name, pattern, number);
    return name;
}

// The burst alternates its two pictures, starting with the second.
int burstFrame(int step)
{
    return step % 2 + 1;
}

} // namespace

BattleStage* BattleStage::create(HeroScreen& screen)
{
    auto* stage = new BattleStage(screen);
    stage->autorelease();
    return stage;
}

void BattleStage::playHitSpark()
{
    const Size& window = m_screen.winSize();
    // The place is drawn first, so that a hit takes its draws in the same order with or without the art.
    const float x = window.width / 2 + kSparkCentreOffset.x - kSparkSpacing + kSparkSpacing * RandomInt(0, 2);
    const float y =
        window.height / 2 + kSparkCentreOffset.y - kSparkSpacing + kSparkSpacing * RandomInt(0, 2);

    Animation* spark = Animation::create();
    for (int frame = 1; frame <= kSparkFrames; ++frame)
        spark->addSpriteFrameWithFile(frameFile(kSparkFrame, frame));
    spark->setDelayPerUnit(kSparkFrameSeconds);

    Texture2D* texture = TextureCache::getInstance().addImage(frameFile(kSparkFrame, 1));
    Sprite* sprite = texture ? Sprite::createWithTexture(texture) : nullptr;
    if (sprite) {
        sprite->setPosition(x, y);
        m_screen.addChild(sprite, kEffectZOrder);
        sprite->runAction(
            Sequence::create(Animate::create(spark), CallFuncN::create(this, &BattleStage::endEffect_spark)));
    } else {
        // Without the picture the hit still ends when its spark would have.
        RefPtr<BattleStage> self(this);
        m_screen.runAction(Sequence::create(DelayTime::create(kSparkFrames * kSparkFrameSeconds),
                                            CallFunc::create([self] { self->endEffect_spark(nullptr); })));
    }
    playEffect_vib(0);
}

void BattleStage::endEffect_spark(Node* node)
{
    if (m_sparkEnded)
        m_sparkEnded(node);
    else if (node)
        m_screen.removeChild(node, true);
}

void BattleStage::playEffect_vib(float delay)
{
    if (m_bMobShaking || !m_pMobSprite)
        return;
    m_bMobShaking = true;
    std::vector<FiniteTimeAction*> steps{DelayTime::create(delay)};
    for (const ShakeStep& step : kShakeSteps)
        steps.push_back(ScaleTo::create(step.seconds, step.scale));
    steps.push_back(CallFuncN::create(this, &BattleStage::endEffect_vib));
    m_pMobSprite->runAction(Sequence::createWithVector(steps));
}

void BattleStage::endEffect_vib(Node*)
{
    m_bMobShaking = false;
}

void BattleStage::playEffect_critical(float delay)
{
    const Size& window = m_screen.winSize();
    Animation* burst = Animation::create();
    for (int step = 1; step <= kBurstFrames; ++step)
        burst->addSpriteFrameWithFile(frameFile(kBurstFrame, burstFrame(step)));
    burst->setDelayPerUnit(kBurstFrameSeconds);
    if (Texture2D* texture = TextureCache::getInstance().addImage(kBurstPicture)) {
        Sprite* flash = Sprite::createWithTexture(texture);
        flash->setPosition(window.width / 2, window.height / 2);
        m_screen.addChild(flash, kEffectZOrder);
        flash->runAction(Sequence::create(DelayTime::create(delay), Animate::create(burst),
                                          CallFuncN::create(this, &BattleStage::endEffect_none)));
    }
    if (Sprite* caption = Sprite::create(kCriticalCaption)) {
        caption->setPosition(window.width / 2, window.height * 3 / 5);
        caption->setOpacity(0);
        m_screen.addChild(caption, kEffectZOrder);
        caption->runAction(Sequence::create(DelayTime::create(delay), FadeIn::create(0),
                                            DelayTime::create(kCaptionSeconds),
                                            CallFuncN::create(this, &BattleStage::endEffect_none)));
    }
}

void BattleStage::playEffect_coin(float delay, int amount)
{
    if (amount < 1)
        return;
    const Size& window = m_screen.winSize();
    const float x = window.width / 2 + kGoldFirstColumn + kGoldColumnSpacing * RandomInt(0, 4);
    LabelAtlas* label =
        LabelAtlas::create(std::to_string(amount), kGoldDigits, kGoldDigitWidth, kGoldDigitHeight, '0');
    if (!label)
        return;
    label->setAnchorPoint(HeroScreen::kAnchorLeftCentre);
    label->setPosition(x, window.height / 2);
    label->setOpacity(0);
    m_screen.addChild(label, kGoldZOrder, kGoldTag);
    if (Sprite* plus = Sprite::create(kGoldPlus)) {
        plus->setAnchorPoint({1, 0});
        plus->setPosition(0, 7);
        label->addChild(plus);
    }
    // The rise lasts 2 s, but the second sequence removes the label after 1 s shown.
    label->runAction(Sequence::create(DelayTime::create(delay),
                                      MoveTo::create(kGoldRiseSeconds, {x, window.height + kGoldRiseAbove}),
                                      CallFuncN::create(this, &BattleStage::endEffect_none)));
    label->runAction(
        Sequence::create(DelayTime::create(delay), FadeIn::create(0), DelayTime::create(kGoldShownSeconds),
                         CallFuncN::create(this, &BattleStage::endEffect_none),
                         FadeOut::create(kGoldFadeSeconds), DelayTime::create(kGoldTailSeconds)));
}

void BattleStage::endEffect_none(Node* node)
{
    if (node)
        m_screen.removeChild(node, true);
}
