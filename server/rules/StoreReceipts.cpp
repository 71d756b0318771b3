#include "StoreReceipts.h"

#include "AppStoreJws.h"
#include "Crypto.h"
#include "ServerConfig.h"

#include <rapidjson/document.h>

#include <algorithm>

namespace anvilserver {
namespace {

// Google Play's purchase JSON names its state with the billing library's own numbers: 0 a completed
// purchase, 4 one still waiting for its payment (cash, a slow card), which must not credit anything yet.
constexpr int kPlayPurchased = 0;
constexpr int kPlayPending = 4;

std::string textOf(const rapidjson::Value& object, const char* name)
{
    auto found = object.FindMember(name);
    if (found == object.MemberEnd() || !found->value.IsString())
        return {};
    return {found->value.GetString(), found->value.GetStringLength()};
}

// A whole number member, `fallback` when absent; nullopt when present but not a whole number.
std::optional<std::int64_t> numberOf(const rapidjson::Value& object, const char* name, std::int64_t fallback)
{
    auto found = object.FindMember(name);
    if (found == object.MemberEnd())
        return fallback;
    if (!found->value.IsInt64())
        return std::nullopt;
    return found->value.GetInt64();
}

bool parseObject(rapidjson::Document& doc, std::string_view text)
{
    doc.Parse(text.data(), text.size());
    return !doc.HasParseError() && doc.IsObject();
}

// One product per purchase: "productId", or a "productIds" list of one.
std::string playProduct(const rapidjson::Document& purchase)
{
    if (purchase.HasMember("productId"))
        return textOf(purchase, "productId");
    auto list = purchase.FindMember("productIds");
    if (list == purchase.MemberEnd() || !list->value.IsArray() || list->value.Size() != 1 ||
        !list->value[0].IsString())
        return {};
    return list->value[0].GetString();
}

ReceiptCheck checkGooglePlay(const StoreSettings& settings, const std::string& json,
                             const std::string& signature)
{
    if (settings.googlePlayApps.empty())
        return {"this server takes no Google Play purchases", {}, {}, {}};
    rapidjson::Document purchase;
    if (!parseObject(purchase, json))
        return {"not a Google Play purchase", {}, {}, {}};
    const std::string package = textOf(purchase, "packageName");
    auto app = std::find_if(settings.googlePlayApps.begin(), settings.googlePlayApps.end(),
                            [&](const GooglePlayApp& a) { return a.packageName == package; });
    if (app == settings.googlePlayApps.end())
        return {"the purchase is another app's (" + package.substr(0, 64) + ")", {}, {}, {}};
    const auto signatureBytes = fromBase64(signature);
    if (!signatureBytes)
        return {"the signature is not base64", {}, {}, {}};
    if (!verifyRsaSha1(app->licenceKeyDer, json, *signatureBytes))
        return {"the signature does not verify under the app's licence key", {}, {}, {}};
    ReceiptCheck check{{}, {}, textOf(purchase, "orderId"), playProduct(purchase)};
    const auto state = numberOf(purchase, "purchaseState", -1);
    const auto quantity = numberOf(purchase, "quantity", 1);
    const std::string token = textOf(purchase, "purchaseToken");
    if (state == kPlayPending)
        check.refusal = "the purchase is pending: its payment has not arrived";
    else if (state != kPlayPurchased)
        check.refusal = "the purchase is not completed";
    else if (quantity != 1)
        check.refusal = "the purchase's quantity is not 1";
    else if (token.empty() || check.productId.empty())
        check.refusal = "the purchase names no token or product";
    else
        check.key = googlePlayKey(token);
    return check;
}

ReceiptCheck checkAppStore(const StoreSettings& settings, const std::string& jws, std::int64_t now)
{
    const AppStoreTransaction transaction = readAppStoreTransaction(settings, jws, now);
    ReceiptCheck check{transaction.refusal, {}, transaction.transactionId, transaction.productId};
    if (!check.refusal.empty())
        return check;
    if (transaction.revoked)
        check.refusal = "the transaction was refunded or revoked";
    else if (transaction.quantity != 1)
        check.refusal = "the transaction's quantity is not 1";
    else
        check.key = appStoreKey(transaction.originalTransactionId);
    return check;
}

ReceiptCheck checkTestStore(const StoreSettings& settings, const std::string& receipt,
                            const std::string& signature)
{
    if (settings.testStorePublicKey.empty())
        return {"this server takes no test store purchases", {}, {}, {}};
    if (!verifyEd25519(settings.testStorePublicKey, receipt, signature))
        return {"the signature does not verify under the test store's key", {}, {}, {}};
    rapidjson::Document doc;
    if (!parseObject(doc, receipt))
        return {"not a test store receipt", {}, {}, {}};
    ReceiptCheck check{{}, receipt, textOf(doc, "orderId"), textOf(doc, "productId")};
    if (check.productId.empty())
        check.refusal = "the receipt names no product";
    return check;
}

} // namespace

const char* storeId(Store store)
{
    switch (store) {
    case Store::GooglePlay:
        return "google-play";
    case Store::AppStore:
        return "app-store";
    case Store::TestStore:
        return "test";
    case Store::Naver:
        return "naver";
    case Store::TStore:
        return "tstore";
    case Store::LgUplus:
        break;
    }
    return "lguplus";
}

ReceiptCheck checkReceipt(Store store, const StoreSettings& settings, const std::string& receipt,
                          const std::string& signature, std::int64_t now)
{
    switch (store) {
    case Store::GooglePlay:
        return checkGooglePlay(settings, receipt, signature);
    case Store::AppStore:
        return checkAppStore(settings, receipt, now);
    case Store::TestStore:
        return checkTestStore(settings, receipt, signature);
    case Store::Naver:
    case Store::TStore:
    case Store::LgUplus:
        break;
    }
    return {"this server cannot verify this store's receipts", {}, {}, {}};
}

std::string purchaseHash(const std::string& key)
{
    return sha256Hex(key);
}

std::string googlePlayKey(std::string_view purchaseToken)
{
    return "google-play:" + std::string(purchaseToken);
}

std::string appStoreKey(std::string_view originalTransactionId)
{
    return "app-store:" + std::string(originalTransactionId);
}

AppStoreTransaction readAppStoreTransaction(const StoreSettings& settings, std::string_view jws,
                                            std::int64_t now)
{
    AppStoreTransaction transaction;
    if (settings.appStoreBundleId.empty()) {
        transaction.refusal = "this server takes no App Store purchases";
        return transaction;
    }
    JwsCheck signedText = verifyAppStoreJws(jws, settings.appStoreRootDer, now);
    rapidjson::Document payload;
    if (signedText.refusal) {
        transaction.refusal = signedText.refusal;
        return transaction;
    }
    if (!parseObject(payload, signedText.payload)) {
        transaction.refusal = "the signed transaction is not a JSON object";
        return transaction;
    }
    transaction.originalTransactionId = textOf(payload, "originalTransactionId");
    transaction.transactionId = textOf(payload, "transactionId");
    transaction.productId = textOf(payload, "productId");
    transaction.revoked = payload.HasMember("revocationDate");
    const auto quantity = numberOf(payload, "quantity", 1);
    transaction.quantity = quantity ? static_cast<int>(std::clamp<std::int64_t>(*quantity, -1, 1000)) : -1;
    const std::string bundle = textOf(payload, "bundleId");
    const std::string environment = textOf(payload, "environment");
    const auto& accepted = settings.appStoreEnvironments;
    if (bundle != settings.appStoreBundleId)
        transaction.refusal = "the transaction is another app's (" + bundle.substr(0, 64) + ")";
    else if (std::find(accepted.begin(), accepted.end(), environment) == accepted.end())
        transaction.refusal =
            "the transaction's environment (" + environment.substr(0, 32) + ") is not taken here";
    else if (transaction.originalTransactionId.empty() || transaction.productId.empty())
        transaction.refusal = "the transaction names no original transaction or product";
    return transaction;
}

} // namespace anvilserver
