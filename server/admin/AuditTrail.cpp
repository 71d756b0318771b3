#include "AuditTrail.h"

#include "PlayerStore.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace anvilserver {

const char* itemName(std::int64_t itemType)
{
    constexpr const char* kNames[] = {"gold", "roulette pockets", "protection tickets", "rubies",
                                      "battle tickets"};
    return itemType >= 1 && itemType <= 5 ? kNames[itemType - 1] : "";
}

std::string mailAuditText(const MailEntry& mail, const std::string& recipients)
{
    return AuditText()
        .text("to", recipients)
        .text("sender", mail.sender)
        .text("msg", mail.msg)
        .text("msgkr", mail.msgkr)
        .text("item", itemName(mail.itemType))
        .number("count", mail.itemCount)
        .take();
}

std::string couponAuditText(const std::string& code, const Coupon& coupon)
{
    return AuditText()
        .text("code", code)
        .text("event", coupon.event)
        .text("item", itemName(coupon.itemType))
        .number("count", coupon.itemCount)
        .number("expires", coupon.expires)
        .number("maxUses", coupon.maxUses)
        .take();
}

std::string shellOperatorName()
{
    // sudo names the user who ran it; as anyone else, the variable proves nothing and is not read.
    if (const char* sudoUser = std::getenv("SUDO_USER"); sudoUser && *sudoUser && getuid() == 0)
        return std::string("shell:") + sudoUser;
    if (const passwd* user = getpwuid(getuid()))
        return std::string("shell:") + user->pw_name;
    return "shell:" + std::to_string(getuid());
}

} // namespace anvilserver
