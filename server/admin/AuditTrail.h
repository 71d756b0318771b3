#pragma once

#include "JsonWriter.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace anvilserver {

// The JSON text of a few members, for an audit row's "before" and "after".
class AuditText
{
public:
    AuditText() : m_out(m_stream) { m_out.StartObject(); }
    AuditText& text(const char* key, std::string_view value) { return writeText(m_out, key, value), *this; }
    AuditText& number(const char* key, std::int64_t value) { return writeInt(m_out, key, value), *this; }
    std::string take()
    {
        m_out.EndObject();
        return m_stream.take();
    }

private:
    ReplyStream m_stream{false};
    JsonWriter m_out;
};

struct MailEntry;
struct Coupon;

// What mail and coupons attach, by item type (1 to 5), as the mailbox delivers it; "" for any other type.
const char* itemName(std::int64_t itemType);

// The "after" of mail sent to `recipients` (a player's name, or "all") and of a new coupon.
std::string mailAuditText(const MailEntry& mail, const std::string& recipients);
std::string couponAuditText(const std::string& code, const Coupon& coupon);

// The operator an audit row names for the operator command: "shell:" and the user it runs as; under sudo,
// the user who ran sudo.
std::string shellOperatorName();

} // namespace anvilserver
