#include "ProfileRules.h"

#include "PlayerStore.h"
#include "RequestContext.h"
#include "ResultCodes.h"
#include "Scramble.h"
#include "ServerConfig.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <tuple>

namespace anvilserver {
namespace {

constexpr std::size_t kIdentityBytes = 128;

bool olderThan(std::array<int, 3> client, std::array<int, 3> minimum)
{
    return std::tie(client[0], client[1], client[2]) < std::tie(minimum[0], minimum[1], minimum[2]);
}

// Code points of a UTF-8 text already known to be clean.
std::vector<std::uint32_t> codePoints(const std::string& text)
{
    std::vector<std::uint32_t> out;
    for (std::size_t i = 0; i < text.size();) {
        auto c = static_cast<unsigned char>(text[i]);
        int length = c < 0x80 ? 1 : (c & 0xe0) == 0xc0 ? 2 : (c & 0xf0) == 0xe0 ? 3 : 4;
        std::uint32_t code = length == 1 ? c : c & (0x7f >> length);
        for (int k = 1; k < length; ++k)
            code = (code << 6) | (static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]) & 0x3f);
        out.push_back(code);
        i += static_cast<std::size_t>(length);
    }
    return out;
}

bool allowedNameCharacter(std::uint32_t c)
{
    bool latin = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    bool hangul = c >= 0xac00 && c <= 0xd7a3;
    return latin || hangul;
}

std::string lowerAscii(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// A new player's gold, potions, tickets and hearts.
Player startingPlayer(const RequestContext& ctx, Player player)
{
    player.gainCoin(ctx.config.startCoin, "start", ctx.config.maxCoin);
    player.abpotion = ctx.config.startAbpotion;
    player.rouletteTicket = ctx.config.startRouletteTickets;
    player.hearts = ctx.config.startHearts;
    player.heartChanged = ctx.now;
    player.weeklyWeek = Player::weekOf(ctx.now);
    return player;
}

} // namespace

int ruleLogin(RequestContext& ctx, JsonWriter&)
{
    const Form& f = ctx.form;
    // A player not signed in to Google Play has no user id: it and its key arrive empty.
    std::string userId = f.text("userid", kIdentityBytes, true);
    f.integer("useridx", -1, INT32_MAX);
    std::string guestId = f.text("guestid", kIdentityBytes);
    // "key" is the user id scrambled by the client; a mismatch means a forged or corrupted request.
    std::string key = f.bytes("key", kIdentityBytes, true);
    if (scrambleWithByte(key, ctx.config.scrambleKeyByte) != userId)
        throw Refusal{kBadInput};
    int clientType = static_cast<int>(f.integer("usertype", 0, 999));
    std::array<int, 3> version{static_cast<int>(f.integer("verm", 0, 9999)),
                               static_cast<int>(f.integer("vern", 0, 9999)),
                               static_cast<int>(f.integer("verb", 0, 9999))};
    std::string pushKey = f.optionalText("pushkey", 512).value_or("");
    bool pushEnabled = f.optionalInteger("pushenabled", 0, 1).value_or(1) == 1;
    if (olderThan(version, ctx.config.clientVersion)) {
        ctx.withDocument = false;
        return kUpdateRequired;
    }

    ctx.player = ctx.players.byGuestId(guestId);
    if (!ctx.player) {
        ctx.player = startingPlayer(ctx, ctx.players.create(guestId, userId, ctx.now));
        ctx.player->regenerateHearts(ctx.now, ctx.config.heartMax, ctx.config.heartTermSeconds);
    }
    Player& me = ctx.me();
    me.regenerateHearts(ctx.now, ctx.config.heartMax, ctx.config.heartTermSeconds);
    me.rollWeek(ctx.now);
    if (!userId.empty() && userId != "EMPTY")
        me.userId = userId;
    me.clientType = clientType;
    me.pushKey = pushKey;
    me.pushEnabled = pushEnabled;
    ctx.openSession = true;
    return kOk;
}

int rulePushSwitch(RequestContext& ctx, JsonWriter&)
{
    ctx.me().pushKey = ctx.form.optionalText("pushkey", 512).value_or("");
    ctx.me().pushEnabled = ctx.form.integer("enabled", 0, 1) == 1;
    return kOk;
}

int ruleKingdomName(RequestContext& ctx, JsonWriter&)
{
    std::string name = ctx.form.text("name", 200, true);
    auto characters = codePoints(name);
    if (characters.size() < static_cast<std::size_t>(ctx.config.nameMinChars) ||
        characters.size() > static_cast<std::size_t>(ctx.config.nameMaxChars))
        throw Refusal{kNameUnusable};
    for (auto c : characters)
        if (!allowedNameCharacter(c))
            throw Refusal{kNameUnusable};
    std::string key = lowerAscii(name);
    for (const auto& word : ctx.config.forbiddenNameWords)
        if (key.find(word) != std::string::npos)
            throw Refusal{kNameUnusable};
    Player& me = ctx.me();
    if (me.name == name)
        return kOk;
    // The first name is free and it may be changed once.
    if (me.nameChanges >= 2)
        throw Refusal{kNameNoMoreChanges};
    if (ctx.players.nameTaken(key))
        throw Refusal{kNameTaken};
    ctx.players.setNameKey(me.id, key);
    me.name = name;
    addCounter(me.nameChanges, 1);
    return kOk;
}

int ruleStoryFlag(RequestContext& ctx, JsonWriter&)
{
    auto flag = ctx.form.integer("flag", 0, 100000);
    // The client repeats the number as "key"; anything else is not a request it sends.
    if (ctx.form.integer("key", 0, 100000) != flag)
        throw Refusal{kBadInput};
    ctx.players.recordFlag(ctx.me().id, flag, ctx.now);
    if (flag == ctx.config.tutorialFlag)
        ctx.me().tutorialDone = true;
    return kOk;
}

int ruleCutsceneScript(RequestContext& ctx, JsonWriter&)
{
    auto number = ctx.form.integer("cutscene", 0, 9999);
    ctx.withDocument = false;
    std::filesystem::path path =
        std::filesystem::path(ctx.data.cutsceneDir()) / ("script_" + std::to_string(number) + ".json");
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        // An unknown script plays nothing and ends, which is what the player should see.
        ctx.rawReply = "{\"Script\":[]}";
        return kOk;
    }
    std::stringstream text;
    text << in.rdbuf();
    ctx.rawReply = text.str();
    return kOk;
}

std::optional<std::string> mpidOfKingdom(PlayerStore& players, const std::string& name)
{
    auto player = players.byNameKey(lowerAscii(name));
    if (!player || player->mpid.empty())
        return std::nullopt;
    return player->mpid;
}

} // namespace anvilserver
