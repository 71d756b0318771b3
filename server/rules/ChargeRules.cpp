#include "ChargeRules.h"

#include "Crypto.h"
#include "PlayerStore.h"
#include "RequestContext.h"
#include "ResultCodes.h"
#include "Scramble.h"
#include "ServerConfig.h"

#include <rapidjson/document.h>

#include <charconv>

namespace anvilserver {
namespace {

constexpr const char* kAppId = "Anvilcrest";

void writeChargeMembers(JsonWriter& out, const Player& me)
{
    writeInt(out, "coin", me.coin);
    writeInt(out, "abpotion", me.abpotion);
    writeInt(out, "heart_count", me.hearts);
    writeInt(out, "heart_changed", me.heartChanged);
}

// Checks the scrambled "guest id + time" text of a reward and records it as used.
void acceptRewardTxid(RequestContext& ctx, const char* kind)
{
    const Player& me = ctx.me();
    std::string txid = ctx.form.bytes("receipt_txid", 256);
    if (ctx.form.text("receipt_appid", 32) != kAppId)
        throw Refusal{kBadInput};
    std::int64_t signTime = ctx.form.integer("receipt_sign", 0, INT64_MAX / 2);
    std::string plain = scrambleWithKey16(txid, ctx.config.scrambleKey16);
    if (plain.size() <= me.guestId.size() || plain.compare(0, me.guestId.size(), me.guestId) != 0)
        throw Refusal{kChargeRefused};
    std::string_view digits(plain.data() + me.guestId.size(), plain.size() - me.guestId.size());
    std::int64_t time = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), time);
    if (error != std::errc() || end != digits.data() + digits.size() || time != signTime)
        throw Refusal{kChargeRefused};
    if (time < ctx.now - ctx.config.txidWindowSeconds || time > ctx.now + ctx.config.txidWindowSeconds)
        throw Refusal{kChargeRefused};
    if (!ctx.players.recordRewardTxid(sha256Hex(plain), me.id, kind, ctx.now))
        throw Refusal{kChargeRefused};
}

// The verdict on a store receipt: kOk, or why it is refused.
int judgeReceipt(RequestContext& ctx, const ShopPack* pack, int price, const std::string& receipt,
                 const std::string& signature, const std::string& hash)
{
    if (!pack || !verifyEd25519(ctx.config.storePublicKey, receipt, signature))
        return kChargeBadReceipt;
    // The signed receipt names the price, so a cheap pack's receipt cannot pay for a dear one.
    rapidjson::Document doc;
    doc.Parse(receipt.c_str(), receipt.size());
    if (doc.HasParseError() || !doc.IsObject() || !doc.HasMember("price") || !doc["price"].IsInt() ||
        doc["price"].GetInt() != price)
        return kChargeBadReceipt;
    if (ctx.players.receiptSeen(hash))
        return kChargeReplay;
    if (pack->starter && ctx.players.boughtAtPrice(ctx.me().id, price))
        return kChargeStarterTaken;
    return kOk;
}

} // namespace

int ruleStoreCharge(RequestContext& ctx, JsonWriter& out)
{
    const Form& f = ctx.form;
    const int price = static_cast<int>(f.integer("price", 1, 300000));
    const std::string receipt = f.text("receipt_txid", 4096);
    const std::string signature = f.text("receipt_sign", 128);
    if (f.text("receipt_appid", 32) != kAppId)
        throw Refusal{kBadInput};
    const ShopPack* pack = nullptr;
    for (const auto& p : ctx.config.shopPacks)
        if (p.price == price)
            pack = &p;

    Player& me = ctx.me();
    const std::string hash = sha256Hex(receipt);
    // A refused receipt is kept for the operators (a player who says a purchase went missing), so the
    // refusal is answered, not thrown: nothing else of the request has changed.
    if (const int verdict = judgeReceipt(ctx, pack, price, receipt, signature, hash); verdict != kOk) {
        ctx.players.recordChargeRefusal({hash, me.id, price, verdict, "test", "", ""}, ctx.now);
        ctx.withDocument = false;
        return verdict;
    }
    const std::int64_t coin = me.gainCoin(pack->coin, "store", ctx.config.maxCoin);
    addCounter(me.abpotion, pack->abpotion);
    addCounter(me.hearts, pack->life);
    ctx.players.recordReceipt({hash, me.id, price, "test", "", "", coin, pack->abpotion, pack->life},
                              ctx.now);
    writeChargeMembers(out, me);
    return kOk;
}

int ruleAdReward(RequestContext& ctx, JsonWriter& out)
{
    Player& me = ctx.me();
    const int today = static_cast<int>(ctx.now / 86400);
    if (me.adDay != today)
        me.adDay = today, me.adCount = 0;
    if (me.adCount >= ctx.config.adRewardsPerDay)
        throw Refusal{kChargeRefused};
    acceptRewardTxid(ctx, "ad");
    addCounter(me.adCount, 1);
    int gold = ctx.randomInt(ctx.config.adReward.min, ctx.config.adReward.max);
    me.gainCoin(gold, "ad", ctx.config.maxCoin);
    writeInt(out, "price", gold);
    writeChargeMembers(out, me);
    return kOk;
}

int ruleInstallReward(RequestContext& ctx, JsonWriter& out)
{
    Player& me = ctx.me();
    if (me.installRewarded)
        throw Refusal{kChargeRefused};
    acceptRewardTxid(ctx, "install");
    me.installRewarded = true;
    int gold = ctx.randomInt(ctx.config.installReward.min, ctx.config.installReward.max);
    me.gainCoin(gold, "install", ctx.config.maxCoin);
    writeInt(out, "price", gold);
    writeChargeMembers(out, me);
    return kOk;
}

} // namespace anvilserver
