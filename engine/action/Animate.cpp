#include "engine/action/Animate.h"

#include "engine/base/Log.h"
#include "engine/render/TextureCache.h"
#include "engine/scene/Sprite.h"

namespace engine {

Animation* Animation::create()
{
    auto* animation = new Animation();
    animation->autorelease();
    return animation;
}

Animation* Animation::createWithSpriteFrames(const std::vector<SpriteFrame*>& frames, float delayPerUnit)
{
    Animation* animation = create();
    for (SpriteFrame* frame : frames)
        animation->addSpriteFrame(frame);
    animation->m_delayPerUnit = delayPerUnit;
    return animation;
}

void Animation::addSpriteFrame(SpriteFrame* frame)
{
    if (!requireNode(frame, "Animation::addSpriteFrame"))
        return;
    m_frames.emplace_back(frame);
}

bool Animation::addSpriteFrameWithFile(const std::string& filename)
{
    Texture2D* texture = TextureCache::getInstance().addImage(filename);
    if (!texture)
        return false;
    SpriteFrame* frame = SpriteFrame::create(texture, Rect(Vec2::ZERO, texture->getContentSize()));
    frame->setName(filename);
    m_frames.emplace_back(frame);
    return true;
}

Animate* Animate::create(Animation* animation)
{
    if (!requireNode(animation, "Animate::create"))
        return nullptr;
    auto* animate = new Animate(animation);
    animate->autorelease();
    return animate;
}

Animate::Animate(Animation* animation) : FiniteTimeAction(animation->getDuration()), m_animation(animation)
{
}

void Animate::startWithTarget(Node* target)
{
    FiniteTimeAction::startWithTarget(target);
    m_shownIndex = -1;
    m_originalFrame.reset();
    auto* sprite = dynamic_cast<Sprite*>(target);
    if (sprite && m_animation->getRestoreOriginalFrame() && sprite->getTexture()) {
        m_originalFrame = SpriteFrame::create(sprite->getTexture(), sprite->getTextureRect(),
                                              sprite->isTextureRectRotated(), {}, sprite->getContentSize());
        m_originalFrame->setName(sprite->getSourceName());
    }
}

void Animate::update(float t)
{
    auto* sprite = dynamic_cast<Sprite*>(m_target);
    const auto& frames = m_animation->getFrames();
    if (!sprite || frames.empty())
        return;
    int count = static_cast<int>(frames.size());
    int index = t >= 1.0f ? count - 1 : std::min(count - 1, static_cast<int>(t * static_cast<float>(count)));
    if (index == m_shownIndex)
        return;
    m_shownIndex = index;
    sprite->setSpriteFrame(frames[index].get());
}

void Animate::stop()
{
    if (auto* sprite = dynamic_cast<Sprite*>(m_target); sprite && m_originalFrame)
        sprite->setSpriteFrame(m_originalFrame.get());
    FiniteTimeAction::stop();
}

} // namespace engine
