#include "StoreKeys.h"

#include <openssl/bn.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

namespace storekeys {
namespace {

namespace fs = std::filesystem;

template <typename T, void (*Free)(T*)> struct Deleter
{
    void operator()(T* object) const { Free(object); }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Certificate = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;

// Apple's marks on the App Store's receipt-signing leaf and on its intermediate authority.
constexpr const char* kLeafMarker = "1.2.840.113635.100.6.11.1";
constexpr const char* kIntermediateMarker = "1.2.840.113635.100.6.2.1";

void check(bool ok, const char* what)
{
    if (!ok)
        throw std::runtime_error(std::string("OpenSSL could not ") + what);
}

std::string bioText(BIO* bio)
{
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<std::size_t>(length));
}

// Written beside the target and moved over it, so that a half-written file never exists.
void writeFile(const fs::path& path, const std::string& text, bool secret)
{
    const fs::path temporary = path.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out)
            throw std::runtime_error("cannot write " + temporary.string());
        out << text;
    }
    ::chmod(temporary.c_str(), secret ? 0600 : 0644);
    fs::rename(temporary, path);
}

Key newKey(const char* type)
{
    Key key(std::string_view(type) == "RSA"  ? EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", std::size_t{2048})
            : std::string_view(type) == "EC" ? EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256")
                                             : EVP_PKEY_Q_keygen(nullptr, nullptr, type));
    check(key != nullptr, "make a key");
    return key;
}

std::string privatePem(EVP_PKEY* key)
{
    Bio bio(BIO_new(BIO_s_mem()));
    check(bio && PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
          "write a private key");
    return bioText(bio.get());
}

Key readPrivateKey(const std::string& pem)
{
    Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    Key key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    check(key != nullptr, "read a private key");
    return key;
}

Certificate readCertificate(const std::string& pem)
{
    Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    Certificate certificate(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    check(certificate != nullptr, "read a certificate");
    return certificate;
}

std::string certificatePem(X509* certificate)
{
    Bio bio(BIO_new(BIO_s_mem()));
    check(bio && PEM_write_bio_X509(bio.get(), certificate) == 1, "write a certificate");
    return bioText(bio.get());
}

std::string base64(const unsigned char* bytes, std::size_t length)
{
    std::string out(4 * ((length + 2) / 3) + 1, '\0');
    out.resize(static_cast<std::size_t>(
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes, static_cast<int>(length))));
    return out;
}

void addExtension(X509* certificate, X509V3_CTX& context, int nid, const char* value)
{
    X509_EXTENSION* extension = X509V3_EXT_nconf_nid(nullptr, &context, nid, value);
    check(extension && X509_add_ext(certificate, extension, -1) == 1, "add an extension");
    X509_EXTENSION_free(extension);
}

// A mark of Apple's: an extension of its own number whose value is an ASN.1 NULL, not critical.
void addMarker(X509* certificate, const char* oid)
{
    static const unsigned char kNull[] = {0x05, 0x00};
    ASN1_OBJECT* object = OBJ_txt2obj(oid, 1);
    ASN1_OCTET_STRING* value = ASN1_OCTET_STRING_new();
    check(object && value && ASN1_OCTET_STRING_set(value, kNull, sizeof kNull) == 1, "make a mark");
    X509_EXTENSION* extension = X509_EXTENSION_create_by_OBJ(nullptr, object, 0, value);
    check(extension && X509_add_ext(certificate, extension, -1) == 1, "add a mark");
    X509_EXTENSION_free(extension);
    ASN1_OCTET_STRING_free(value);
    ASN1_OBJECT_free(object);
}

struct Validity
{
    long fromDays, toDays; // relative to now
};
constexpr Validity kCurrent{-1, 20 * 365};
constexpr Validity kExpired{-2 * 365, -365};

// A certificate for `key` named `name`, issued by `issuer` (null: by itself) with `issuerKey`.
Certificate makeCertificate(const char* name, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey,
                            bool authority, const char* marker, Validity validity)
{
    Certificate certificate(X509_new());
    check(certificate != nullptr, "make a certificate");
    X509* c = certificate.get();
    unsigned char serial[16];
    check(RAND_bytes(serial, sizeof serial) == 1, "draw a serial number");
    serial[0] &= 0x7f; // positive
    BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
    check(number && BN_to_ASN1_INTEGER(number, X509_get_serialNumber(c)) != nullptr, "set a serial number");
    BN_free(number);
    X509_NAME* subject = X509_get_subject_name(c);
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(name), -1,
                               -1, 0);
    X509_NAME_add_entry_by_txt(subject, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Anvilcrest desktop store"), -1, -1, 0);
    check(X509_set_version(c, 2) == 1 && X509_set_pubkey(c, key) == 1 &&
              X509_set_issuer_name(c, issuer ? X509_get_subject_name(issuer) : subject) == 1 &&
              X509_time_adj_ex(X509_getm_notBefore(c), static_cast<int>(validity.fromDays), 0, nullptr) &&
              X509_time_adj_ex(X509_getm_notAfter(c), static_cast<int>(validity.toDays), 0, nullptr),
          "fill a certificate");
    X509V3_CTX context;
    X509V3_set_ctx(&context, issuer ? issuer : c, c, nullptr, nullptr, 0);
    addExtension(c, context, NID_basic_constraints, authority ? "critical,CA:TRUE" : "critical,CA:FALSE");
    addExtension(c, context, NID_key_usage,
                 authority ? "critical,keyCertSign,cRLSign" : "critical,digitalSignature");
    addExtension(c, context, NID_subject_key_identifier, "hash");
    if (issuer)
        addExtension(c, context, NID_authority_key_identifier, "keyid:always");
    if (marker)
        addMarker(c, marker);
    check(X509_sign(c, issuerKey, EVP_sha256()) > 0, "sign a certificate");
    return certificate;
}

