// Percent-decoding and the UTF-8 repair of reply text: any bytes give a
// defined answer, and what was repaired is UTF-8 that stays as it is.
#include <cstdlib>
#include <string>

#include "urlstring.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string decoded;
    if (urlstring::tryUrlDecode(text, decoded) &&
        urlstring::urlDecode(urlstring::urlEncode(decoded)) != decoded)
        std::abort(); // encoding then decoding must give the text back
    const std::string repaired = replaceInvalidUtf8(text);
    if (replaceInvalidUtf8(repaired) != repaired)
        std::abort(); // a repaired text has nothing left to repair
    return 0;
}
