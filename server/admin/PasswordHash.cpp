#include "PasswordHash.h"

#include "Crypto.h"

#include <openssl/core_names.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace anvilserver {
namespace {

constexpr std::uint64_t kCost = 1u << 15;
constexpr std::uint32_t kBlockSize = 8;
constexpr std::uint32_t kParallel = 1;
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kHashBytes = 32;
constexpr std::uint64_t kMaxCost = 1u << 20; // what a stored hash may ask of us

std::string hex(const std::vector<unsigned char>& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char b : bytes)
        text += digits[b >> 4], text += digits[b & 15];
    return text;
}

bool unhex(std::string_view text, std::vector<unsigned char>& bytes)
{
    if (text.size() % 2 != 0 || text.empty())
        return false;
    auto value = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    };
    bytes.clear();
    for (std::size_t i = 0; i < text.size(); i += 2) {
        int high = value(text[i]), low = value(text[i + 1]);
        if (high < 0 || low < 0)
            return false;
        bytes.push_back(static_cast<unsigned char>(high * 16 + low));
    }
    return true;
}

// Returns false when OpenSSL refuses (out of memory, parameters it cannot use).
bool scrypt(std::string_view password, const std::vector<unsigned char>& salt, std::uint64_t n,
            std::uint32_t r, std::uint32_t p, std::vector<unsigned char>& out)
{
    EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "SCRYPT", nullptr);
    if (!kdf)
        return false;
    EVP_KDF_CTX* ctx = EVP_KDF_CTX_new(kdf);
    EVP_KDF_free(kdf);
    if (!ctx)
        return false;
    std::uint64_t maxMemory = 128 * n * r * 2 + (1u << 20);
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_PASSWORD, const_cast<char*>(password.data()),
                                          password.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<unsigned char*>(salt.data()),
                                          salt.size()),
        OSSL_PARAM_construct_uint64(OSSL_KDF_PARAM_SCRYPT_N, &n),
        OSSL_PARAM_construct_uint32(OSSL_KDF_PARAM_SCRYPT_R, &r),
        OSSL_PARAM_construct_uint32(OSSL_KDF_PARAM_SCRYPT_P, &p),
        OSSL_PARAM_construct_uint64(OSSL_KDF_PARAM_SCRYPT_MAXMEM, &maxMemory),
        OSSL_PARAM_construct_end(),
    };
    out.assign(kHashBytes, 0);
    const bool derived = EVP_KDF_derive(ctx, out.data(), out.size(), params) == 1;
    EVP_KDF_CTX_free(ctx);
    return derived;
}

} // namespace

std::string hashPassword(std::string_view password)
{
    std::vector<unsigned char> salt(kSaltBytes), hash;
    if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1 ||
        !scrypt(password, salt, kCost, kBlockSize, kParallel, hash))
        throw std::runtime_error("the password could not be hashed");
    return "scrypt$" + std::to_string(kCost) + "$" + std::to_string(kBlockSize) + "$" +
           std::to_string(kParallel) + "$" + hex(salt) + "$" + hex(hash);
}

bool passwordMatches(std::string_view password, std::string_view encoded)
{
    std::vector<std::string_view> parts;
    for (std::size_t at = 0;;) {
        std::size_t end = encoded.find('$', at);
        parts.push_back(encoded.substr(at, end - at));
        if (end == std::string_view::npos)
            break;
        at = end + 1;
    }
    if (parts.size() != 6 || parts[0] != "scrypt")
        return false;
    std::uint64_t n = 0, r = 0, p = 0;
    try {
        n = std::stoull(std::string(parts[1]));
        r = std::stoull(std::string(parts[2]));
        p = std::stoull(std::string(parts[3]));
    } catch (const std::exception&) {
        return false;
    }
    std::vector<unsigned char> salt, stored, computed;
    if (n < 2 || n > kMaxCost || r < 1 || r > 32 || p < 1 || p > 4 || !unhex(parts[4], salt) ||
        !unhex(parts[5], stored) || stored.size() != kHashBytes)
        return false;
    if (!scrypt(password, salt, n, static_cast<std::uint32_t>(r), static_cast<std::uint32_t>(p), computed))
        return false;
    return equalConstantTime(
        std::string_view(reinterpret_cast<const char*>(computed.data()), computed.size()),
        std::string_view(reinterpret_cast<const char*>(stored.data()), stored.size()));
}

} // namespace anvilserver
