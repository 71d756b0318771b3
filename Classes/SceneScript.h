#pragma once

#include <cstdint>
#include <string>

#include <rapidjson/document.h>

// One line of a cutscene script. The field names are the keys of the script
// document; a key whose value has another type than its field counts as absent.
struct _SceneScript
{
    std::string command;
    int32_t icon = -1;
    int32_t icon2 = -1;
    int32_t posx = -1;
    int32_t posy = -1;
    int32_t direction = -1;
    std::string name;
    std::string namekr;
    std::string text;
    std::string textkr;
    int32_t fontsize = -1;
    int32_t colour = -1;

    // Fills the record from one element of "Script". A line number given twice
    // fills the record twice: the command and the numbers take the later
    // element's values (or their defaults), the four texts keep an earlier
    // value where the later element lacks the key.
    void Read(const rapidjson::Value& element);

    // The speaker and the speech in the player's language.
    const std::string& shownName(bool korean) const { return korean ? namekr : name; }
    const std::string& shownText(bool korean) const { return korean ? textkr : text; }
};