struct Chain
{
    Key rootKey, intermediateKey;
    Certificate root, intermediate;
};

Chain makeChain(const char* rootName, const char* intermediateName)
{
    Chain chain{newKey("EC"), newKey("EC"), nullptr, nullptr};
    chain.root =
        makeCertificate(rootName, chain.rootKey.get(), nullptr, chain.rootKey.get(), true, nullptr, kCurrent);
    chain.intermediate = makeCertificate(intermediateName, chain.intermediateKey.get(), chain.root.get(),
                                         chain.rootKey.get(), true, kIntermediateMarker, kCurrent);
    return chain;
}

// The game server's stores file for these stores: the two apps of the desktop build share one licence key.
std::string storesFile(const std::string& licenceKey, const std::string& pushToken)
{
    auto app = [&](const char* package) {
        return std::string(R"({"package_name": ")") + package + R"(", "licence_key": ")" + licenceKey + "\"}";
    };
    return std::string("{\n") +       //
           "  \"google_play\": {\n" + //
           "    \"apps\": [\n      " + app(kPackageName) + ",\n      " + app(kPaidPackageName) +
           "\n    ],\n" + "    \"push_token\": \"" + pushToken + "\"\n  },\n" + //
           "  \"app_store\": {\n" +                                             //
           "    \"bundle_id\": \"" + kBundleId + "\",\n" +                      //
           "    \"environments\": [\"" + kEnvironment + "\"],\n" +              //
           "    \"root_certificate\": \"" + kRoot + "\"\n  },\n" +              //
           "  \"test_store\": {\"public_key\": \"" + kTestPublicKey + "\"}\n}\n";
}

// The licence key as Google Play's console shows it: base64 of the public key's DER form.
std::string licenceKeyText(EVP_PKEY* key)
{
    unsigned char* der = nullptr;
    const int length = i2d_PUBKEY(key, &der);
    check(length > 0, "write a public key");
    std::string text = base64(der, static_cast<std::size_t>(length));
    OPENSSL_free(der);
    return text;
}

std::string publicPem(EVP_PKEY* key)
{
    Bio bio(BIO_new(BIO_s_mem()));
    check(bio && PEM_write_bio_PUBKEY(bio.get(), key) == 1, "write a public key");
    return bioText(bio.get());
}

