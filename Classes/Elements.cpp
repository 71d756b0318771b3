#include "Elements.h"

using engine::Color3B;

namespace {

struct ElementTexts
{
    Color3B color;
    const char* labelKorean;
    const char* labelEnglish;
    const char* suffixKorean;
    const char* suffixEnglish;
};

constexpr ElementTexts kElements[Elements::kCount] = {
    {{255, 255, 255}, "속성 : 없음 ", "Elemental : None", "", ""},
    {{102, 204, 255}, "속성 : 물 ", "Elemental : Water", "\n(물)", "\n(Water)"},
    {{255, 100, 100}, "속성 : 불 ", "Elemental : Fire", "\n(불)", "\n(Fire)"},
    {{51, 204, 0}, "속성 : 나무 ", "Elemental : Wood", "\n(나무)", "\n(Wood)"},
    {{245, 245, 51}, "속성 : 바람 ", "Elemental : Wind", "\n(바람)", "\n(Wind)"},
    {{180, 180, 180}, "속성 : 암흑 ", "Elemental : Dark", "\n(암흑)", "\n(Dark)"},
    {{245, 245, 206}, "속성 : 빛 ", "Elemental : Light", "\n(빛)", "\n(Light)"},
};

// The Korean suffix really closes with "]": that is the text players see.
constexpr ElementTexts kUnknown = {
    {255, 255, 255}, "속성 : ??? ", "Elemental : Unknown", "\n(?]", "\n(Unknown)"};

// An element as an enchant result names it, in Korean and English; the
// last one is for a value outside 0–6.
struct EnchantName
{
    const char* korean;
    const char* english;
};
constexpr EnchantName kEnchantNames[Elements::kCount + 1] = {
    {"", ""},
    {"속성-물 ", "Elemental-Water"},
    {"속성-불 ", "Elemental-Fire"},
    {"속성-나무 ", "Elemental-Wood"},
    {"속성-바람 ", "Elemental-Wind"},
    {"속성-암흑 ", "Elemental-Dark"},
    {"속성-빛 ", "Elemental-Light"},
    {"속성 : ??? ", "Elemental-Unknown"},
};

const ElementTexts& textsOf(int element)
{
    return element >= 0 && element < Elements::kCount ? kElements[element] : kUnknown;
}

} // namespace

std::optional<Color3B> Elements::color(int element)
{
    if (element < 0 || element >= kCount)
        return std::nullopt;
    return kElements[element].color;
}

const char* Elements::labelText(int element, bool korean)
{
    const ElementTexts& texts = textsOf(element);
    return korean ? texts.labelKorean : texts.labelEnglish;
}

const char* Elements::nameSuffix(int element, bool korean)
{
    const ElementTexts& texts = textsOf(element);
    return korean ? texts.suffixKorean : texts.suffixEnglish;
}

const char* Elements::enchantName(int element, bool korean)
{
    const EnchantName& name = kEnchantNames[element >= 0 && element < kCount ? element : kCount];
    return korean ? name.korean : name.english;
}
