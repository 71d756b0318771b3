#include "RefundRules.h"

#include "AppStoreJws.h"
#include "ConsoleStore.h"
#include "Crypto.h"
#include "JsonWriter.h"
#include "PlayerStore.h"
#include "ServerConfig.h"

#include <rapidjson/document.h>

#include <algorithm>
#include <stdexcept>

namespace anvilserver {
namespace {

constexpr const char* kBearer = "Bearer ";
// The voided purchase notification's product types and refund types.
constexpr int kOneTimeProduct = 2;
constexpr int kFullRefund = 1, kQuantityRefund = 2;

bool parseObject(rapidjson::Document& doc, std::string_view text)
{
    doc.Parse(text.data(), text.size());
    return !doc.HasParseError() && doc.IsObject();
}

const rapidjson::Value* objectAt(const rapidjson::Value& object, const char* name)
{
    auto found = object.FindMember(name);
    return found != object.MemberEnd() && found->value.IsObject() ? &found->value : nullptr;
}

std::string textAt(const rapidjson::Value& object, const char* name)
{
    auto found = object.FindMember(name);
    return found != object.MemberEnd() && found->value.IsString()
               ? std::string(found->value.GetString(), found->value.GetStringLength())
               : std::string();
}

int intAt(const rapidjson::Value& object, const char* name)
{
    auto found = object.FindMember(name);
    return found != object.MemberEnd() && found->value.IsInt() ? found->value.GetInt() : -1;
}

StoreNotice refused(int status, std::string why)
{
    return {status, std::move(why), std::nullopt};
}

// The player's gold and debt, for the audit trail.
std::string goldText(const Player& player, const RefundOrder& order)
{
    ReplyStream stream(false);
    JsonWriter out(stream);
    out.StartObject();
    writeInt(out, "coin", player.coin);
    writeInt(out, "goldDebt", player.goldDebt);
    writeInt(out, "protectionTickets", player.abpotion);
    writeInt(out, "battleTickets", player.hearts);
    writeText(out, "store", order.store);
    writeText(out, "order", order.orderId);
    out.EndObject();
    return stream.take();
}

} // namespace

StoreNotice readAppStoreNotice(const StoreSettings& settings, std::string_view body, std::int64_t now)
{
    if (settings.appStoreBundleId.empty())
        return refused(401, "this server takes no App Store notices");
    rapidjson::Document wrapper;
    if (!parseObject(wrapper, body) || textAt(wrapper, "signedPayload").empty())
        return refused(400, "not an App Store notice");
    const JwsCheck signedPayload =
        verifyAppStoreJws(textAt(wrapper, "signedPayload"), settings.appStoreRootDer, now);
    if (signedPayload.refusal)
        return refused(401, signedPayload.refusal);
    rapidjson::Document payload;
    if (!parseObject(payload, signedPayload.payload))
        return refused(400, "the signed payload is not a JSON object");
    const std::string type = textAt(payload, "notificationType");
    if (type != "REFUND" && type != "REVOKE")
        return {200, {}, std::nullopt}; // other news of purchases change nothing here
    const rapidjson::Value* data = objectAt(payload, "data");
    if (!data)
        return refused(400, "the refund notice carries no data");
    const AppStoreTransaction transaction =
        readAppStoreTransaction(settings, textAt(*data, "signedTransactionInfo"), now);
    // Signed by the App Store, but not one this server can take (another app's, another environment):
    // sending it again would not change that.
    if (!transaction.refusal.empty())
        return refused(200, "a refund set aside: " + transaction.refusal);
    return {200,
            {},
            RefundOrder{appStoreKey(transaction.originalTransactionId), storeId(Store::AppStore),
                        transaction.transactionId, "App Store notice"}};
}

StoreNotice readGooglePlayNotice(const StoreSettings& settings, std::string_view body,
                                 std::string_view authorization)
{
    const std::string& token = settings.googlePlayPushToken;
    if (token.empty())
        return refused(401, "this server takes no Google Play notices");
    if (!authorization.starts_with(kBearer) || !equalConstantTime(authorization.substr(7), token))
        return refused(401, "the push does not carry the configured bearer token");
    rapidjson::Document push;
    const rapidjson::Value* message = parseObject(push, body) ? objectAt(push, "message") : nullptr;
    const std::optional<std::string> data = message ? fromBase64(textAt(*message, "data")) : std::nullopt;
    rapidjson::Document notification;
    if (!data || !parseObject(notification, *data))
        return refused(400, "not a Google Play notice");
    const std::string package = textAt(notification, "packageName");
    const auto& apps = settings.googlePlayApps;
    if (std::none_of(apps.begin(), apps.end(),
                     [&](const GooglePlayApp& app) { return app.packageName == package; }))
        return refused(200, "a notice of another app set aside (" + package.substr(0, 64) + ")");
    const rapidjson::Value* voided = objectAt(notification, "voidedPurchaseNotification");
    if (!voided)
        return {200, {}, std::nullopt}; // purchases, subscriptions, tests: nothing to take back
    const std::string purchaseToken = textAt(*voided, "purchaseToken");
    const int refundType = intAt(*voided, "refundType");
    if (intAt(*voided, "productType") != kOneTimeProduct)
        return refused(200, "a voided subscription set aside: the game sells none");
    if (purchaseToken.empty() || (refundType != kFullRefund && refundType != kQuantityRefund))
        return refused(400, "the voided purchase names no token or refund type");
    // Every pack is bought one at a time, so a refund of part of the quantity is a refund of the pack.
    return {200,
            {},
            RefundOrder{googlePlayKey(purchaseToken), storeId(Store::GooglePlay), textAt(*voided, "orderId"),
                        "Google Play notice"}};
}

std::vector<RefundOrder> readVoidedPurchases(std::string_view json, const std::string& source)
{
    rapidjson::Document doc;
    doc.Parse(json.data(), json.size());
    const rapidjson::Value* list = doc.HasParseError() ? nullptr
                                   : doc.IsArray()     ? &doc
                                   : doc.IsObject() && doc.HasMember("voidedPurchases")
                                       ? &doc["voidedPurchases"]
                                       : nullptr;
    if (!list || !list->IsArray())
        throw std::runtime_error(
            "not a voided purchases list (an object with \"voidedPurchases\", or its array)");
    std::vector<RefundOrder> orders;
    for (const auto& entry : list->GetArray()) {
        const std::string token = entry.IsObject() ? textAt(entry, "purchaseToken") : std::string();
        if (token.empty())
            throw std::runtime_error("voided purchase " + std::to_string(orders.size() + 1) +
                                     " has no purchaseToken");
        orders.push_back(
            {googlePlayKey(token), storeId(Store::GooglePlay), textAt(entry, "orderId"), source});
    }
    return orders;
}

RefundOutcome applyRefund(PlayerStore& players, ConsoleStore& console, const RefundOrder& order,
                          std::int64_t now)
{
    const std::string hash = purchaseHash(order.key);
    const std::optional<CreditedReceipt> receipt = players.creditedReceipt(hash);
    if (!receipt) {
        const bool first =
            players.recordRefund({hash, order.store, order.orderId, std::nullopt, 0, 0, order.source}, now);
        return first ? RefundOutcome::UnknownPurchase : RefundOutcome::Repeated;
    }
    // The player is read (and, where writers run side by side, locked) before the refund is recorded: two
    // notices of one purchase at once take their turns, and the second finds the first's refund.
    std::optional<Player> player = players.byId(receipt->playerId);
    if (!player)
        throw std::runtime_error("a credited receipt's player is gone");
    const Player loaded = *player;
    const std::int64_t taken = std::min(player->coin, receipt->coin);
    if (!players.recordRefund(
            {hash, receipt->store, receipt->orderId, player->id, taken, receipt->coin - taken, order.source},
            now))
        return RefundOutcome::Repeated;
    player->takeBackCoin(receipt->coin, "refund");
    addCounter(player->abpotion, -static_cast<std::int64_t>(receipt->abpotion));
    addCounter(player->hearts, -static_cast<std::int64_t>(receipt->hearts));
    players.save(*player, &loaded, now);
    const RefundOrder named{order.key, receipt->store, receipt->orderId, order.source};
    console.appendAudit(
        {0, now, order.source, "refund", player->id, goldText(loaded, named), goldText(*player, named)});
    return RefundOutcome::Applied;
}

} // namespace anvilserver
