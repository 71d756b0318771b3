#pragma once

#include <string>
#include <vector>

#include "engine/action/Action.h"
#include "engine/render/SpriteFrame.h"

namespace engine {

// Frames shown one after another, each for `delayPerUnit` seconds.
class Animation : public Ref
{
public:
    static Animation* create();
    static Animation* createWithSpriteFrames(const std::vector<SpriteFrame*>& frames, float delayPerUnit);

    void addSpriteFrame(SpriteFrame* frame);
    // A whole image as one frame; false (one log line) when it cannot be loaded.
    bool addSpriteFrameWithFile(const std::string& filename);

    void setDelayPerUnit(float delay) { m_delayPerUnit = delay; }
    float getDelayPerUnit() const { return m_delayPerUnit; }
    void setRestoreOriginalFrame(bool restore) { m_restoreOriginalFrame = restore; }
    bool getRestoreOriginalFrame() const { return m_restoreOriginalFrame; }
    const std::vector<RefPtr<SpriteFrame>>& getFrames() const { return m_frames; }
    float getDuration() const { return m_delayPerUnit * static_cast<float>(m_frames.size()); }

private:
    Animation() = default;

    std::vector<RefPtr<SpriteFrame>> m_frames;
    float m_delayPerUnit = 0;
    bool m_restoreOriginalFrame = false;
};

// Plays an animation on a Sprite.
class Animate : public FiniteTimeAction
{
public:
    static Animate* create(Animation* animation);

    void startWithTarget(Node* target) override;
    void update(float t) override;
    void stop() override;
    Animation* getAnimation() const { return m_animation.get(); }

private:
    explicit Animate(Animation* animation);

    RefPtr<Animation> m_animation;
    RefPtr<SpriteFrame> m_originalFrame;
    int m_shownIndex = -1;
};

} // namespace engine