std::string randomHex(std::size_t bytes)
{
    std::string raw(bytes, '\0');
    check(RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(bytes)) == 1,
          "draw random bytes");
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : raw) {
        hex += kDigits[c >> 4];
        hex += kDigits[c & 15];
    }
    return hex;
}

} // namespace

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void makeStoreFolder(const std::string& folderName, bool forTests)
{
    const fs::path folder(folderName);
    fs::create_directories(folder);
    auto has = [&](const char* name) { return fs::exists(folder / name); };
    auto write = [&](const char* name, const std::string& text, bool secret) {
        writeFile(folder / name, text, secret);
    };

    if (!has(kPlayKey) || !has(kStores)) {
        Key play = newKey("RSA");
        const std::string token = randomHex(32);
        write(kPlayKey, privatePem(play.get()), true);
        write(kPushToken, token, true);
        // The stores file names the push token: only its owner may read it.
        write(kStores, storesFile(licenceKeyText(play.get()), token), true);
    }
    if (!has(kTestKey) || !has(kTestPublicKey)) {
        Key test = newKey("ED25519");
        write(kTestKey, privatePem(test.get()), true);
        write(kTestPublicKey, publicPem(test.get()), false);
    }
    const bool testFilesMissing =
        forTests && (!has(kExpiredLeaf) || !has(kSelfSignedLeaf) || !has(kUnmarkedLeaf) || !has(kOtherLeaf));
    if (!has(kRoot) || !has(kIntermediate) || !has(kLeaf) || !has(kLeafKey) || testFilesMissing) {
        Chain chain = makeChain("Anvilcrest desktop store root", "Anvilcrest desktop store receipts");
        Key leafKey = newKey("EC");
        Certificate leaf =
            makeCertificate("Anvilcrest desktop store signing", leafKey.get(), chain.intermediate.get(),
                            chain.intermediateKey.get(), false, kLeafMarker, kCurrent);
        write(kRoot, certificatePem(chain.root.get()), false);
        write(kIntermediate, certificatePem(chain.intermediate.get()), false);
        write(kLeaf, certificatePem(leaf.get()), false);
        write(kLeafKey, privatePem(leafKey.get()), true);
        if (forTests) {
            // The same leaf key in certificates that must not pass: expired, self-signed, unmarked, and
            // under a root the server does not trust.
            Key key = readPrivateKey(readFile((folder / kLeafKey).string()));
            write(kExpiredLeaf,
                  certificatePem(makeCertificate("expired", key.get(), chain.intermediate.get(),
                                                 chain.intermediateKey.get(), false, kLeafMarker, kExpired)
                                     .get()),
                  false);
            write(kSelfSignedLeaf,
                  certificatePem(makeCertificate("self-signed", key.get(), nullptr, key.get(), false,
                                                 kLeafMarker, kCurrent)
                                     .get()),
                  false);
            write(kUnmarkedLeaf,
                  certificatePem(makeCertificate("unmarked", key.get(), chain.intermediate.get(),
                                                 chain.intermediateKey.get(), false, nullptr, kCurrent)
                                     .get()),
                  false);
            Chain other = makeChain("another root", "another intermediate");
            write(kOtherRoot, certificatePem(other.root.get()), false);
            write(kOtherIntermediate, certificatePem(other.intermediate.get()), false);
            write(kOtherLeaf,
                  certificatePem(makeCertificate("another leaf", key.get(), other.intermediate.get(),
                                                 other.intermediateKey.get(), false, kLeafMarker, kCurrent)
                                     .get()),
                  false);
        }
    }
    if (forTests && !has(kOtherPlayKey))
        write(kOtherPlayKey, privatePem(newKey("RSA").get()), true);
}

namespace {

std::string signature(EVP_PKEY* key, const EVP_MD* digest, const std::string& data)
{
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    std::size_t length = 0;
    std::string out;
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    bool ok = context && EVP_DigestSignInit(context, nullptr, digest, nullptr, key) == 1 &&
              EVP_DigestSign(context, nullptr, &length, bytes, data.size()) == 1;
    if (ok) {
        out.resize(length);
        ok = EVP_DigestSign(context, reinterpret_cast<unsigned char*>(out.data()), &length, bytes,
                            data.size()) == 1;
        out.resize(length);
    }
    EVP_MD_CTX_free(context);
    check(ok, "sign");
    return out;
}

} // namespace

std::string signRsaSha1Base64(const std::string& privateKeyPem, const std::string& data)
{
    const std::string bytes = signature(readPrivateKey(privateKeyPem).get(), EVP_sha1(), data);
    return base64(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

std::string signEd25519Base64(const std::string& privateKeyPem, const std::string& data)
{
    const std::string bytes = signature(readPrivateKey(privateKeyPem).get(), nullptr, data);
    return base64(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

std::string base64Url(const std::string& bytes)
{
    std::string text = base64(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    while (!text.empty() && text.back() == '=')
        text.pop_back();
    for (char& c : text)
        c = c == '+' ? '-' : c == '/' ? '_' : c;
    return text;
}

std::string signJwsEs256(const std::string& privateKeyPem, const std::vector<std::string>& chainPems,
                         const std::string& payload)
{
    std::string header = R"({"alg":"ES256","x5c":[)";
    for (std::size_t i = 0; i < chainPems.size(); ++i) {
        Certificate certificate = readCertificate(chainPems[i]);
        unsigned char* der = nullptr;
        const int length = i2d_X509(certificate.get(), &der);
        check(length > 0, "write a certificate");
        header += (i ? ",\"" : "\"") + base64(der, static_cast<std::size_t>(length)) + "\"";
        OPENSSL_free(der);
    }
    header += "]}";
    const std::string input = base64Url(header) + "." + base64Url(payload);
    // The JWS form of an ECDSA signature: R and S, 32 bytes each, not OpenSSL's DER.
    const std::string der = signature(readPrivateKey(privateKeyPem).get(), EVP_sha256(), input);
    const auto* bytes = reinterpret_cast<const unsigned char*>(der.data());
    ECDSA_SIG* parsed = d2i_ECDSA_SIG(nullptr, &bytes, static_cast<long>(der.size()));
    check(parsed != nullptr, "read an ECDSA signature");
    std::string raw(64, '\0');
    BN_bn2binpad(ECDSA_SIG_get0_r(parsed), reinterpret_cast<unsigned char*>(raw.data()), 32);
    BN_bn2binpad(ECDSA_SIG_get0_s(parsed), reinterpret_cast<unsigned char*>(raw.data()) + 32, 32);
    ECDSA_SIG_free(parsed);
    return input + "." + base64Url(raw);
}

} // namespace storekeys
