#include "urlstring.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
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

void RandomInit()
{
    srand48(static_cast<long>(std::time(nullptr)));
}

int RandomInt(int min, int max)
{
    if (max < min)
        max = min;
    // Widened so that the full int range does not overflow the span.
    const long long span = static_cast<long long>(max) - min + 1;
    return static_cast<int>(min + lrand48() % span);
}
