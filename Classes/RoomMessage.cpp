#include "RoomMessage.h"

#include <charconv>
#include <cstdio>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "BattleArithmetic.h"
#include "GameSettings.h"
#include "UserData.h"
#include "urlstring.h"

namespace RoomMessage {
namespace {

// The text between the quotes of `text` written as a JSON string.
std::string jsonEscaped(const std::string& text)
{
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
    const std::string quoted(buffer.GetString(), buffer.GetSize());
    return quoted.substr(1, quoted.size() - 2);
}

// The sender's id twice, as the quoted text and as the bare number. Ids are
// decimal digits; anything else is escaped in the text and written as its
// number, so a message stays one JSON object whatever the record holds.
struct Sender
{
    std::string text, number;
    explicit Sender(const std::string& mpid) : text(jsonEscaped(mpid)), number(std::to_string(idNumber(mpid)))
    {
    }
};

template <class... Args> std::string format(const char* pattern, Args... args)
{
    // Most messages fit the small buffer; a long name takes a second pass.
    char small[256];
    const int length = std::snprintf(small, sizeof small, pattern, args...);
    if (length < 0)
        return {};
    if (static_cast<size_t>(length) < sizeof small)
        return std::string(small, static_cast<size_t>(length));
    std::string text(static_cast<size_t>(length), '\0');
    std::snprintf(text.data(), text.size() + 1, pattern, args...);
    return text;
}

// Two's-complement arithmetic: what the check texts compute in 32 and 64 bits.
// hit × M + dmg / Q1, in 32-bit integers.
int32_t hitScore(int hit, int dmg)
{
    const GameSettings& settings = GameSettings::getInstance();
    return BattleArithmetic::hitScore(hit, dmg, settings.checkM, settings.checkQ1);
}

std::string sealed(const std::string& text)
{
    return urlstring::urlEncode(UserData::simpleEncrypt2(text));
}

void read(const rapidjson::Value& object, const char* key, std::string& out)
{
    auto found = object.FindMember(key);
    if (found != object.MemberEnd() && found->value.IsString())
        out.assign(found->value.GetString(), found->value.GetStringLength());
}
void read(const rapidjson::Value& object, const char* key, int& out)
{
    auto found = object.FindMember(key);
    if (found != object.MemberEnd() && found->value.IsInt())
        out = found->value.GetInt();
}
void read(const rapidjson::Value& object, const char* key, int64_t& out)
{
    auto found = object.FindMember(key);
    if (found != object.MemberEnd() && found->value.IsInt64())
        out = found->value.GetInt64();
}

} // namespace

std::optional<Fields> parse(const std::string& text)
{
    rapidjson::Document doc;
    constexpr unsigned kFlags = rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag;
    doc.Parse<kFlags>(text.c_str(), text.size());
    if (doc.HasParseError() || !doc.IsObject())
        return std::nullopt;
    Fields f;
    for (auto [key, out] : {std::pair{"mpid", &f.mpid}, {"name", &f.name}, {"check", &f.check}})
        read(doc, key, *out);
    for (auto [key, out] : {std::pair{"mpidx", &f.mpidx},
                            {"start", &f.start},
                            {"winner1", &f.winner1},
                            {"winner2", &f.winner2},
                            {"winner3", &f.winner3}})
        read(doc, key, *out);
    for (auto [key, out] : {std::pair{"type", &f.type},
                            {"attr", &f.attr},
                            {"item", &f.item},
                            {"gameid", &f.gameid},
                            {"level", &f.level},
                            {"win", &f.win},
                            {"dmg", &f.dmg},
                            {"hidx", &f.hidx},
                            {"hit", &f.hit},
                            {"image", &f.image},
                            {"ready", &f.ready},
                            {"gamelen", &f.gamelen},
                            {"reward", &f.reward}})
        read(doc, key, *out);
    return f;
}

int64_t idNumber(const std::string& mpid)
{
    int64_t value = 0;
    const char* end = mpid.data() + mpid.size();
    auto [rest, error] = std::from_chars(mpid.data(), end, value);
    return error == std::errc() && rest == end ? value : 0;
}

std::string join(const std::string& mpid, const std::string& name, int attr, int item, int level, int win)
{
    const Sender sender(mpid);
    return format("{\"mpid\":\"%s\", \"mpidx\":%s, \"type\":1,  \"name\":\"%s\", \"attr\":%d, \"item\":%d, "
                  "\"level\":%d, \"win\":%d }",
                  sender.text.c_str(), sender.number.c_str(), jsonEscaped(name).c_str(), attr, item, level,
                  win);
}

std::string gameCreated(const std::string& mpid, int gameId, int attr, int image)
{
    const Sender sender(mpid);
    return format("{\"mpid\":\"%s\", \"mpidx\":%s, \"type\":10,  \"gameid\":%d, \"attr\":%d, \"image\":%d }",
                  sender.text.c_str(), sender.number.c_str(), gameId, attr, image);
}

std::string start(const std::string& mpid, int gameId, int ready, int gameLength)
{
    const Sender sender(mpid);
    return format("{\"mpid\":\"%s\", \"mpidx\":%s, \"type\":11, \"gameid\":%d,\"ready\":%d, \"gamelen\":%d }",
                  sender.text.c_str(), sender.number.c_str(), gameId, ready, gameLength);
}

std::string result(const std::string& mpid, int64_t winner1, int64_t winner2, int64_t winner3, int reward)
{
    const Sender sender(mpid);
    return format("{\"mpid\":\"%s\", \"mpidx\":%s, \"type\":12,  \"winner1\":%lld, \"winner2\":%lld, "
                  "\"winner3\":%lld, \"reward\":%d }",
                  sender.text.c_str(), sender.number.c_str(), static_cast<long long>(winner1),
                  static_cast<long long>(winner2), static_cast<long long>(winner3), reward);
}

std::string hit(int type, const std::string& mpid, int dmg, int hit, int hidx, long time,
                const std::string& check)
{
    const Sender sender(mpid);
    return format("{\"mpid\":\"%s\", \"mpidx\":%s, \"type\":%d, \"dmg\":%d , \"hit\":%d, \"hidx\":%d, "
                  "\"start\":%ld, \"check\":\"%s\" }",
                  sender.text.c_str(), sender.number.c_str(), type, dmg, hit, hidx, time,
                  jsonEscaped(check).c_str());
}

std::string hitCheck(int64_t mpidx, int hit, int dmg, int hidx, long time, int gameId)
{
    using BattleArithmetic::wrap;
    const int32_t bracket = wrap(int64_t{wrap(int64_t{hitScore(hit, dmg)} + hidx)} * gameId);
    const int64_t value = BattleArithmetic::wrapProduct(mpidx, bracket);
    return sealed(format("U%dA%dB%dC%ldD%lldE", hit, dmg, hidx, time, static_cast<long long>(value)));
}

std::string endCheck(int64_t mpidx, int hit, int dmg, int gameId)
{
    const GameSettings& settings = GameSettings::getInstance();
    return sealed(BattleArithmetic::endCheckText(
        hit, dmg,
        BattleArithmetic::endCheckValue(hit, dmg, gameId, mpidx, settings.checkM, settings.checkQ1,
                                        settings.checkQ3)));
}

} // namespace RoomMessage
