#include "Admin.h"

#include "AuditTrail.h"
#include "Datastore.h"
#include "Form.h"
#include "GameData.h"
#include "MailboxRoom.h"
#include "OperatorConnection.h"
#include "PasswordHash.h"
#include "RefundRules.h"
#include "ServerConfig.h"
#include "SqlConsoleStore.h"
#include "Suspensions.h"

#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace anvilserver {
namespace {

struct Arguments
{
    std::string command;
    std::vector<std::string> words; // after the command
    std::map<std::string, std::string> options;

    const std::string& need(const std::string& name) const
    {
        auto found = options.find(name);
        if (found == options.end())
            throw std::runtime_error("missing --" + name);
        return found->second;
    }
    std::string get(const std::string& name, const std::string& fallback) const
    {
        auto found = options.find(name);
        return found == options.end() ? fallback : found->second;
    }
    long long number(const std::string& name, long long low, long long high) const
    {
        const std::string& text = need(name);
        std::size_t used = 0;
        long long value = 0;
        try {
            value = std::stoll(text, &used);
        } catch (const std::exception&) {
            used = 0;
        }
        if (used != text.size() || value < low || value > high)
            throw std::runtime_error("--" + name + " must be a number from " + std::to_string(low) + " to " +
                                     std::to_string(high));
        return value;
    }
    long long number(const std::string& name, long long low, long long high, long long fallback) const
    {
        return options.count(name) ? number(name, low, high) : fallback;
    }
    std::string text(const std::string& name, std::size_t maxBytes) const
    {
        const std::string& value = need(name);
        if (value.empty() || value.size() > maxBytes || !isCleanUtf8(value))
            throw std::runtime_error("--" + name + " must be 1 to " + std::to_string(maxBytes) +
                                     " bytes of text without control characters");
        return value;
    }
    // A line of a letter, held to the room the mailbox's row gives it.
    std::string mailLine(const std::string& name, int (*width)(std::string_view), int room) const
    {
        std::string value = text(name, 400);
        if (const int wide = width(value); wide > room)
            throw std::runtime_error("--" + name + " is wider than the mailbox row shows (" +
                                     std::to_string(wide) + " of " + std::to_string(room) +
                                     " points of the game's font)");
        return value;
    }
};

long long now()
{
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

const char* kHelp =
    "operator commands (all take --db PATH or --db postgresql://URI):\n"
    "  mail --to PLAYER|all --sender NAME --msg TEXT [--msgkr TEXT] --item TYPE --count N\n"
    "       item types: 1 gold, 2 roulette pockets, 3 protection tickets, 4 rubies, 5 battle tickets\n"
    "       the sender and the messages must fit a row of the game's mailbox (about 7 and 40 letters)\n"
    "  coupon --code CODE --event NAME --item TYPE --count N [--days D] [--max-uses N]\n"
    "       CODE is 12-20 letters or digits; one use per player, at most N players (default 1)\n"
    "  notice --msg TEXT [--msgkr TEXT]\n"
    "  player --id N | --guest GUEST_ID | --name NAME\n"
    "  suspend --id N --reason TEXT               every request of the player is refused until restored\n"
    "  restore --id N --reason TEXT\n"
    "       both go into the audit trail\n"
    "  refunds --import FILE --config SETTINGS.json\n"
    "       Google Play's voided purchases (the reply of its purchases.voidedpurchases.list): each one's\n"
    "       gold taken back from its player, the rest owed; one that was never credited is refused later\n"
    "  operator add NAME [--role support|admin]   a console account (support by default)\n"
    "  operator password NAME                     a new password (ends the operator's sessions)\n"
    "       every command is audited as the operator shell:USER\n"
    "       the password (at least 12 characters) is asked on the terminal, or read as the first line of\n"
    "       standard input; it is kept only as a salted scrypt hash\n";

constexpr std::size_t kShortestPassword = 12;

// Every command leaves its audit row, in the command's own transaction, as the operator "shell:<user>".
void audit(SqlConnection& db, const char* action, std::int64_t playerId, std::string before,
           std::string after)
{
    SqlConsoleStore(db).appendAudit(
        {0, now(), shellOperatorName(), action, playerId, std::move(before), std::move(after)});
}

// One line from the terminal without echo, or from standard input when it is not a terminal.
std::string readPassword(const char* prompt)
{
    const bool terminal = isatty(STDIN_FILENO);
    termios saved{};
    if (terminal) {
        std::fprintf(stderr, "%s", prompt);
        tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    std::string line;
    std::getline(std::cin, line);
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        std::fprintf(stderr, "\n");
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

std::string newPasswordHash()
{
    std::string password = readPassword("Password: ");
    if (password.size() < kShortestPassword)
        throw std::runtime_error("the password needs at least " + std::to_string(kShortestPassword) +
                                 " characters");
    if (isatty(STDIN_FILENO) && readPassword("Again: ") != password)
        throw std::runtime_error("the two passwords differ");
    return hashPassword(password);
}

int operatorCommand(SqlConnection& db, const Arguments& args)
{
    if (args.words.size() != 2 || (args.words[0] != "add" && args.words[0] != "password"))
        throw std::runtime_error("operator add NAME | operator password NAME");
    const std::string& name = args.words[1];
    if (name.empty() || name.size() > 64 || !isCleanUtf8(name))
        throw std::runtime_error("an operator's name has 1 to 64 bytes of text");
    SqlConsoleStore console(db);
    if (args.words[0] == "password") {
        if (!console.setOperatorPassword(name, newPasswordHash()))
            throw std::runtime_error("no operator " + name);
        audit(db, "operator password", 0, "{}", AuditText().text("name", name).take());
        std::printf("password of %s changed\n", name.c_str());
        return 0;
    }
    const std::string role = args.get("role", "support");
    if (role != "support" && role != "admin")
        throw std::runtime_error("--role is support or admin");
    if (!console.addOperator(name, role == "admin" ? OperatorRole::Admin : OperatorRole::Support,
                             newPasswordHash(), now()))
        throw std::runtime_error("an operator " + name + " exists already");
    audit(db, "operator add", 0, "{}", AuditText().text("name", name).text("role", role).take());
    std::printf("operator %s (%s) added\n", name.c_str(), role.c_str());
    return 0;
}

int sendMail(SqlConnection& db, const Arguments& args)
{
    const MailEntry mail{0,
                         args.mailLine("sender", senderWidth, kSenderRoom),
                         args.mailLine("msg", messageWidth, kMessageRoom),
                         args.options.count("msgkr") ? args.mailLine("msgkr", messageWidth, kMessageRoom)
                                                     : args.mailLine("msg", messageWidth, kMessageRoom),
                         args.number("item", 1, 5),
                         args.number("count", 1, 100000000)};
    std::string to = args.need("to");
    int sent = 0;
    if (to == "all") {
        sent = SqlConsoleStore(db).mailEveryone(mail, now());
        audit(db, "mail to all", 0, "{}", mailAuditText(mail, "all"));
    } else {
        long long id = args.number("to", 1, INT32_MAX);
        auto player = db.query("SELECT name, coin FROM players WHERE id = ?1");
        player.with(id);
        if (!player.next())
            throw std::runtime_error("no player " + std::to_string(id));
        const std::string name = player.text(0);
        const std::int64_t coin = player.integer(1);
        db.query("INSERT INTO mail (player_id, sender, msg, msgkr, item_type, item_count, created) "
                 "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)")
            .with(id, mail.sender, mail.msg, mail.msgkr, mail.itemType, mail.itemCount, now())
            .run();
        audit(db, "mail", id, AuditText().number("coin", coin).take(), mailAuditText(mail, name));
        sent = 1;
    }
    std::printf("mail sent to %d player(s)\n", sent);
    return 0;
}

int addCoupon(SqlConnection& db, const Arguments& args)
{
    std::string code = args.text("code", 20);
    if (code.size() < 12)
        throw std::runtime_error("--code must have 12 to 20 characters");
    for (char c : code)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            throw std::runtime_error("--code may hold letters and digits only");
    for (char& c : code)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const long long days = args.number("days", 1, 3650, 30);
    const Coupon coupon{args.text("event", 64),
                        args.number("item", 1, 5),
                        args.number("count", 1, 100000000),
                        now(),
                        now() + days * 86400,
                        args.number("max-uses", 1, 100000000, 1),
                        0};
    if (!SqlConsoleStore(db).addCoupon(code, coupon))
        throw std::runtime_error("the coupon " + code + " exists already");
    audit(db, "coupon", 0, "{}", couponAuditText(code, coupon));
    std::printf("coupon added\n");
    return 0;
}

int setNotice(SqlConnection& db, const Arguments& args)
{
    std::string msg = args.text("msg", 2000);
    std::string msgkr = args.options.count("msgkr") ? args.text("msgkr", 2000) : msg;
    std::string before = "{}";
    {
        auto latest = db.query("SELECT text_en, text_kr FROM notices ORDER BY id DESC LIMIT 1");
        if (latest.next())
            before = AuditText().text("msg", latest.text(0)).text("msgkr", latest.text(1)).take();
    }
    const std::int64_t id = SqlConsoleStore(db).setNotice(msg, msgkr, now());
    audit(db, "notice", 0, before, AuditText().text("msg", msg).text("msgkr", msgkr).take());
    std::printf("notice %lld set\n", static_cast<long long>(id));
    return 0;
}

long long existingPlayer(SqlConnection& db, const Arguments& args)
{
    const long long id = args.number("id", 1, INT32_MAX);
    auto exists = db.query("SELECT 1 FROM players WHERE id = ?1");
    exists.with(id);
    if (!exists.next())
        throw std::runtime_error("no player " + std::to_string(id));
    return id;
}

int changeSuspension(SqlConnection& db, const Arguments& args, bool suspending)
{
    const long long id = existingPlayer(db, args);
    const std::string reason = args.text("reason", kMaxSuspensionReason);
    SqlConsoleStore console(db);
    const std::optional<AuditChange> change =
        suspending ? suspendPlayer(console, id, shellOperatorName(), reason, now())
                   : restorePlayer(console, id, reason);
    if (!change)
        throw std::runtime_error("player " + std::to_string(id) +
                                 (suspending ? " is suspended already" : " is not suspended"));
    audit(db, suspending ? "suspend" : "restore", id, change->before, change->after);
    std::printf("player %lld %s\n", id, suspending ? "suspended" : "restored");
    return 0;
}

int suspend(SqlConnection& db, const Arguments& args)
{
    return changeSuspension(db, args, true);
}

int restore(SqlConnection& db, const Arguments& args)
{
    return changeSuspension(db, args, false);
}

int showPlayer(SqlConnection& db, const Arguments& args)
{
    const char* sql = "SELECT id, guest_id, user_id, name, coin, abpotion, roulette_ticket, hearts, stage, "
                      "mp_win, mp_total, power, created, saved, gold_debt FROM players WHERE ";
    std::string where;
    std::string key;
    if (args.options.count("id"))
        where = "id = ?1", key = std::to_string(args.number("id", 1, INT32_MAX));
    else if (args.options.count("guest"))
        where = "guest_id = ?1", key = args.text("guest", 128);
    else
        where = "name = ?1", key = args.text("name", 200);
    // Statement texts must outlive the connection's statement cache.
    static std::map<std::string, std::string> texts;
    const std::string& full = texts.emplace(where, std::string(sql) + where).first->second;
    std::int64_t found = 0;
    {
        auto q = db.query(full.c_str());
        q.bind(1, key);
        if (!q.next()) {
            std::printf("no such player\n");
            return 1;
        }
        found = q.integer(0);
        std::printf("id %lld\nguest id %s\nuser id %s\nname %s\ngold %lld\ngold owed to refunds "
                    "%lld\nprotection tickets "
                    "%lld\n"
                    "roulette pockets %lld\nbattle tickets %lld\ndungeons cleared %lld\nmultiplayer %lld won "
                    "of %lld\n"
                    "power %lld\ncreated %lld\nlast seen %lld\n",
                    static_cast<long long>(q.integer(0)), q.text(1).c_str(), q.text(2).c_str(),
                    q.text(3).c_str(), static_cast<long long>(q.integer(4)),
                    static_cast<long long>(q.integer(14)), static_cast<long long>(q.integer(5)),
                    static_cast<long long>(q.integer(6)), static_cast<long long>(q.integer(7)),
                    static_cast<long long>(q.integer(8)), static_cast<long long>(q.integer(9)),
                    static_cast<long long>(q.integer(10)), static_cast<long long>(q.integer(11)),
                    static_cast<long long>(q.integer(12)), static_cast<long long>(q.integer(13)));
    }
    audit(db, "view player", found, "{}", "{}");
    return 0;
}

// Each refund in its own transaction, through the game's own rules and store: an import cut short keeps what
// it did, and running it again takes nothing twice.
int importRefunds(const Arguments& args)
{
    std::ifstream file(args.need("import"), std::ios::binary);
    if (!file)
        throw std::runtime_error("cannot read " + args.need("import"));
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Who imported it, in the refunds table and the audit trail: the operator, as every command names it.
    const std::vector<RefundOrder> orders = readVoidedPurchases(text, shellOperatorName());
    const ServerConfig config = loadServerConfig(args.need("config"));
    const GameData data = GameData::load(config.dataDir);
    auto store = openDatastore(args.need("db"), 1, data);
    int applied = 0, repeated = 0, unknown = 0;
    for (const RefundOrder& order : orders) {
        RefundOutcome outcome = RefundOutcome::Repeated;
        store->writeConsole([&](PlayerStore& players, ConsoleStore& console) {
            outcome = applyRefund(players, console, order, now());
        });
        ++(outcome == RefundOutcome::Applied    ? applied
           : outcome == RefundOutcome::Repeated ? repeated
                                                : unknown);
    }
    std::printf("%d refunded, %d refunded before, %d of purchases never credited here\n", applied, repeated,
                unknown);
    return 0;
}

} // namespace

int runAdmin(int argc, char** argv)
{
    Arguments args;
    for (int i = 0; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg.rfind("--", 0) == 0 && i + 1 < argc)
            args.options[arg.substr(2)] = argv[++i];
        else if (args.command.empty())
            args.command = arg;
        else if (args.command == "operator")
            args.words.push_back(arg);
        else {
            std::fprintf(stderr, "unexpected argument %s\n%s", arg.c_str(), kHelp);
            return 2;
        }
    }
    if (args.command.empty() || args.command == "help") {
        std::fprintf(stderr, "%s", kHelp);
        return args.command.empty() ? 2 : 0;
    }
    if (args.command == "refunds") {
        try {
            return importRefunds(args);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "anvilcrest-server admin: %s\n", e.what());
            return 1;
        }
    }
    static const std::map<std::string, int (*)(SqlConnection&, const Arguments&)> commands = {
        {"mail", sendMail},   {"coupon", addCoupon}, {"notice", setNotice},        {"player", showPlayer},
        {"suspend", suspend}, {"restore", restore},  {"operator", operatorCommand}};
    auto found = commands.find(args.command);
    if (found == commands.end()) {
        std::fprintf(stderr, "unknown command %s\n%s", args.command.c_str(), kHelp);
        return 2;
    }
    try {
        auto db = openOperatorConnection(args.need("db"));
        int status = found->second(db->sql(), args);
        db->commit();
        return status;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "anvilcrest-server admin: %s\n", e.what());
        return 1;
    }
}

} // namespace anvilserver
