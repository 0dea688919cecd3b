/*
 * Wraps libsodium for Ed25519 signing, SHA-256 and conversion between raw bytes and hexadecimal or
 * Base64 text. Signatures and digests are first made as raw bytes in a std::string, which may
 * contain NULs; finishHex passes its digest through toHex. Making a key, verifying and starting a
 * hash each call ready() first, so callers need no start-up step of their own.
 */
#include "Platform/Security/Signing.h"

#include <sodium.h>

#include <cstring>
#include <stdexcept>
#include <vector>

namespace trovix::signing {

// The header gives these sizes as plain numbers, without sodium.h. The casts and fixed arrays
// below rely on them, so a mismatch must stop the build.
static_assert(sizeof(crypto_hash_sha256_state) <= 128, "the SHA-256 state does not fit");
static_assert(crypto_sign_PUBLICKEYBYTES == kPublicKeyBytes);
static_assert(crypto_sign_SECRETKEYBYTES == 64);
static_assert(crypto_sign_SEEDBYTES == kSeedBytes);
static_assert(crypto_sign_BYTES == kSignatureBytes);

bool ready() {
    // Runs once, even with several threads calling, and a failure is remembered too. sodium_init
    // returns 1 when already started, hence >= 0.
    static const bool started = sodium_init() >= 0;
    return started;
}

SecretKey::SecretKey(const Seed& seed) {
    if (!ready()) {
        throw std::runtime_error("libsodium cannot start");
    }
    // Comes before the key pair is written, so that the secret lands in memory already locked.
    sodium_mlock(secret_.data(), secret_.size());  // best effort: a limit may forbid it
    crypto_sign_seed_keypair(public_.data(), secret_.data(), seed.data());
}

SecretKey SecretKey::generate() {
    if (!ready()) {
        throw std::runtime_error("libsodium cannot start");
    }
    Seed seed{};
    randombytes_buf(seed.data(), seed.size());
    SecretKey key(seed);
    sodium_memzero(seed.data(), seed.size());
    return key;
}

SecretKey::~SecretKey() {
    sodium_munlock(secret_.data(), secret_.size());  // wipes as well
}

// An array has nothing to hand over, so moving copies the bytes and then wipes the source. The
// source keeps its public key but can no longer sign for it.
SecretKey::SecretKey(SecretKey&& other) noexcept : secret_(other.secret_), public_(other.public_) {
    sodium_mlock(secret_.data(), secret_.size());
    sodium_memzero(other.secret_.data(), other.secret_.size());
}

Seed SecretKey::seed() const {
    Seed seed{};
    // libsodium's 64-byte secret key begins with the seed, so nothing has to be stored apart.
    crypto_sign_ed25519_sk_to_seed(seed.data(), secret_.data());
    return seed;
}

std::string SecretKey::sign(std::string_view message) const {
    std::string signature(kSignatureBytes, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                         secret_.data());
    return signature;
}

bool verify(const PublicKey& key, std::string_view message, std::string_view signature) {
    // The library call takes no signature length and reads 64 bytes, so the size is checked first.
    if (!ready() || signature.size() != kSignatureBytes) {
        return false;
    }
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.data()),
                                       reinterpret_cast<const unsigned char*>(message.data()),
                                       message.size(), key.data()) == 0;
}

Sha256::Sha256() {
    ready();
    crypto_hash_sha256_init(reinterpret_cast<crypto_hash_sha256_state*>(state_.data()));
}

void Sha256::update(const void* data, std::size_t size) {
    crypto_hash_sha256_update(reinterpret_cast<crypto_hash_sha256_state*>(state_.data()),
                              static_cast<const unsigned char*>(data), size);
}

std::string Sha256::finishHex() {
    std::string digest(kDigestBytes, '\0');
    crypto_hash_sha256_final(reinterpret_cast<crypto_hash_sha256_state*>(state_.data()),
                             reinterpret_cast<unsigned char*>(digest.data()));
    return toHex(digest);
}

std::string sha256Hex(std::string_view data) {
    Sha256 hash;
    hash.update(data);
    return hash.finishHex();
}

std::string toHex(std::string_view bytes) {
    // One extra byte for the NUL that sodium_bin2hex writes: 2 bytes need 5, and pop_back leaves 4
    // characters.
    std::string text(bytes.size() * 2 + 1, '\0');
    sodium_bin2hex(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                   bytes.size());
    text.pop_back();
    return text;
}

std::optional<std::string> fromHex(std::string_view hex) {
    std::string bytes(hex.size() / 2, '\0');
    std::size_t length = 0;
    const char* end = nullptr;
    // Given `end`, the decoder stops at a bad character and still reports success, so the last
    // test is what refuses it: "12zz" decodes one byte and stops at index 2, not 4. Empty text
    // gives empty bytes.
    if (hex.size() % 2 != 0 ||
        sodium_hex2bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), hex.data(),
                       hex.size(), nullptr, &length, &end) != 0 ||
        end != hex.data() + hex.size()) {
        return std::nullopt;
    }
    bytes.resize(length);
    return bytes;
}

std::string toBase64(std::string_view bytes) {
    constexpr int variant = sodium_base64_VARIANT_ORIGINAL;
    std::string text(sodium_base64_ENCODED_LEN(bytes.size(), variant), '\0');
    sodium_bin2base64(text.data(), text.size(),
                      reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), variant);
    text.resize(std::strlen(text.c_str()));
    return text;
}

std::optional<std::string> fromBase64(std::string_view text) {
    // Room enough for any length, cut to fit afterwards: "YWI=" gets 6 bytes and decodes to 2.
    std::string bytes(text.size() / 4 * 3 + 3, '\0');
    std::size_t length = 0;
    const char* end = nullptr;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(),
                          text.size(), nullptr, &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size()) {
        return std::nullopt;
    }
    bytes.resize(length);
    return bytes;
}

}  // namespace trovix::signing
