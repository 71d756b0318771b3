#include "Crypto.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include <memory>
#include <optional>
#include <stdexcept>

namespace anvilserver {
namespace {

std::string toHex(const unsigned char* bytes, std::size_t length)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(length * 2);
    for (std::size_t i = 0; i < length; ++i) {
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 15]);
    }
    return out;
}

struct KeyFree
{
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;

Key readEd25519PublicKey(std::string_view pem)
{
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    if (!bio)
        return nullptr;
    Key key(PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr));
    BIO_free(bio);
    if (key && EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519)
        key.reset();
    return key;
}

Key readRsaPublicKey(std::string_view der)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(der.data());
    Key key(d2i_PUBKEY(nullptr, &bytes, static_cast<long>(der.size())));
    // The whole text must be the key: nothing may follow it.
    if (key && (EVP_PKEY_id(key.get()) != EVP_PKEY_RSA ||
                bytes != reinterpret_cast<const unsigned char*>(der.data()) + der.size()))
        key.reset();
    return key;
}

bool verifyDigest(EVP_PKEY* key, const EVP_MD* digest, std::string_view data, std::string_view signature)
{
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    if (!context)
        return false;
    bool valid =
        EVP_DigestVerifyInit(context, nullptr, digest, nullptr, key) == 1 &&
        EVP_DigestVerify(context, reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                         reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
    EVP_MD_CTX_free(context);
    return valid;
}

} // namespace

bool isEd25519PublicKey(std::string_view pem)
{
    return readEd25519PublicKey(pem) != nullptr;
}

bool verifyEd25519(std::string_view publicKeyPem, std::string_view data, std::string_view signatureBase64)
{
    Key key = readEd25519PublicKey(publicKeyPem);
    std::optional<std::string> signature = fromBase64(signatureBase64);
    // Ed25519 hashes inside the signature scheme: no digest is named.
    return key && signature && verifyDigest(key.get(), nullptr, data, *signature);
}

bool isRsaPublicKey(std::string_view der)
{
    return readRsaPublicKey(der) != nullptr;
}

bool verifyRsaSha1(std::string_view publicKeyDer, std::string_view data, std::string_view signature)
{
    Key key = readRsaPublicKey(publicKeyDer);
    // PKCS#1 v1.5 is the RSA verifier's default padding.
    return key && verifyDigest(key.get(), EVP_sha1(), data, signature);
}

std::optional<std::string> fromBase64(std::string_view text)
{
    // Letters of the alphabet, then at most two of padding: EVP_DecodeBlock alone would let spaces and a
    // padding sign inside the text through.
    const std::size_t letters = text.find_last_not_of('=') + 1;
    if (text.empty() || text.size() % 4 != 0 || text.size() - letters > 2 ||
        text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/") < letters)
        return std::nullopt;
    std::string out(text.size() / 4 * 3, '\0');
    const int length =
        EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (length < 0)
        return std::nullopt;
    // EVP_DecodeBlock counts the padding as zero bytes.
    std::size_t padding = text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0;
    out.resize(static_cast<std::size_t>(length) - padding);
    return out;
}

std::optional<std::string> fromBase64Url(std::string_view text)
{
    // The URL alphabet's two letters become the standard ones, and the padding is put back; padding sent
    // along is not part of this form.
    if (text.empty() || text.find_first_of("+/=") != std::string_view::npos || text.size() % 4 == 1)
        return std::nullopt;
    std::string standard(text);
    for (char& c : standard)
        c = c == '-' ? '+' : c == '_' ? '/' : c;
    standard.append((4 - standard.size() % 4) % 4, '=');
    return fromBase64(standard);
}

std::string toBase64(std::string_view bytes)
{
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(length));
    return out;
}

std::string sha256Hex(std::string_view data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("sha256 failed");
    return toHex(digest, length);
}

bool equalConstantTime(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

std::string randomToken()
{
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        throw std::runtime_error("no random bytes");
    return toHex(bytes, sizeof bytes);
}

} // namespace anvilserver
