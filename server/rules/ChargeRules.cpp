#include "ChargeRules.h"

#include "Crypto.h"
#include "Form.h"
#include "PlayerStore.h"
#include "RequestContext.h"
#include "ResultCodes.h"
#include "Scramble.h"
#include "ServerConfig.h"
#include "StoreReceipts.h"

#include <charconv>

namespace anvilserver {
namespace {

constexpr const char* kAppId = "Anvilcrest";
// A StoreKit 2 transaction with Apple's chain is a few kilobytes; a receipt that is far more is no store's.
constexpr std::size_t kMaxReceiptBytes = 12 * 1024;
constexpr std::size_t kMaxSignatureBytes = 1024;
constexpr std::size_t kFieldBytes = 64 * 1024; // more than the front lets a whole request be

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

// The verdict on a store receipt, with what the operators see of it.
struct Judgement
{
    int result = kChargeBadReceipt;
    std::string reason;
    std::string receiptHash, orderId, productId;
    const ShopPack* pack = nullptr;
};

Judgement judgeReceipt(Store store, RequestContext& ctx, int price, const std::string& receipt,
                       const std::string& signature)
{
    // A receipt that proves nothing is kept under the hash of its text.
    Judgement j{kChargeBadReceipt, {}, sha256Hex(receipt), {}, {}, nullptr};
    if (receipt.size() > kMaxReceiptBytes || signature.size() > kMaxSignatureBytes) {
        j.reason = "the receipt or its signature is too large";
        return j;
    }
    if (!isCleanUtf8(receipt) || !isCleanUtf8(signature)) {
        j.reason = "the receipt is not text";
        return j;
    }
    ReceiptCheck check = checkReceipt(store, ctx.config.stores, receipt, signature, ctx.now);
    j.orderId = std::move(check.orderId);
    j.productId = std::move(check.productId);
    if (!check.refusal.empty()) {
        j.reason = std::move(check.refusal);
        return j;
    }
    j.receiptHash = purchaseHash(check.key);
    for (const auto& pack : ctx.config.shopPacks)
        if (pack.productId == j.productId)
            j.pack = &pack;
    if (!j.pack) {
        j.reason = "no pack is sold as " + j.productId.substr(0, 64);
    } else if (j.pack->price != price) {
        j.reason = "the receipt is for the pack of " + std::to_string(j.pack->price) + ", not of " +
                   std::to_string(price);
    } else if (ctx.players.receiptSeen(j.receiptHash)) {
        j.result = kChargeReplay;
        j.reason = "the purchase was credited before";
    } else if (ctx.players.refunded(j.receiptHash)) {
        j.reason = "the purchase was refunded";
    } else if (j.pack->starter && ctx.players.boughtAtPrice(ctx.me().id, price)) {
        j.result = kChargeStarterTaken;
        j.reason = "the starter pack was bought before";
    } else {
        j.result = kOk;
    }
    return j;
}

} // namespace

int ruleStoreCharge(Store store, RequestContext& ctx, JsonWriter& out)
{
    const Form& f = ctx.form;
    const int price = static_cast<int>(f.integer("price", 1, 300000));
    if (f.text("receipt_appid", 32) != kAppId)
        throw Refusal{kBadInput};
    // Judged, not refused outright: a receipt too large or not text is kept with its reason too.
    const std::string receipt = f.bytes("receipt_txid", kFieldBytes);
    const std::string signature = f.bytes("receipt_sign", kFieldBytes, true);

    Player& me = ctx.me();
    const Judgement j = judgeReceipt(store, ctx, price, receipt, signature);
    // A refused receipt is kept for the operators (a player who says a purchase went missing), so the
    // refusal is answered, not thrown: nothing else of the request has changed.
    if (j.result != kOk) {
        ctx.players.recordChargeRefusal(
            {j.receiptHash, me.id, price, j.result, storeId(store), j.orderId, j.reason}, ctx.now);
        ctx.withDocument = false;
        return j.result;
    }
    const ShopPack& pack = *j.pack;
    const std::int64_t coin = me.gainCoin(pack.coin, "store", ctx.config.maxCoin);
    addCounter(me.abpotion, pack.abpotion);
    addCounter(me.hearts, pack.life);
    ctx.players.recordReceipt(
        {j.receiptHash, me.id, price, storeId(store), j.orderId, j.productId, coin, pack.abpotion, pack.life},
        ctx.now);
    writeChargeMembers(out, me);
    return kOk;
}

bool isStoreCharge(int (*rule)(RequestContext&, JsonWriter&))
{
    for (auto charge :
         {ruleChargeIn<Store::GooglePlay>, ruleChargeIn<Store::AppStore>, ruleChargeIn<Store::TestStore>,
          ruleChargeIn<Store::Naver>, ruleChargeIn<Store::TStore>, ruleChargeIn<Store::LgUplus>})
        if (rule == charge)
            return true;
    return false;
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
