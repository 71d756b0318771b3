#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The keys and certificates of stores of our own: the desktop host's stand-in for the phone's stores and
// the tests' stores. Google Play signs purchases with an app's RSA licence key; the App Store signs with
// an EC P-256 leaf under an intermediate under a root, each marked as Apple marks them; the test store signs
// with Ed25519. All of it is made in the build folder, never committed.
namespace storekeys {

// What a folder made by makeStoreFolder() holds (file names inside it).
inline constexpr const char* kPlayKey = "play-licence-key.pem"; // RSA private key, PKCS#8 PEM
inline constexpr const char* kRoot = "app-store-root.pem";
inline constexpr const char* kIntermediate = "app-store-intermediate.pem";
inline constexpr const char* kLeaf = "app-store-leaf.pem";
inline constexpr const char* kLeafKey = "app-store-leaf-key.pem"; // EC private key, PKCS#8 PEM
inline constexpr const char* kTestKey = "test-store-key.pem";     // Ed25519 private key, PKCS#8 PEM
inline constexpr const char* kTestPublicKey = "test-store-public.pem";
inline constexpr const char* kPushToken = "play-push-token"; // the bearer token of Google Play's notices
inline constexpr const char* kStores = "stores.json";        // the game server's stores file (--stores)

// The apps the stores file names (the desktop build's identities).
inline constexpr const char* kPackageName = "com.quorvane.Anvilcrest";
inline constexpr const char* kPaidPackageName = "com.quorvane.Anvilcrest.paid";
inline constexpr const char* kBundleId = "com.quorvane.Anvilcrest";
inline constexpr const char* kEnvironment = "Sandbox";

// Further files of the tests' folder: what a forger or a broken chain would offer.
inline constexpr const char* kOtherPlayKey = "other-play-licence-key.pem";
inline constexpr const char* kOtherRoot = "other-root.pem"; // a chain like the App Store's under another root
inline constexpr const char* kOtherIntermediate = "other-intermediate.pem";
inline constexpr const char* kOtherLeaf = "other-leaf.pem"; // signed with kLeafKey's key
inline constexpr const char* kExpiredLeaf = "expired-leaf.pem";
inline constexpr const char* kSelfSignedLeaf = "self-signed-leaf.pem";
inline constexpr const char* kUnmarkedLeaf = "unmarked-leaf.pem"; // without Apple's receipt-signing mark

// Makes what is missing of the folder (what exists is kept, so that receipts a profile still holds stay
// valid from build to build); `forTests` adds the files above. Throws std::runtime_error.
void makeStoreFolder(const std::string& folder, bool forTests);

std::string readFile(const std::string& path);

// Signatures as each store makes them, with a private key in PKCS#8 PEM.
std::string signRsaSha1Base64(const std::string& privateKeyPem, const std::string& data);
std::string signEd25519Base64(const std::string& privateKeyPem, const std::string& data);
// A compact JWS of `payload`, ES256, whose header's x5c holds `chainPems` (leaf first).
std::string signJwsEs256(const std::string& privateKeyPem, const std::vector<std::string>& chainPems,
                         const std::string& payload);
std::string base64Url(const std::string& bytes);

} // namespace storekeys
