#include "Form.h"

#include "PercentCodec.h"
#include "ResultCodes.h"

#include <charconv>

namespace anvilserver {
namespace {

std::string decodeComponent(std::string_view text)
{
    // "+" stays "+": the game client escapes every space and sends some values (the guest id) unescaped.
    auto decoded = percentDecode(text);
    if (!decoded)
        throw Refusal{kBadInput};
    return *decoded;
}

} // namespace

bool isCleanUtf8(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7f)
            return false;
        if (c < 0x80) {
            ++i;
            continue;
        }
        int length = (c & 0xe0) == 0xc0 ? 2 : (c & 0xf0) == 0xe0 ? 3 : (c & 0xf8) == 0xf0 ? 4 : 0;
        if (length == 0 || i + static_cast<std::size_t>(length) > text.size())
            return false;
        std::uint32_t code = c & (0x7f >> length);
        for (int k = 1; k < length; ++k) {
            auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            if ((next & 0xc0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3f);
        }
        bool overlong =
            (length == 2 && code < 0x80) || (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
        if (overlong || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return false;
        i += static_cast<std::size_t>(length);
    }
    return true;
}

Form Form::parse(std::string_view body)
{
    Form form;
    std::size_t start = 0;
    while (start <= body.size() && !body.empty()) {
        std::size_t end = body.find('&', start);
        if (end == std::string_view::npos)
            end = body.size();
        std::string_view pair = body.substr(start, end - start);
        if (!pair.empty()) {
            std::size_t equals = pair.find('=');
            std::string name = decodeComponent(pair.substr(0, equals));
            std::string value =
                equals == std::string_view::npos ? std::string() : decodeComponent(pair.substr(equals + 1));
            if (name.empty() || !form.m_fields.emplace(std::move(name), std::move(value)).second ||
                form.m_fields.size() > kMaxFields)
                throw Refusal{kBadInput};
        }
        start = end + 1;
    }
    return form;
}

const std::string& Form::raw(const std::string& name) const
{
    auto found = m_fields.find(name);
    if (found == m_fields.end())
        throw Refusal{kBadInput};
    return found->second;
}

std::int64_t Form::integer(const std::string& name, std::int64_t min, std::int64_t max) const
{
    const std::string& text = raw(name);
    std::int64_t value = 0;
    // Plain decimal only: no sign but "-", no spaces, no leading "+", at most 18 digits.
    if (text.empty() || text.size() > 19 || text[0] == '+')
        throw Refusal{kBadInput};
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < min || value > max)
        throw Refusal{kBadInput};
    return value;
}

std::optional<std::int64_t> Form::optionalInteger(const std::string& name, std::int64_t min,
                                                  std::int64_t max) const
{
    if (!has(name))
        return std::nullopt;
    return integer(name, min, max);
}

std::string Form::text(const std::string& name, std::size_t maxBytes, bool allowEmpty) const
{
    const std::string& value = raw(name);
    if ((value.empty() && !allowEmpty) || value.size() > maxBytes || !isCleanUtf8(value))
        throw Refusal{kBadInput};
    return value;
}

std::optional<std::string> Form::optionalText(const std::string& name, std::size_t maxBytes) const
{
    if (!has(name))
        return std::nullopt;
    return text(name, maxBytes, true);
}

std::string Form::bytes(const std::string& name, std::size_t maxBytes, bool allowEmpty) const
{
    const std::string& value = raw(name);
    if ((value.empty() && !allowEmpty) || value.size() > maxBytes)
        throw Refusal{kBadInput};
    return value;
}

} // namespace anvilserver
