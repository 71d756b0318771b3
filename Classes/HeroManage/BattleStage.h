#pragma once

#include <functional>

#include "HeroScreen.h"

#include "engine/base/Ref.h"
#include "engine/scene/Layer.h"
#include "engine/scene/Sprite.h"

// The stage the dungeon battle and the multiplayer game share on the main
// screen: the dim layer over it, the monster picture in the middle, the leave
// button in the corner, the accumulator of automatic hits, and the feedback
// of every hit (a spark where the blow lands, a jolt of the monster, the gold
// rising from the middle, the flash and caption of a critical hit). Each
// effect owns its nodes and removes them with its last action; only the shake
// keeps state, so that two never overlap.
class BattleStage : public engine::Ref
{
public:
    static BattleStage* create(HeroScreen& screen);

    // A hit's spark, then the monster's jolt. When its animation ends (or
    // when it would have, without the picture) m_sparkEnded receives the
    // spark's sprite, or no node.
    void playHitSpark();
    void playEffect_vib(float delay);
    void endEffect_vib(engine::Node* node);
    void playEffect_critical(float delay);
    void playEffect_coin(float delay, int amount);
    void endEffect_none(engine::Node* node);

    // Where a spark's end goes: the dungeon battle's kill check.
    std::function<void(engine::Node*)> m_sparkEnded;

    // Owned by the screen's child list and forgotten (set to null) when removed.
    engine::LayerColor* m_pBattleDim = nullptr;
    engine::Sprite* m_pMobSprite = nullptr;
    engine::Sprite* m_pGetoutButton = nullptr;
    bool m_bMobShaking = false;
    float m_fAutoHit = 0; // one automatic hit is due whenever it reaches 1

private:
    explicit BattleStage(HeroScreen& screen) : m_screen(screen) {}
    void endEffect_spark(engine::Node* node);

    HeroScreen& m_screen;
};
