#include "HeroScreen.h"

#include "SoundManager.h"
#include "UserData.h"

#include "engine/base/Log.h"
#include "engine/platform/Application.h"

using namespace engine;

const char* const HeroScreen::kFont = "Fonts/Daum_SemiBold.ttf";

bool HeroScreen::isKorean()
{
    return UserData::getCurrentLanguage() == static_cast<int>(LanguageType::Korean);
}

Label* HeroScreen::addLabel(const std::string& text, float size, Vec2 anchor, Vec2 position, int zOrder,
                            int tag, const Color3B& color, const Size& box, TextHAlignment align)
{
    Label* label = Label::createWithTTF(text, kFont, size, box, align);
    if (!label)
        return nullptr;
    label->setColor(color);
    label->setAnchorPoint(anchor);
    label->setPosition(position);
    addChild(label, zOrder, tag);
    return label;
}

void HeroScreen::applyBonusOutline(Label* label)
{
    // The text raster has whole-pixel outlines; 2.5 points round to 3.
    constexpr int kOutlineWidth = 3;
    if (label)
        label->enableOutline({251, 0, 0}, kOutlineWidth);
}

void HeroScreen::playClick()
{
    SoundManager::sharedManager()->PlayEffectVib("Sound/Effects/button_click.wav", false, true, 10);
}

const char* HeroScreen::blacksmith()
{
    return pick("대장장이 ", "BlackSmith");
}

void HeroScreen::applyTouchRule()
{
    if (m_pMainMenu)
        m_pMainMenu->setTouchEnabled(!m_bTouchBlocked);
}

void HeroScreen::blockTouch(const char* place)
{
    ++m_nTouchBlocks;
    m_bTouchBlocked = true;
    log("TouchOff from %s", place);
    applyTouchRule();
}

void HeroScreen::releaseTouch(const char* place)
{
    m_bTouchBlocked = false;
    log("TouchOn from %s", place);
    applyTouchRule();
}

void HeroScreen::releaseTouchUnlessFighting(const char* place)
{
    if (m_bBattleRunning)
        return;
    releaseTouch(place);
}
