#pragma once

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
// Comparison whose time does not depend on where the texts differ.
bool equalConstantTime(std::string_view a, std::string_view b);
// 32 hex digits from the operating system's random source.
std::string randomToken();

} // namespace anvilserver
