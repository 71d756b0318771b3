#include "MailboxRoom.h"

#include <cstdint>

namespace anvilserver {
namespace {

// The advances of the game's font (NanumGothic Bold, see data/assets/manifest.json) for the printable
// ASCII letters from the space on, at the two sizes of the mailbox row.
constexpr unsigned char kAscii18[95] = {
    5,  8,  8,  11, 11, 20, 13, 5,  7,  7,  11, 12, 5,  7,  5,  7,  11, 11, 11, 11, 11, 11, 11, 11,
    11, 11, 5,  5,  10, 12, 10, 10, 16, 13, 11, 12, 13, 10, 9,  14, 13, 4,  7,  12, 9,  17, 13, 14,
    10, 14, 11, 10, 10, 13, 12, 19, 12, 12, 10, 7,  17, 7,  12, 10, 4,  10, 11, 9,  11, 10, 7,  11,
    11, 4,  5,  9,  4,  16, 11, 11, 11, 11, 7,  8,  7,  11, 9,  15, 9,  8,  9,  5,  4,  5,  12};
constexpr unsigned char kAscii20[95] = {
    6,  8,  9,  12, 12, 22, 15, 6,  7,  7,  12, 13, 6,  7,  6,  8,  12, 12, 12, 12, 12, 12, 12, 12,
    12, 12, 6,  6,  11, 13, 11, 11, 17, 15, 12, 13, 15, 12, 10, 16, 15, 5,  7,  13, 10, 19, 15, 16,
    12, 16, 12, 11, 11, 15, 13, 21, 13, 13, 11, 7,  19, 7,  13, 11, 5,  11, 12, 10, 12, 11, 7,  12,
    12, 5,  5,  10, 5,  18, 12, 12, 12, 12, 7,  8,  7,  12, 10, 17, 10, 9,  10, 6,  5,  6,  13};

struct Size
{
    const unsigned char* ascii;
    int wide;   // Latin-1, Hangul, its letters and CJK ideographs: at most this each
    int widest; // anything else: the font's widest letter
};
constexpr Size kSize18{kAscii18, 17, 20};
constexpr Size kSize20{kAscii20, 19, 22};

bool measuredWide(std::uint32_t code)
{
    return (code >= 0xa0 && code <= 0xff) || (code >= 0x1100 && code <= 0x11ff) ||
           (code >= 0x3130 && code <= 0x318f) || (code >= 0x4e00 && code <= 0x9fff) ||
           (code >= 0xac00 && code <= 0xd7a3);
}

// The first letter's ink may start a point left of its origin, and the last one's end a point past its
// advance.
constexpr int kEdges = 2;

// The text is clean UTF-8 (the forms check that first); a stray byte counts as the widest letter.
int width(std::string_view text, const Size& size)
{
    if (text.empty())
        return 0;
    int total = kEdges;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead >= 0x20 && lead < 0x7f) {
            total += size.ascii[lead - 0x20];
            ++i;
            continue;
        }
        const int length = (lead & 0xe0) == 0xc0   ? 2
                           : (lead & 0xf0) == 0xe0 ? 3
                           : (lead & 0xf8) == 0xf0 ? 4
                                                   : 1;
        std::uint32_t code = length == 1 ? lead : lead & (0x7f >> length);
        for (int k = 1; k < length && i + static_cast<std::size_t>(k) < text.size(); ++k)
            code = (code << 6) | (static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]) & 0x3f);
        total += measuredWide(code) ? size.wide : size.widest;
        i += static_cast<std::size_t>(length);
    }
    return total;
}

} // namespace

int senderWidth(std::string_view utf8)
{
    return width(utf8, kSize20);
}

int messageWidth(std::string_view utf8)
{
    return width(utf8, kSize18);
}

} // namespace anvilserver
