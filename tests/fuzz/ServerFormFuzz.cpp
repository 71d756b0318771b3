// The reference server's form parser and field readers: a body is refused as
// malformed input or read into well-formed values, never anything else.
#include <cstdlib>
#include <string>
#include <string_view>

#include "Form.h"
#include "ResultCodes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    try {
        anvilserver::Form form = anvilserver::Form::parse(body);
        for (const char* name : {"useridx", "guestidx", "type", "name", "check", "receipt_txid", "hit"}) {
            try {
                if (form.optionalInteger(name, -1000, 1000000).value_or(0) > 1000000)
                    std::abort(); // a value outside its range must have been refused
            } catch (const anvilserver::Refusal&) {
            }
            try {
                const std::string text = form.text(name, 64, true);
                if (text.size() > 64 || !anvilserver::isCleanUtf8(text))
                    std::abort();
            } catch (const anvilserver::Refusal&) {
            }
            try {
                if (form.bytes(name, 128, true).size() > 128)
                    std::abort();
            } catch (const anvilserver::Refusal&) {
            }
        }
    } catch (const anvilserver::Refusal&) {
    }
    return 0;
}
