#include "ConsoleApi.h"

#include "AuditTrail.h"
#include "GameServer.h"
#include "MailboxRoom.h"
#include "PlayerStore.h"
#include "ResultCodes.h"
#include "Suspensions.h"

#include <algorithm>
#include <cctype>

namespace anvilserver {
namespace {

constexpr int kPageSize = 20;
constexpr int kFoundPlayers = 50;
constexpr std::int64_t kMaxMailCount = 100000000;
// A letter's texts are held to the room of the mailbox's row (MailboxRoom.h); this only bounds the bytes
// measured.
constexpr std::size_t kMailTextBytes = 400;

// 1234567 as "1,234,567", as the game and the page write numbers.
std::string thousands(std::int64_t value)
{
    const std::string digits = std::to_string(value);
    const std::size_t sign = value < 0 ? 1 : 0;
    std::string text(digits, 0, sign);
    for (std::size_t i = sign; i < digits.size(); ++i) {
        if (i > sign && (digits.size() - i) % 3 == 0)
            text += ',';
        text += digits[i];
    }
    return text;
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

// What an operator pastes from the game's settings may carry its label ("UserID: …", "GuestID: …").
std::string shownId(std::string text)
{
    for (std::string_view label : {"UserID:", "GuestID:"})
        if (text.starts_with(label))
            text.erase(0, label.size());
    const auto first = text.find_first_not_of(' ');
    const auto last = text.find_last_not_of(' ');
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

void session(ConsoleCall& call)
{
    writeText(call.out, "name", call.operatorSession.name);
    writeText(call.out, "role", roleText(call.operatorSession.role));
    writeText(call.out, "csrf", call.csrf);
    writeInt(call.out, "mailKeepDays", call.game.config().mailKeepDays);
}

void writeSummary(JsonWriter& out, const PlayerSummary& p)
{
    writeInt(out, "id", p.id);
    writeText(out, "name", p.name);
    writeText(out, "userId", p.userId);
    writeText(out, "guestId", maskedGuestId(p.guestId));
    writeInt(out, "coin", p.coin);
    writeInt(out, "lastSeen", p.lastSeen);
}

void findPlayers(ConsoleCall& call)
{
    const std::string query = shownId(textField(call.form, "q", "Search", 128));
    // A guest id pasted whole, or as the console shows it ("6f1c…5f60"), is matched by both its ends.
    const bool bothEnds = query.size() >= kGuestIdShortestShown ||
                          query.find("\u2026") != std::string::npos || query.find("...") != std::string::npos;
    call.out.Key("players");
    call.out.StartArray();
    for (const PlayerSummary& p : call.console.findPlayers(query, bothEnds, kFoundPlayers)) {
        call.out.StartObject();
        writeSummary(call.out, p);
        call.out.EndObject();
    }
    call.out.EndArray();
}

Player existingPlayer(ConsoleCall& call, std::int64_t id, const char* field = "id")
{
    std::optional<Player> player = call.players.byId(id);
    if (!player)
        throw ConsoleError(404, "no player " + std::to_string(id), field);
    return *player;
}

void playerRecord(ConsoleCall& call)
{
    const Player p = existingPlayer(call, integerField(call.form, "id", "Player", 1, INT32_MAX));
    audit(call, "view player", p.id, "{}", "{}");
    JsonWriter& out = call.out;
    writeInt(out, "id", p.id);
    writeText(out, "guestId", maskedGuestId(p.guestId));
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

// The whole guest id, for an admin who must give it to someone (the player who lost it): audited, and kept
// out of the audit row itself, which support reads too.
void revealGuestId(ConsoleCall& call)
{
    const Player p = existingPlayer(call, integerField(call.form, "id", "Player", 1, INT32_MAX));
    audit(call, "reveal guest id", p.id, "{}", "{}");
    writeText(call.out, "guestId", p.guestId);
}

void playerHistory(ConsoleCall& call)
{
    const Player p = existingPlayer(call, integerField(call.form, "id", "Player", 1, INT32_MAX));
    const int at = page(call.form);
    audit(call, "view player history", p.id, "{}", AuditText().number("page", at).take());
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
    std::string reason = optionalTextField(form, "reason", "Reason", kMaxSuspensionReason).value_or("");
    if (reason.empty())
        throw ConsoleError(400, "Reason: say why (the reason goes into the audit trail)", "reason");
    return reason;
}

// Suspends (or restores) the player named by "id", for the reason given.
void changeSuspension(ConsoleCall& call, bool suspending)
{
    const Player p = existingPlayer(call, integerField(call.form, "id", "Player", 1, INT32_MAX));
    const std::string reason = suspensionReason(call.form);
    const std::optional<AuditChange> change =
        suspending ? suspendPlayer(call.console, p.id, call.operatorSession.name, reason, call.now)
                   : restorePlayer(call.console, p.id, reason);
    if (!change)
        throw ConsoleError(409, "player " + std::to_string(p.id) +
                                    (suspending ? " is suspended already" : " is not suspended"));
    audit(call, suspending ? "suspend" : "restore", p.id, change->before, change->after);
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
    std::optional<std::int64_t> player;
    if (call.form.has("player")) {
        player =
            existingPlayer(call, integerField(call.form, "player", "Player index", 1, INT32_MAX), "player")
                .id;
        audit(call, "view player purchases", *player, "{}", AuditText().number("page", at).take());
    }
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

std::string mailLine(const Form& form, const char* name, const char* label, int (*width)(std::string_view),
                     int room)
{
    std::string text = textField(form, name, label, kMailTextBytes);
    if (const int wide = width(text); wide > room)
        throw ConsoleError(400,
                           std::string(label) + ": wider than the mailbox row shows (" +
                               std::to_string(wide) + " of " + std::to_string(room) +
                               " points of the game's font): shorten it",
                           name);
    return text;
}

MailEntry mailFromForm(const Form& form)
{
    MailEntry mail;
    mail.sender = mailLine(form, "sender", "Sender", senderWidth, kSenderRoom);
    mail.msg = mailLine(form, "msg", "Message", messageWidth, kMessageRoom);
    mail.msgkr = form.has("msgkr") && !form.bytes("msgkr", SIZE_MAX, true).empty()
                     ? mailLine(form, "msgkr", "Message in Korean", messageWidth, kMessageRoom)
                     : mail.msg;
    mail.itemType = integerField(form, "item", "Attached", 1, 5);
    mail.itemCount = integerField(form, "count", "Count", 1, kMaxMailCount);
    return mail;
}

// "To" takes any id the game shows: the index, the name or the user id (the settings' "UserID: …").
PlayerSummary recipient(ConsoleCall& call, const std::string& to)
{
    const bool index = !to.empty() && to.size() <= 10 &&
                       std::all_of(to.begin(), to.end(), [](unsigned char c) { return std::isdigit(c); });
    if (index) {
        const Player p = existingPlayer(call, std::stoll(to), "to");
        return {p.id, p.guestId, p.userId, p.name, p.coin, p.saved};
    }
    const std::vector<PlayerSummary> named = call.console.playersNamed(to, 2);
    if (named.empty())
        throw ConsoleError(404, "no player " + to, "to");
    if (named.size() > 1)
        throw ConsoleError(409, "To: several players answer to " + to + ": give the player's index", "to");
    return named.front();
}

// Mail to everyone, and mail of more than the setting allows, are sent only once the operator confirmed
// what the server says it would send.
void askFirst(ConsoleCall& call, const MailEntry& mail, const std::string& to, bool everyone)
{
    const bool large = mail.itemCount > call.rules.confirmMailAbove;
    if ((!everyone && !large) || call.form.has("confirmed"))
        return;
    std::string question =
        "Send " + thousands(mail.itemCount) + " " + itemName(mail.itemType) + " to " +
        (everyone ? "every player (" + thousands(call.console.playerCount()) + " players)" : to) + "?";
    if (large)
        question +=
            " That is more than the " + thousands(call.rules.confirmMailAbove) + " sent without asking.";
    throw ConsoleError(428, question, "confirmed");
}

void sendMail(ConsoleCall& call)
{
    const std::string to = shownId(textField(call.form, "to", "To", 64));
    const MailEntry mail = mailFromForm(call.form);
    if (to == "all") {
        askFirst(call, mail, to, true);
        const int sent = call.console.mailEveryone(mail, call.now);
        audit(call, "mail to all", 0, "{}", mailAuditText(mail, "all"));
        writeInt(call.out, "sent", sent);
        writeText(call.out, "to", "all");
        return;
    }
    const PlayerSummary p = recipient(call, to);
    askFirst(call, mail, (p.name.empty() ? "player " : p.name + ", player ") + std::to_string(p.id), false);
    call.players.sendMail(p.id, mail, call.now);
    audit(call, "mail", p.id, AuditText().number("coin", p.coin).take(), mailAuditText(mail, p.name));
    writeInt(call.out, "sent", 1);
    writeText(call.out, "to", p.name);
    writeInt(call.out, "playerId", p.id);
}

void coupons(ConsoleCall& call)
{
    call.out.Key("coupons");
    call.out.StartArray();
    for (const CouponEntry& c : call.console.coupons()) {
        call.out.StartObject();
        writeText(call.out, "code", c.code);
        writeText(call.out, "event", c.coupon.event);
        writeText(call.out, "item", itemName(c.coupon.itemType));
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
    std::string code = textField(call.form, "code", "Code", 20);
    const bool letters =
        std::all_of(code.begin(), code.end(), [](unsigned char c) { return std::isalnum(c); });
    if (code.size() < 12 || !letters)
        throw ConsoleError(400, "Code: 12 to 20 letters or digits", "code");
    std::transform(code.begin(), code.end(), code.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    Coupon coupon;
    coupon.event = textField(call.form, "event", "Event", 64);
    coupon.itemType = integerField(call.form, "item", "Reward", 1, 5);
    coupon.itemCount = integerField(call.form, "count", "Count", 1, kMaxMailCount);
    coupon.starts = call.now;
    coupon.expires = call.now + integerField(call.form, "days", "Valid for days", 1, 3650) * 86400;
    coupon.maxUses = integerField(call.form, "max_uses", "Use limit", 1, kMaxMailCount);
    if (!call.console.addCoupon(code, coupon))
        throw ConsoleError(409, "Code: the coupon " + code + " exists already", "code");
    audit(call, "coupon", 0, "{}", couponAuditText(code, coupon));
    writeText(call.out, "code", code);
}

// Text whose lines are each clean UTF-8 without control characters (a notice has several lines).
std::string linesOfText(const Form& form, const char* name, const char* label, std::size_t maxBytes)
{
    if (!form.has(name))
        throw ConsoleError(400, std::string(label) + ": missing", name);
    std::string text = form.bytes(name, SIZE_MAX, true);
    if (text.size() > maxBytes)
        throw ConsoleError(400,
                           std::string(label) + ": at most " +
                               thousands(static_cast<std::int64_t>(maxBytes)) + " bytes",
                           name);
    std::erase(text, '\r');
    for (std::size_t at = 0; at <= text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        if (!isCleanUtf8(std::string_view(text).substr(at, end - at)))
            throw ConsoleError(
                400, std::string(label) + ": text (UTF-8 without control characters) on each line", name);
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
    const std::string msg = linesOfText(call.form, "msg", "Notice", 2000);
    if (msg.empty())
        throw ConsoleError(400, "Notice: empty", "msg");
    std::string msgkr =
        call.form.has("msgkr") ? linesOfText(call.form, "msgkr", "Notice in Korean", 2000) : msg;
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
    const PurchaseTotals purchases = call.console.purchaseTotals();
    writeInt(out, "now", call.now);
    writeInt(out, "openConnections", static_cast<std::int64_t>(call.game.openConnections()));
    writeInt(out, "runningGames", call.console.runningGames(call.now - kRunningGameSeconds));
    writeInt(out, "purchasesCredited", purchases.credited);
    writeInt(out, "purchasesRefused", purchases.refused);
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

void audit(ConsoleCall& call, const char* action, std::int64_t playerId, std::string before,
           std::string after)
{
    call.console.appendAudit(
        {0, call.now, call.operatorSession.name, action, playerId, std::move(before), std::move(after)});
}

std::int64_t integerField(const Form& form, const char* name, const char* label, std::int64_t min,
                          std::int64_t max)
{
    if (!form.has(name))
        throw ConsoleError(400, std::string(label) + ": missing", name);
    try {
        return form.integer(name, min, max);
    } catch (const Refusal&) {
        throw ConsoleError(
            400, std::string(label) + ": a whole number from " + thousands(min) + " to " + thousands(max),
            name);
    }
}

std::optional<std::string> optionalTextField(const Form& form, const char* name, const char* label,
                                             std::size_t maxBytes)
{
    if (!form.has(name))
        return std::nullopt;
    const std::string& raw = form.bytes(name, SIZE_MAX, true);
    if (raw.size() > maxBytes || !isCleanUtf8(raw))
        throw ConsoleError(400,
                           std::string(label) + ": at most " +
                               thousands(static_cast<std::int64_t>(maxBytes)) +
                               " bytes of text (UTF-8 without control characters)",
                           name);
    return raw;
}

std::string textField(const Form& form, const char* name, const char* label, std::size_t maxBytes)
{
    std::optional<std::string> text = optionalTextField(form, name, label, maxBytes);
    if (!text)
        throw ConsoleError(400, std::string(label) + ": missing", name);
    if (text->empty())
        throw ConsoleError(400, std::string(label) + ": empty", name);
    return std::move(*text);
}

std::string maskedGuestId(const std::string& guestId)
{
    if (guestId.size() < kGuestIdShortestShown)
        return "\u2026";
    return guestId.substr(0, kGuestIdShownChars) + "\u2026" +
           guestId.substr(guestId.size() - kGuestIdShownChars);
}

const std::vector<ConsoleAction>& consoleActions()
{
    using enum OperatorRole;
    using enum Access;
    static const std::vector<ConsoleAction> actions = {
        {"/api/session", Read, Support, session},
        {"/api/players", Read, Support, findPlayers},
        {"/api/player", AuditedRead, Support, playerRecord},
        {"/api/player/history", AuditedRead, Support, playerHistory},
        {"/api/player/guest-id", Change, Admin, revealGuestId},
        {"/api/purchases", AuditedRead, Support, purchases},
        {"/api/mail", Change, Support, sendMail},
        {"/api/coupons", Read, Support, coupons},
        {"/api/coupons", Change, Admin, addCoupon},
        {"/api/notice", Read, Support, notice},
        {"/api/notice", Change, Admin, setNotice},
        {"/api/audit", Read, Support, auditTrail},
        {"/api/figures", Read, Support, figures},
        {"/api/player/suspend", Change, Admin, suspend},
        {"/api/player/restore", Change, Admin, restore},
    };
    return actions;
}

} // namespace anvilserver
