#pragma once

#include "ServerConfig.h"
#include "StoreKeys.h"

#include <string>

namespace anvilserver::test {

// The tests' own stores: keys and certificates the build made in the build folder (tools/storekeys,
// ANVIL_STORE_FIXTURES), with the forgeries a cheat or a broken chain would offer beside them.
namespace stores {

inline std::string path(const char* name)
{
    return std::string(ANVIL_STORE_FIXTURES) + "/" + name;
}

inline std::string text(const char* name)
{
    return storekeys::readFile(path(name));
}

// The game server's stores file for them (Google Play, the App Store's Sandbox, the test store).
inline std::string file()
{
    return path(storekeys::kStores);
}

inline void configure(ServerConfig& config)
{
    loadStoreSettings(config, file());
}

// A purchase as Google Play's billing library hands it to the app; `extra` members go at its end.
inline std::string playPurchase(const std::string& token, const std::string& product, int state = 0,
                                const std::string& package = storekeys::kPackageName,
                                const std::string& extra = "")
{
    return R"({"orderId":"GPA.1234-5678-9012-)" + token.substr(0, 5) + R"(","packageName":")" + package +
           R"(","productId":")" + product + R"(","purchaseTime":1767139200000,"purchaseState":)" +
           std::to_string(state) + R"(,"purchaseToken":")" + token +
           R"(","quantity":1,"acknowledged":false)" + extra + "}";
}

inline std::string playSign(const std::string& json, const char* key = storekeys::kPlayKey)
{
    return storekeys::signRsaSha1Base64(text(key), json);
}

// A StoreKit 2 transaction of a consumable; `extra` members go at its end.
inline std::string appleTransaction(const std::string& original, const std::string& product,
                                    const std::string& extra = "",
                                    const std::string& bundle = storekeys::kBundleId,
                                    const std::string& environment = storekeys::kEnvironment,
                                    const std::string& transaction = "")
{
    return R"({"transactionId":")" + (transaction.empty() ? original : transaction) +
           R"(","originalTransactionId":")" + original + R"(","bundleId":")" + bundle + R"(","productId":")" +
           product + R"(","purchaseDate":1767139200000,"quantity":1,"type":"Consumable","environment":")" +
           environment + R"(","price":3000000,"currency":"KRW")" + extra + "}";
}

// `payload` signed with the leaf key, the header's chain being `leaf`, `intermediate`, `root`.
inline std::string appleSign(const std::string& payload, const char* leaf = storekeys::kLeaf,
                             const char* intermediate = storekeys::kIntermediate,
                             const char* root = storekeys::kRoot)
{
    return storekeys::signJwsEs256(text(storekeys::kLeafKey), {text(leaf), text(intermediate), text(root)},
                                   payload);
}

inline std::string testSign(const std::string& receipt)
{
    return storekeys::signEd25519Base64(text(storekeys::kTestKey), receipt);
}

} // namespace stores
} // namespace anvilserver::test
