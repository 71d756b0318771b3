#pragma once

#include "UserData.h"

#include "engine/platform/Application.h"

// The side screens show their Korean texts exactly when the device speaks Korean.
inline bool isKoreanPlayer()
{
    return UserData::getCurrentLanguage() == static_cast<int>(engine::LanguageType::Korean);
}

inline const char* localText(const char* korean, const char* english)
{
    return isKoreanPlayer() ? korean : english;
}

// One line of a two-language text, as the texts tables of the screens hold them.
struct LocalText
{
    const char* korean;
    const char* english;
};
