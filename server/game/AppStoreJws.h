#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace anvilserver {

// The App Store signs its transactions and its server notices as JSON Web Signatures in compact form:
// ES256 under the key of the first certificate of the header's x5c chain. The chain is three certificates:
// a leaf marked for signing App Store receipts, an intermediate marked as their authority, and the root
// that this server trusts (Apple's, or a root of one's own for testing), valid at `now`.
struct JwsCheck
{
    const char* refusal = nullptr; // why the text proves nothing; nullptr when it verifies
    std::string payload;           // the signed JSON text
};

JwsCheck verifyAppStoreJws(std::string_view jws, std::string_view rootDer, std::int64_t now);

// The DER bytes of the certificate in `text`, PEM or DER; empty when it holds none.
std::string certificateDer(std::string_view text);

} // namespace anvilserver
