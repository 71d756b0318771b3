#include "ConsoleApi.h"

#include "GameServer.h"
#include "PlayerStore.h"
#include "ResultCodes.h"
#include "Suspensions.h"

#include <cctype>

namespace anvilserver {
namespace {

constexpr int kPageSize = 20;
constexpr int kFoundPlayers = 50;
constexpr std::int64_t kMaxMailCount = 100000000;

// Item types of mail and coupons, as the mailbox delivers them.
constexpr const char* kItemNames[] = {"",       "gold",          "roulette pockets", "protection tickets",
                                      "rubies", "battle tickets"};

// The reply's JSON text of a few members, for the audit trail.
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

void audit(ConsoleCall& call, const char* action, std::int64_t playerId, std::string before,
           std::string after)
{
    call.console.appendAudit(
        {0, call.now, call.operatorSession.name, action, playerId, std::move(before), std::move(after)});
}

int page(const Form& form)
{
    return static_cast<int>(form.optionalInteger("page", 0, 100000).value_or(0));
}

// Writes "entries" from `rows` (one more than a page was asked for, to tell whether another page follows).
template <typename Row, typename WriteRow>
void writePage(JsonWriter& out, int pageIndex, const std::vector<Row>& rows, WriteRow writeRow)
{
    writeInt(out, "page", pageIndex);
    out.Key("more");
    out.Bool(rows.size() > kPageSize);
    out.Key("entries");
    out.StartArray();
    for (std::size_t i = 0; i < rows.size() && i < kPageSize; ++i) {
        out.StartObject();
        writeRow(rows[i]);
        out.EndObject();
    }
    out.EndArray();
}

void session(ConsoleCall& call)
{
    writeText(call.out, "name", call.operatorSession.name);
    writeText(call.out, "role", roleText(call.operatorSession.role));
    writeText(call.out, "csrf", call.csrf);
}

void findPlayers(ConsoleCall& call)
{
    const std::string query = call.form.text("q", 128);
    call.out.Key("players");
    call.out.StartArray();
    for (const PlayerSummary& p : call.console.findPlayers(query, kFoundPlayers)) {
        call.out.StartObject();
        writeInt(call.out, "id", p.id);
        writeText(call.out, "guestId", p.guestId);
        writeText(call.out, "name", p.name);
        writeInt(call.out, "coin", p.coin);
        writeInt(call.out, "lastSeen", p.lastSeen);
        call.out.EndObject();
    }
    call.out.EndArray();
}

Player existingPlayer(ConsoleCall& call, std::int64_t id)
{
    std::optional<Player> player = call.players.byId(id);
    if (!player)
        throw ConsoleError(404, "no player " + std::to_string(id));
    return *player;
}

void playerRecord(ConsoleCall& call)
{
    const Player p = existingPlayer(call, call.form.integer("id", 1, INT32_MAX));
    JsonWriter& out = call.out;
    writeInt(out, "id", p.id);
    writeText(out, "guestId", p.guestId);
    writeText(out, "userId", p.userId);
    writeText(out, "name", p.name);
    writeInt(out, "coin", p.coin);
    writeInt(out, "goldDebt", p.goldDebt);
    writeInt(out, "ruby", p.ruby);
    writeInt(out, "protectionTickets", p.abpotion);
    writeInt(out, "battleTickets", p.hearts);
    writeInt(out, "pockets", p.rouletteTicket);
    writeInt(out, "stage", p.stage);
    writeInt(out, "power", p.power);
    writeInt(out, "rank", call.players.playersAhead(Board::Power, p.power, p.id) + 1);
    writeInt(out, "multiplayWins", p.mpWin);
    writeInt(out, "multiplayGames", p.mpTotal);
    writeInt(out, "created", p.created);
    writeInt(out, "lastSeen", p.saved);
    const std::optional<Suspension> suspension = call.players.suspension(p.id);
    out.Key("suspended");
    out.Bool(suspension.has_value());
    if (suspension) {
        out.Key("suspension");
        out.StartObject();
        writeInt(out, "since", suspension->since);
        writeText(out, "by", suspension->operatorName);
        writeText(out, "reason", suspension->reason);
        out.EndObject();
    }
    out.Key("items");
    out.StartArray();
    for (int kind = 0; kind < kItemKinds; ++kind) {
        const Item& item = p.items[static_cast<std::size_t>(kind)];
        out.StartObject();
        writeText(out, "kind", call.game.data().kind(kind).name);
        writeInt(out, "level", item.level);
        writeInt(out, "enchant", item.enchant);
        out.EndObject();
    }
    out.EndArray();
}

void playerHistory(ConsoleCall& call)
{
    const Player p = existingPlayer(call, call.form.integer("id", 1, INT32_MAX));
    const int at = page(call.form);
    writePage(call.out, at, call.console.playerHistory(p.id, at * kPageSize, kPageSize + 1),
              [&](const HistoryEntry& e) {
                  writeInt(call.out, "time", e.time);
                  writeText(call.out, "reason", e.reason);
                  writeInt(call.out, "delta", e.delta);
                  writeInt(call.out, "balance", e.balance);
              });
}

std::string suspensionReason(const Form& form)
{
    std::string reason = form.text("reason", kMaxSuspensionReason, true);
    if (reason.empty())
        throw ConsoleError(400, "say why: the reason goes into the audit trail");
    return reason;
}

// Suspends (or restores) the player named by "id", for the reason given.
void changeSuspension(ConsoleCall& call, bool suspending)
{
    const Player p = existingPlayer(call, call.form.integer("id", 1, INT32_MAX));
    const std::string reason = suspensionReason(call.form);
    const bool changed = suspending
                             ? suspendPlayer(call.console, p.id, call.operatorSession.name, reason, call.now)
                             : restorePlayer(call.console, p.id, call.operatorSession.name, reason, call.now);
    if (!changed)
        throw ConsoleError(409, "player " + std::to_string(p.id) +
                                    (suspending ? " is suspended already" : " is not suspended"));
    writeInt(call.out, "id", p.id);
}

void suspend(ConsoleCall& call)
{
    changeSuspension(call, true);
}

void restore(ConsoleCall& call)
{
    changeSuspension(call, false);
}

const char* purchaseState(const PurchaseEntry& e)
{
    switch (e.result) {
    case 0:
        return "refund of a purchase never credited";
    case kOk:
        return e.refunded ? "refunded" : "credited";
    case kChargeReplay:
        return "replayed";
    case kChargeStarterTaken:
        return "refused: the starter pack was bought before";
    default:
        return "refused: the receipt proves no purchase";
    }
}

void purchases(ConsoleCall& call)
{
    const int at = page(call.form);
    const std::optional<std::int64_t> player = call.form.optionalInteger("player", 1, INT32_MAX);
    writePage(call.out, at, call.console.purchases(player, at * kPageSize, kPageSize + 1),
              [&](const PurchaseEntry& e) {
                  writeInt(call.out, "time", e.time);
                  writeInt(call.out, "playerId", e.playerId);
                  writeInt(call.out, "price", e.price);
                  writeInt(call.out, "result", e.result);
                  writeText(call.out, "state", purchaseState(e));
                  writeText(call.out, "receipt", e.receiptHash.substr(0, 16));
                  writeText(call.out, "store", e.store);
                  writeText(call.out, "order", e.orderId);
                  writeText(call.out, "reason", e.reason);
                  writeInt(call.out, "refunded", e.refunded);
                  writeInt(call.out, "goldTaken", e.goldTaken);
                  writeInt(call.out, "debtAdded", e.debtAdded);
                  writeText(call.out, "refundSource", e.refundSource);
              });
}

MailEntry mailFromForm(const Form& form)
{
    MailEntry mail;
    mail.sender = form.text("sender", 64);
    mail.msg = form.text("msg", 300);
    mail.msgkr = form.optionalText("msgkr", 300).value_or(mail.msg);
    if (mail.msgkr.empty())
        mail.msgkr = mail.msg;
    mail.itemType = form.integer("item", 1, 5);
    mail.itemCount = form.integer("count", 1, kMaxMailCount);
    return mail;
}

std::string mailText(const MailEntry& mail, const char* recipients)
{
    return AuditText()
        .text("to", recipients)
        .text("sender", mail.sender)
        .text("msg", mail.msg)
        .text("msgkr", mail.msgkr)
        .text("item", kItemNames[mail.itemType])
        .number("count", mail.itemCount)
        .take();
}

void sendMail(ConsoleCall& call)
{
    const MailEntry mail = mailFromForm(call.form);
    const std::string to = call.form.text("to", 12);
    if (to == "all") {
        const int sent = call.console.mailEveryone(mail, call.now);
        audit(call, "mail to all", 0, "{}", mailText(mail, "all"));
        writeInt(call.out, "sent", sent);
        return;
    }
    const Player p = existingPlayer(call, call.form.integer("to", 1, INT32_MAX));
    const std::string before = AuditText().number("coin", p.coin).take();
    call.players.sendMail(p.id, mail, call.now);
    audit(call, "mail", p.id, before, mailText(mail, p.name.c_str()));
    writeInt(call.out, "sent", 1);
}

void coupons(ConsoleCall& call)
{
    call.out.Key("coupons");
    call.out.StartArray();
    for (const CouponEntry& c : call.console.coupons()) {
        call.out.StartObject();
        writeText(call.out, "code", c.code);
        writeText(call.out, "event", c.coupon.event);
        writeText(call.out, "item",
                  kItemNames[c.coupon.itemType >= 1 && c.coupon.itemType <= 5 ? c.coupon.itemType : 0]);
        writeInt(call.out, "count", c.coupon.itemCount);
        writeInt(call.out, "starts", c.coupon.starts);
        writeInt(call.out, "expires", c.coupon.expires);
        writeInt(call.out, "maxUses", c.coupon.maxUses);
        writeInt(call.out, "uses", c.coupon.uses);
        call.out.EndObject();
    }
    call.out.EndArray();
}

void addCoupon(ConsoleCall& call)
{
    std::string code = call.form.text("code", 20);
    if (code.size() < 12)
        throw ConsoleError(400, "a coupon code has 12 to 20 letters or digits");
    for (char& c : code) {
        if (!std::isalnum(static_cast<unsigned char>(c)))
            throw ConsoleError(400, "a coupon code has 12 to 20 letters or digits");
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    Coupon coupon;
    coupon.event = call.form.text("event", 64);
    coupon.itemType = call.form.integer("item", 1, 5);
    coupon.itemCount = call.form.integer("count", 1, kMaxMailCount);
    coupon.starts = call.now;
    coupon.expires = call.now + call.form.integer("days", 1, 3650) * 86400;
    coupon.maxUses = call.form.integer("max_uses", 1, kMaxMailCount);
    if (!call.console.addCoupon(code, coupon))
        throw ConsoleError(409, "the coupon " + code + " exists already");
    audit(call, "coupon", 0, "{}",
          AuditText()
              .text("code", code)
              .text("event", coupon.event)
              .text("item", kItemNames[coupon.itemType])
              .number("count", coupon.itemCount)
              .number("expires", coupon.expires)
              .number("maxUses", coupon.maxUses)
              .take());
    writeText(call.out, "code", code);
}

// Text whose lines are each clean UTF-8 without control characters (a notice has several lines).
std::string linesOfText(const Form& form, const char* name, std::size_t maxBytes)
{
    std::string text = form.bytes(name, maxBytes, true);
    std::erase(text, '\r');
    for (std::size_t at = 0; at <= text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        if (!isCleanUtf8(std::string_view(text).substr(at, end - at)))
            throw ConsoleError(400, std::string("the ") + name +
                                        " must be text (UTF-8 without control characters)");
        at = end + 1;
    }
    return text;
}

std::string noticeText(const std::optional<Notice>& notice)
{
    return notice ? AuditText().text("msg", notice->textEn).text("msgkr", notice->textKr).take() : "{}";
}

void notice(ConsoleCall& call)
{
    const std::optional<Notice> current = call.players.latestNotice();
    writeInt(call.out, "id", current ? current->id : 0);
    writeText(call.out, "msg", current ? current->textEn : "");
    writeText(call.out, "msgkr", current ? current->textKr : "");
}

void setNotice(ConsoleCall& call)
{
    const std::string msg = linesOfText(call.form, "msg", 2000);
    if (msg.empty())
        throw ConsoleError(400, "the notice is empty");
    std::string msgkr = call.form.has("msgkr") ? linesOfText(call.form, "msgkr", 2000) : msg;
    if (msgkr.empty())
        msgkr = msg;
    const std::string before = noticeText(call.players.latestNotice());
    const std::int64_t id = call.console.setNotice(msg, msgkr, call.now);
    audit(call, "notice", 0, before, noticeText(Notice{id, msg, msgkr}));
    writeInt(call.out, "id", id);
}

void auditTrail(ConsoleCall& call)
{
    const int at = page(call.form);
    writePage(call.out, at, call.console.audit(at * kPageSize, kPageSize + 1), [&](const AuditEntry& e) {
        writeInt(call.out, "time", e.time);
        writeText(call.out, "operator", e.operatorName);
        writeText(call.out, "action", e.action);
        writeInt(call.out, "playerId", e.playerId);
        writeText(call.out, "before", e.before);
        writeText(call.out, "after", e.after);
    });
}

void figures(ConsoleCall& call)
{
    JsonWriter& out = call.out;
    const ServerMetrics& metrics = call.game.metrics();
    writeInt(out, "now", call.now);
    writeInt(out, "openConnections", static_cast<std::int64_t>(call.game.openConnections()));
    writeInt(out, "runningGames", call.console.runningGames(call.now - kRunningGameSeconds));
    writeInt(out, "purchasesCredited", static_cast<std::int64_t>(metrics.purchasesCredited()));
    writeInt(out, "purchasesRefused", static_cast<std::int64_t>(metrics.purchasesRefused()));
    const std::vector<ServerMetrics::Series> series = metrics.series();
    const ServerMetrics::Series all = ServerMetrics::total(series);
    out.Key("p50");
    out.Double(ServerMetrics::quantile(all, 0.5));
    out.Key("p99");
    out.Double(ServerMetrics::quantile(all, 0.99));
    out.Key("requests");
    out.StartArray();
    for (const ServerMetrics::Series& s : series) {
        out.StartObject();
        writeText(out, "endpoint", s.endpoint);
        writeInt(out, "result", s.result);
        writeInt(out, "count", static_cast<std::int64_t>(s.count));
        out.Key("p50");
        out.Double(ServerMetrics::quantile(s, 0.5));
        out.Key("p99");
        out.Double(ServerMetrics::quantile(s, 0.99));
        out.EndObject();
    }
    out.EndArray();
    out.Key("goldPerHour");
    out.StartArray();
    for (const GoldHour& h : call.console.goldPerHour(call.now - 24 * 3600)) {
        out.StartObject();
        writeInt(out, "hour", h.hour);
        writeInt(out, "in", h.in);
        writeInt(out, "out", h.out);
        out.EndObject();
    }
    out.EndArray();
}

} // namespace

const char* roleText(OperatorRole role)
{
    return role == OperatorRole::Admin ? "admin" : "support";
}

const std::vector<ConsoleAction>& consoleActions()
{
    using enum OperatorRole;
    static const std::vector<ConsoleAction> actions = {
        {"/api/session", false, Support, session},     {"/api/players", false, Support, findPlayers},
        {"/api/player", false, Support, playerRecord}, {"/api/player/history", false, Support, playerHistory},
        {"/api/purchases", false, Support, purchases}, {"/api/mail", true, Support, sendMail},
        {"/api/coupons", false, Support, coupons},     {"/api/coupons", true, Admin, addCoupon},
        {"/api/notice", false, Support, notice},       {"/api/notice", true, Admin, setNotice},
        {"/api/audit", false, Support, auditTrail},    {"/api/figures", false, Support, figures},
        {"/api/player/suspend", true, Admin, suspend}, {"/api/player/restore", true, Admin, restore},
    };
    return actions;
}

} // namespace anvilserver
