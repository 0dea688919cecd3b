#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace trovix::signing {

// Ed25519 signatures and SHA-256 digests (libsodium), for evidence that a third party can check
// with nothing but the public key.
inline constexpr std::size_t kSeedBytes = 32;
inline constexpr std::size_t kPublicKeyBytes = 32;
inline constexpr std::size_t kSignatureBytes = 64;
inline constexpr std::size_t kDigestBytes = 32;

using PublicKey = std::array<unsigned char, kPublicKeyBytes>;
using Seed = std::array<unsigned char, kSeedBytes>;

// False when the library cannot start (no randomness from the kernel): nothing can be signed.
bool ready();

// A secret signing key. Its bytes are wiped when it goes, kept out of swap where the system
// lets us, and never copied.
class SecretKey {
public:
    // From its 32-byte seed (what the key file keeps).
    explicit SecretKey(const Seed& seed);
    // A new one, from the kernel's generator.
    static SecretKey generate();
    ~SecretKey();
    SecretKey(SecretKey&& other) noexcept;
    SecretKey& operator=(SecretKey&&) = delete;
    SecretKey(const SecretKey&) = delete;
    SecretKey& operator=(const SecretKey&) = delete;

    const PublicKey& publicKey() const { return public_; }
    // The seed, for writing the key file only.
    Seed seed() const;
    // The detached signature of `message` (kSignatureBytes raw bytes).
    std::string sign(std::string_view message) const;

private:
    SecretKey() = default;
    std::array<unsigned char, 64> secret_{};
    PublicKey public_{};
};

bool verify(const PublicKey& key, std::string_view message, std::string_view signature);

// SHA-256, fed piece by piece, so that a file of any size is hashed in a fixed buffer.
class Sha256 {
public:
    Sha256();
    void update(const void* data, std::size_t size);
    void update(std::string_view data) { update(data.data(), data.size()); }
    // Lower-case hexadecimal; the object is spent afterwards.
    std::string finishHex();

private:
    alignas(16) std::array<unsigned char, 128> state_{};  // crypto_hash_sha256_state, opaque
};
std::string sha256Hex(std::string_view data);

std::string toHex(std::string_view bytes);
std::optional<std::string> fromHex(std::string_view hex);
// Standard alphabet with padding.
std::string toBase64(std::string_view bytes);
std::optional<std::string> fromBase64(std::string_view text);

}  // namespace trovix::signing
