#include "engine/platform/Application.h"

#include <cstring>

#include "engine/base/Log.h"

namespace engine {

Application::Application()
{
    if (s_instance)
        log("Application: a second application object replaces the first");
    s_instance = this;
}

Application::~Application()
{
    if (s_instance == this)
        s_instance = nullptr;
}

LanguageType Application::languageFromCode(const char* code)
{
    struct Entry
    {
        const char* prefix;
        LanguageType language;
    };
    static constexpr Entry kCodes[] = {
        {"en", LanguageType::English},  {"zh", LanguageType::Chinese}, {"fr", LanguageType::French},
        {"it", LanguageType::Italian},  {"de", LanguageType::German},  {"es", LanguageType::Spanish},
        {"nl", LanguageType::Dutch},    {"ru", LanguageType::Russian}, {"ko", LanguageType::Korean},
        {"ja", LanguageType::Japanese},
    };
    if (!code)
        return LanguageType::English;
    for (const Entry& entry : kCodes)
        if (std::strncmp(code, entry.prefix, 2) == 0)
            return entry.language;
    return LanguageType::English;
}

} // namespace engine
