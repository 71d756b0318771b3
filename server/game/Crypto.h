#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace anvilserver {

std::string sha256Hex(std::string_view data);
// Whether `signatureBase64` is a valid Ed25519 signature of `data` under the public key in
// `publicKeyPem` (X.509 SubjectPublicKeyInfo PEM): how store receipts are signed. False for a key
// or signature that does not parse.
bool verifyEd25519(std::string_view publicKeyPem, std::string_view data, std::string_view signatureBase64);
// Whether `pem` holds an Ed25519 public key.
bool isEd25519PublicKey(std::string_view pem);
// Whether `signature` is an RSASSA-PKCS1-v1_5 signature with SHA-1 of `data` under the RSA public key
// `publicKeyDer` (X.509 SubjectPublicKeyInfo, DER): how Google Play signs a purchase with the app's licence
// key. False for a key or signature that does not parse.
bool verifyRsaSha1(std::string_view publicKeyDer, std::string_view data, std::string_view signature);
// Whether `der` holds an RSA public key (SubjectPublicKeyInfo).
bool isRsaPublicKey(std::string_view der);

// The bytes of base64 text: the standard alphabet with its padding, or (Url) the URL alphabet without
// padding, as JSON Web Signatures use it. nullopt for anything else.
std::optional<std::string> fromBase64(std::string_view text);
std::optional<std::string> fromBase64Url(std::string_view text);
std::string toBase64(std::string_view bytes);
// Comparison whose time does not depend on where the texts differ.
bool equalConstantTime(std::string_view a, std::string_view b);
// 32 hex digits from the operating system's random source.
std::string randomToken();

} // namespace anvilserver
