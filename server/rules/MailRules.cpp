#include "MailRules.h"

#include "PercentCodec.h"
#include "PlayerStore.h"
#include "RequestContext.h"
#include "ResultCodes.h"
#include "ServerConfig.h"

#include <cctype>

namespace anvilserver {
namespace {

constexpr int kListedMail = 100; // the newest letters the mailbox shows

void deliver(RequestContext& ctx, int type, std::int64_t count)
{
    Player& me = ctx.me();
    auto add = [count](int& field) { addCounter(field, count); };
    switch (type) {
    case 1:
        me.gainCoin(count, "mail", ctx.config.maxCoin);
        break;
    case 2:
        add(me.rouletteTicket);
        break;
    case 3:
        add(me.abpotion);
        break;
    case 4:
        add(me.ruby);
        break;
    case 5:
        add(me.hearts);
        break;
    default:
        break; // a plain message
    }
}

} // namespace

std::int64_t mailKeptSince(const RequestContext& ctx)
{
    return ctx.now - static_cast<std::int64_t>(ctx.config.mailKeepDays) * 86400;
}

int ruleMailList(RequestContext& ctx, JsonWriter& out)
{
    ctx.withDocument = false;
    ctx.players.pruneMail(ctx.me().id, mailKeptSince(ctx));
    out.Key("PostList");
    out.StartArray();
    for (const MailEntry& mail : ctx.players.newestMail(ctx.me().id, kListedMail)) {
        out.StartObject();
        writeInt(out, "id", mail.id);
        writeText(out, "sender", mail.sender);
        writeText(out, "msg", percentEncode(mail.msg)); // the mailbox decodes the texts itself
        writeText(out, "msgkr", percentEncode(mail.msgkr));
        writeInt(out, "item_type", mail.itemType);
        writeInt(out, "item_count", mail.itemCount);
        out.EndObject();
    }
    out.EndArray();
    return kOk;
}

int ruleMailReceive(RequestContext& ctx, JsonWriter&)
{
    const bool all = ctx.form.has("postidx") && ctx.form.text("postidx", 12) == "all";
    const std::int64_t one = all ? 0 : ctx.form.integer("postidx", 1, INT64_MAX / 2);
    int received = 0;
    for (const MailEntry& mail : ctx.players.unreceivedMail(ctx.me().id, mailKeptSince(ctx),
                                                            all ? std::nullopt : std::optional(one))) {
        deliver(ctx, static_cast<int>(mail.itemType), mail.itemCount);
        ctx.players.markReceived(mail.id);
        ++received;
    }
    if (!all && received == 0)
        throw Refusal{kNoSuchMail};
    return kOk;
}

int ruleCoupon(RequestContext& ctx, JsonWriter& out)
{
    std::string code = ctx.form.text("coupon", 64, true);
    if (code.size() < 12 || code.size() > 20)
        throw Refusal{kCouponMalformed};
    for (char& c : code) {
        if (!std::isalnum(static_cast<unsigned char>(c)))
            throw Refusal{kCouponMalformed};
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    const std::optional<Coupon> coupon = ctx.players.coupon(code);
    if (!coupon)
        throw Refusal{kCouponUnknown};
    const std::string& event = coupon->event;
    if (coupon->starts > ctx.now)
        throw Refusal{kCouponNotYet};
    if (coupon->expires <= ctx.now)
        throw Refusal{kCouponExpired};
    const Player& me = ctx.me();
    if (ctx.players.couponUsedBy(code, me.id) || coupon->uses >= coupon->maxUses)
        throw Refusal{kCouponUsed};
    if (ctx.players.eventUsedBy(event, me.id))
        throw Refusal{kCouponEventUsed};
    ctx.players.recordCouponUse(code, event, me.id, ctx.now);
    ctx.players.sendMail(me.id,
                         MailEntry{0, "Coupon", "[" + event + "] coupon reward", "[" + event + "] 쿠폰 보상",
                                   coupon->itemType, coupon->itemCount},
                         ctx.now);
    writeText(out, "event", event);
    return kOk;
}

} // namespace anvilserver
