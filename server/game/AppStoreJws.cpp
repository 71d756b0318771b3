#include "AppStoreJws.h"

#include "Crypto.h"

#include <openssl/bn.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <rapidjson/document.h>

#include <memory>
#include <optional>
#include <vector>

namespace anvilserver {
namespace {

// Apple marks the certificates of the App Store's receipts with extensions of its own: without them, any
// certificate its root issued (for other services) could sign a transaction.
constexpr const char* kLeafMarker = "1.2.840.113635.100.6.11.1";
constexpr const char* kIntermediateMarker = "1.2.840.113635.100.6.2.1";
constexpr std::size_t kChainLength = 3;
constexpr std::size_t kEs256SignatureBytes = 64; // R and S, 32 bytes each

template <typename T, void (*Free)(T*)> struct Deleter
{
    void operator()(T* object) const { Free(object); }
};
using Certificate = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Store = std::unique_ptr<X509_STORE, Deleter<X509_STORE, X509_STORE_free>>;
using StoreContext = std::unique_ptr<X509_STORE_CTX, Deleter<X509_STORE_CTX, X509_STORE_CTX_free>>;
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Signature = std::unique_ptr<ECDSA_SIG, Deleter<ECDSA_SIG, ECDSA_SIG_free>>;
using Object = std::unique_ptr<ASN1_OBJECT, Deleter<ASN1_OBJECT, ASN1_OBJECT_free>>;

void freeUntrusted(STACK_OF(X509) * stack)
{
    sk_X509_free(stack); // the certificates themselves are owned elsewhere
}
using Untrusted = std::unique_ptr<STACK_OF(X509), Deleter<STACK_OF(X509), freeUntrusted>>;

Certificate fromDer(std::string_view der)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(der.data());
    Certificate certificate(d2i_X509(nullptr, &bytes, static_cast<long>(der.size())));
    if (certificate && bytes != reinterpret_cast<const unsigned char*>(der.data()) + der.size())
        certificate.reset(); // something follows the certificate
    return certificate;
}

bool carries(X509* certificate, const char* oid)
{
    Object marker(OBJ_txt2obj(oid, 1));
    return marker && X509_get_ext_by_OBJ(certificate, marker.get(), -1) >= 0;
}

// The chain's verdict at `now`: nullptr when the leaf leads up to the root.
const char* verifyChain(const std::vector<Certificate>& chain, X509* root, std::int64_t now)
{
    Store store(X509_STORE_new());
    StoreContext context(X509_STORE_CTX_new());
    Untrusted intermediates(sk_X509_new_null());
    if (!store || !context || !intermediates || X509_STORE_add_cert(store.get(), root) != 1 ||
        sk_X509_push(intermediates.get(), chain[1].get()) <= 0 ||
        X509_STORE_CTX_init(context.get(), store.get(), chain[0].get(), intermediates.get()) != 1)
        return "the certificate chain could not be checked";
    X509_STORE_CTX_set_time(context.get(), 0, static_cast<time_t>(now));
    if (X509_verify_cert(context.get()) == 1)
        return nullptr;
    switch (X509_STORE_CTX_get_error(context.get())) {
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID:
        return "a certificate of the chain is expired or not yet valid";
    default:
        return "the certificate chain does not lead to the App Store's root";
    }
}

// The ES256 signature of `input`: JWS gives R and S side by side, OpenSSL verifies their DER form.
bool verifyEs256(X509* leaf, std::string_view input, const std::string& rawSignature)
{
    Key key(X509_get_pubkey(leaf));
    char group[32] = {};
    if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_EC ||
        EVP_PKEY_get_group_name(key.get(), group, sizeof group, nullptr) != 1 ||
        std::string_view(group) != "prime256v1" || rawSignature.size() != kEs256SignatureBytes)
        return false;
    const auto* bytes = reinterpret_cast<const unsigned char*>(rawSignature.data());
    Signature signature(ECDSA_SIG_new());
    BIGNUM* r = BN_bin2bn(bytes, 32, nullptr);
    BIGNUM* s = BN_bin2bn(bytes + 32, 32, nullptr);
    if (!signature || !r || !s || ECDSA_SIG_set0(signature.get(), r, s) != 1) {
        BN_free(r);
        BN_free(s);
        return false;
    }
    unsigned char* der = nullptr;
    const int length = i2d_ECDSA_SIG(signature.get(), &der);
    if (length <= 0)
        return false;
    EVP_MD_CTX* digest = EVP_MD_CTX_new();
    const bool valid =
        digest && EVP_DigestVerifyInit(digest, nullptr, EVP_sha256(), nullptr, key.get()) == 1 &&
        EVP_DigestVerify(digest, der, static_cast<std::size_t>(length),
                         reinterpret_cast<const unsigned char*>(input.data()), input.size()) == 1;
    EVP_MD_CTX_free(digest);
    OPENSSL_free(der);
    return valid;
}

