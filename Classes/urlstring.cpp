#include "urlstring.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <sstream>

namespace {

bool isUnreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '~';
}

} // namespace

std::string urlstring::urlEncode(const std::string& s)
{
    std::string out;
    out.reserve(s.size() * 3);
    for (char ch : s) {
        auto c = static_cast<unsigned char>(ch);
        if (isUnreserved(c))
            out += ch;
        else
            out += charToHex(c);
    }
    return out;
}

std::string urlstring::urlDecode(const std::string& s)
{
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out += s[i];
            continue;
        }
        out += hexToChar(s.substr(i + 1, 2));
        i += 2;
    }
    return out;
}

bool urlstring::tryUrlDecode(const std::string& s, std::string& out)
{
    try {
        out = urlDecode(s);
        return true;
    } catch (const DecodeError&) {
        return false;
    }
}

std::string urlstring::charToHex(unsigned char c)
{
    char text[4];
    std::snprintf(text, sizeof text, "%%%02x", c);
    return text;
}

char urlstring::hexToChar(const std::string& twoDigits)
{
    if (twoDigits.empty())
        return 0;
    // The stream does the reading so that its rules (sign, skipped leading
    // blanks, stop at the first non-digit) are exactly those of an extraction.
    std::istringstream stream(twoDigits);
    unsigned short value = 0;
    stream >> std::hex >> value;
    if (stream.fail())
        throw DecodeError();
    return static_cast<char>(value & 0xFF);
}

void AddCommaC(const char* digits, std::string& out)
{
    if (!digits)
        return;
    const size_t length = std::char_traits<char>::length(digits);
    for (size_t fromEnd = 0; fromEnd < length; ++fromEnd) {
        if (fromEnd > 0 && fromEnd % 3 == 0)
            out += ',';
        out += digits[length - 1 - fromEnd];
    }
    std::reverse(out.begin(), out.end());
}

void AddComma(int value, std::string& out)
{
    char digits[16];
    std::snprintf(digits, sizeof digits, "%d", value);
    AddCommaC(digits, out);
}

namespace {
std::optional<long> g_randomSeed;
} // namespace

void SetRandomSeed(long seed)
{
    g_randomSeed = seed;
}

void RandomInit()
{
    srand48(g_randomSeed ? *g_randomSeed : static_cast<long>(std::time(nullptr)));
}

int RandomInt(int min, int max)
{
    if (max < min)
        max = min;
    // Widened so that the full int range does not overflow the span.
    const long long span = static_cast<long long>(max) - min + 1;
    return static_cast<int>(min + lrand48() % span);
}

namespace {

// The length of the UTF-8 sequence that starts at `text[at]`, or the length of
// its maximal valid beginning as a negative number (at least 1 byte).
int utf8SequenceAt(const std::string& text, size_t at)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80)
        return 1;
    // The length a lead byte announces and the range its first continuation byte may take.
    int length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else
        return -1;
    for (int i = 1; i < length; ++i) {
        if (at + i >= text.size())
            return -i;
        const unsigned char next = byte(at + i);
        if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF))
            return -i;
    }
    return length;
}

} // namespace

std::string replaceInvalidUtf8(const std::string& text)
{
    static const std::string kReplacement = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        const int length = utf8SequenceAt(text, at);
        if (length > 0)
            out.append(text, at, static_cast<size_t>(length));
        else
            out += kReplacement;
        at += static_cast<size_t>(length > 0 ? length : -length);
    }
    return out;
}
