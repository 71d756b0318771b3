#include "MailRules.h"

#include "Database.h"
#include "PercentCodec.h"
#include "RequestContext.h"
#include "ResultCodes.h"
#include "ServerConfig.h"

#include <cctype>

namespace anvilserver {
namespace {

std::int64_t keptSince(const RequestContext& ctx)
{
    return ctx.now - static_cast<std::int64_t>(ctx.config.mailKeepDays) * 86400;
}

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

int ruleMailList(RequestContext& ctx, JsonWriter& out)
{
    ctx.withDocument = false;
    ctx.db.query("DELETE FROM mail WHERE player_id = ?1 AND (received = 1 OR created <= ?2)")
        .with(ctx.me().id, keptSince(ctx))
        .run();
    auto q =
        ctx.db.query("SELECT id, sender, msg, msgkr, item_type, item_count FROM mail WHERE player_id = ?1 "
                     "ORDER BY id DESC LIMIT 100");
    q.with(ctx.me().id);
    out.Key("PostList");
    out.StartArray();
    while (q.next()) {
        out.StartObject();
        writeInt(out, "id", q.integer(0));
        writeText(out, "sender", q.text(1));
        writeText(out, "msg", percentEncode(q.text(2))); // the mailbox decodes the texts itself
        writeText(out, "msgkr", percentEncode(q.text(3)));
        writeInt(out, "item_type", q.integer(4));
        writeInt(out, "item_count", q.integer(5));
        out.EndObject();
    }
    out.EndArray();
    return kOk;
}

int ruleMailReceive(RequestContext& ctx, JsonWriter&)
{
    const bool all = ctx.form.has("postidx") && ctx.form.text("postidx", 12) == "all";
    const std::int64_t one = all ? 0 : ctx.form.integer("postidx", 1, INT64_MAX / 2);
    auto q =
        all ? ctx.db.query("SELECT id, item_type, item_count FROM mail WHERE player_id = ?1 AND received = 0 "
                           "AND created > ?2")
            : ctx.db.query("SELECT id, item_type, item_count FROM mail WHERE player_id = ?1 AND received = 0 "
                           "AND created > ?2 AND id = ?3");
    q.with(ctx.me().id, keptSince(ctx));
    if (!all)
        q.bind(3, one);
    int received = 0;
    while (q.next()) {
        deliver(ctx, static_cast<int>(q.integer(1)), q.integer(2));
        ctx.db.query("UPDATE mail SET received = 1 WHERE id = ?1").with(q.integer(0)).run();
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
    auto coupon =
        ctx.db.query("SELECT event, item_type, item_count, starts, expires, max_uses, uses FROM coupons "
                     "WHERE code = ?1");
    coupon.with(code);
    if (!coupon.next())
        throw Refusal{kCouponUnknown};
    const std::string event = coupon.text(0);
    const std::int64_t itemType = coupon.integer(1), itemCount = coupon.integer(2);
    if (coupon.integer(3) > ctx.now)
        throw Refusal{kCouponNotYet};
    if (coupon.integer(4) <= ctx.now)
        throw Refusal{kCouponExpired};
    const Player& me = ctx.me();
    auto mine = ctx.db.query("SELECT 1 FROM coupon_uses WHERE code = ?1 AND player_id = ?2");
    mine.with(code, me.id);
    if (mine.next() || coupon.integer(6) >= coupon.integer(5))
        throw Refusal{kCouponUsed};
    auto sameEvent = ctx.db.query("SELECT 1 FROM coupon_uses WHERE player_id = ?1 AND event = ?2");
    sameEvent.with(me.id, event);
    if (sameEvent.next())
        throw Refusal{kCouponEventUsed};
    ctx.db.query("INSERT INTO coupon_uses (code, player_id, event, time) VALUES (?1, ?2, ?3, ?4)")
        .with(code, me.id, event, ctx.now)
        .run();
    ctx.db.query("UPDATE coupons SET uses = uses + 1 WHERE code = ?1").with(code).run();
    ctx.db
        .query("INSERT INTO mail (player_id, sender, msg, msgkr, item_type, item_count, created) "
               "VALUES (?1, 'Coupon', ?2, ?3, ?4, ?5, ?6)")
        .with(me.id, "[" + event + "] coupon reward", "[" + event + "] 쿠폰 보상", itemType, itemCount,
              ctx.now)
        .run();
    writeText(out, "event", event);
    return kOk;
}

} // namespace anvilserver
