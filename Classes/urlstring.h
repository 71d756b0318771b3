#pragma once

#include <stdexcept>
#include <string>

// Percent-encoding of request values and percent-decoding of server replies.
//
// Decoding can fail: an escape without a hexadecimal digit ("%zz") is not a
// byte. `urlDecode` throws `urlstring::DecodeError` ("stream decode failure");
// reply handlers call `tryUrlDecode`, which turns that into a false result, so
// a malformed reply takes the same error path as one that does not parse.
class urlstring
{
public:
    struct DecodeError : std::runtime_error
    {
        DecodeError() : std::runtime_error("stream decode failure") {}
    };

    // Letters, digits, "-", "_" and "~" stay; every other byte (also ".")
    // becomes "%" and two lower-case hexadecimal digits.
    static std::string urlEncode(const std::string& s);

    // "%XY" becomes the byte XY (either case); "+" stays "+". Throws DecodeError.
    static std::string urlDecode(const std::string& s);

    // The decoded text in `out` and true, or false (and `out` untouched) when
    // `s` holds a malformed escape.
    static bool tryUrlDecode(const std::string& s, std::string& out);

    static std::string charToHex(unsigned char c);

    // Reads up to two hexadecimal digits as a stream extraction reads a 16-bit
    // number: leading digits count, reading stops at the first other
    // character, the low 8 bits are the byte. Empty text gives 0. Throws
    // DecodeError when no digit can be read.
    static char hexToChar(const std::string& twoDigits);
};

// `text` with every byte sequence that is not UTF-8 replaced by U+FFFD, one
// for each maximal part of a sequence that could have begun a character (as
// Unicode recommends): a name cut off in the middle of a syllable stays
// readable instead of failing the document that holds it.
std::string replaceInvalidUtf8(const std::string& text);

// Appends `digits` reversed with a "," every three digits, then reverses the
// whole of `out` (text it held before included): "" + "1234567" gives
// "1,234,567", " G" + "1234" gives "1,234G ".
void AddCommaC(const char* digits, std::string& out);
void AddComma(int value, std::string& out);

// The C library's 48-bit generator, seeded from the clock in seconds, or
// from the seed the host handed over (a recorded session replays its draws).
void RandomInit();
void SetRandomSeed(long seed);
// A value from min to max, both included; max below min counts as min.
int RandomInt(int min, int max);
