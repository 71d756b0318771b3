#pragma once

// Store receipts: which stores the game's builds buy through, how each store's receipt is checked,
// and the keys the receipts and refunds tables hold a purchase by.

#include <cstdint>
#include <string>
#include <string_view>

namespace anvilserver {

struct StoreSettings;

// The stores whose charge endpoints the game's builds call (one per client target).
enum class Store
{
    GooglePlay, // the purchase JSON of Google Play's billing library, signed with the app's licence key
    AppStore,   // a StoreKit 2 signed transaction (JWS)
    TestStore,  // the test build's receipts: a JSON text signed with Ed25519
    Naver,      // stores whose receipts this server cannot verify: every one is refused
    TStore,
    LgUplus,
};

// The store's name in the tables and on the console ("google-play", "app-store", …).
const char* storeId(Store store);

// What a receipt proves once its store's signature and contents are checked.
struct ReceiptCheck
{
    std::string refusal; // why it proves no purchase; empty when it does
    // The purchase's once-only key: the purchase token (Google Play) or the original transaction id (App
    // Store), named with its store; the test store's receipt text itself.
    std::string key;
    std::string orderId, productId;
};

ReceiptCheck checkReceipt(Store store, const StoreSettings& settings, const std::string& receipt,
                          const std::string& signature, std::int64_t now);

// What the receipts and refunds tables key a purchase by.
std::string purchaseHash(const std::string& key);
// The key of a Google Play purchase token or an App Store original transaction id.
std::string googlePlayKey(std::string_view purchaseToken);
std::string appStoreKey(std::string_view originalTransactionId);

// A StoreKit 2 transaction whose signature verified, and what this server checks of it; a refund notice
// carries one too.
struct AppStoreTransaction
{
    std::string refusal; // empty when it is one of this app's, in an accepted environment
    std::string originalTransactionId, transactionId, productId;
    bool revoked = false; // refunded or revoked (revocationDate is set)
    int quantity = 1;
};
AppStoreTransaction readAppStoreTransaction(const StoreSettings& settings, std::string_view jws,
                                            std::int64_t now);

} // namespace anvilserver
