#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace anvilserver {

// The fields of a form-encoded request body, checked on the way out: every accessor either returns a
// well-formed value or throws Refusal{kBadInput}.
class Form
{
public:
    // Rejects malformed escapes, repeated names and more than kMaxFields fields.
    static Form parse(std::string_view body);

    bool has(const std::string& name) const { return m_fields.count(name) != 0; }
    std::int64_t integer(const std::string& name, std::int64_t min, std::int64_t max) const;
    std::optional<std::int64_t> optionalInteger(const std::string& name, std::int64_t min,
                                                std::int64_t max) const;
    // UTF-8 text without control characters, at most maxBytes long (empty allowed only if allowEmpty).
    std::string text(const std::string& name, std::size_t maxBytes, bool allowEmpty = false) const;
    std::optional<std::string> optionalText(const std::string& name, std::size_t maxBytes) const;
    // Bytes as sent (a scrambled value may hold any byte); only the length is checked.
    std::string bytes(const std::string& name, std::size_t maxBytes, bool allowEmpty = false) const;

    static constexpr std::size_t kMaxFields = 48;

private:
    const std::string& raw(const std::string& name) const;
    std::map<std::string, std::string> m_fields;
};

bool isCleanUtf8(std::string_view text);

} // namespace anvilserver