// The x5c certificates of a JWS header, leaf first; empty when the header is not one of ours.
std::vector<Certificate> headerChain(const rapidjson::Document& header)
{
    std::vector<Certificate> chain;
    if (!header.IsObject() || !header.HasMember("x5c") || !header["x5c"].IsArray())
        return chain;
    for (const auto& entry : header["x5c"].GetArray()) {
        std::optional<std::string> der =
            entry.IsString() ? fromBase64({entry.GetString(), entry.GetStringLength()}) : std::nullopt;
        Certificate certificate = der ? fromDer(*der) : nullptr;
        if (!certificate)
            return {};
        chain.push_back(std::move(certificate));
    }
    return chain;
}

} // namespace

JwsCheck verifyAppStoreJws(std::string_view jws, std::string_view rootDer, std::int64_t now)
{
    Certificate root = fromDer(rootDer);
    if (!root)
        return {"no App Store root certificate is configured", {}};
    const std::size_t first = jws.find('.');
    const std::size_t second = first == std::string_view::npos ? first : jws.find('.', first + 1);
    if (second == std::string_view::npos || jws.find('.', second + 1) != std::string_view::npos)
        return {"not a JSON Web Signature", {}};
    const std::optional<std::string> headerText = fromBase64Url(jws.substr(0, first));
    std::optional<std::string> payload = fromBase64Url(jws.substr(first + 1, second - first - 1));
    const std::optional<std::string> signature = fromBase64Url(jws.substr(second + 1));
    if (!headerText || !payload || !signature)
        return {"not a JSON Web Signature", {}};
    rapidjson::Document header;
    header.Parse(headerText->c_str(), headerText->size());
    if (header.HasParseError() || !header.IsObject() || !header.HasMember("alg") ||
        !header["alg"].IsString() || std::string_view(header["alg"].GetString()) != "ES256")
        return {"not signed with ES256", {}};
    const std::vector<Certificate> chain = headerChain(header);
    if (chain.size() != kChainLength)
        return {"the header holds no chain of three certificates", {}};
    if (X509_cmp(chain.back().get(), root.get()) != 0)
        return {"the certificate chain does not end at the App Store's root", {}};
    if (const char* fault = verifyChain(chain, root.get(), now))
        return {fault, {}};
    if (!carries(chain[0].get(), kLeafMarker) || !carries(chain[1].get(), kIntermediateMarker))
        return {"the certificates are not marked for App Store receipts", {}};
    if (!verifyEs256(chain[0].get(), jws.substr(0, second), *signature))
        return {"the signature does not verify", {}};
    return {nullptr, std::move(*payload)};
}

std::string certificateDer(std::string_view text)
{
    Certificate certificate = fromDer(text);
    if (!certificate) {
        BIO* bio = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
        certificate.reset(bio ? PEM_read_bio_X509(bio, nullptr, nullptr, nullptr) : nullptr);
        BIO_free(bio);
    }
    if (!certificate)
        return {};
    unsigned char* der = nullptr;
    const int length = i2d_X509(certificate.get(), &der);
    std::string bytes = length > 0
                            ? std::string(reinterpret_cast<char*>(der), static_cast<std::size_t>(length))
                            : std::string();
    OPENSSL_free(der);
    return bytes;
}

} // namespace anvilserver
