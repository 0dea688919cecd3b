#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Core/Logging/ILogWriter.h"
#include "Platform/Security/Signing.h"

namespace trovix {

// The recorder's own Ed25519 key, made at its first start and kept in the configuration folder,
// readable by its owner only. What it signs is known to come from this recorder by its public
// key, whose fingerprint About shows.
class DeviceKey {
public:
    static constexpr const char* kFileName = "device-key";

    // The key kept in `file`, or a new one kept there when there is none. A file open to others
    // is closed to them first (said in the log: whoever read it meanwhile can sign as this
    // recorder); a link, a file of another user or one that is not a regular file is not used
    // (said in the log), and nothing is signed. A file that holds no key is put aside as
    // "<name>.unreadable" and a new key made. The secret is never logged.
    static std::optional<DeviceKey> loadOrCreate(const std::filesystem::path& file,
                                                 ILogWriter& log);
    // For tests and tools: a key that lives in memory only.
    static DeviceKey generate();

    const signing::PublicKey& publicKey() const { return key_->publicKey(); }
    // The public key in base64, as manifests and About give it.
    std::string publicKeyText() const;
    // Four groups of four hexadecimal digits of the public key's SHA-256: short enough to read
    // aloud and compare with the screen.
    std::string fingerprint() const { return fingerprintOf(publicKey()); }
    static std::string fingerprintOf(const signing::PublicKey& key);
    static std::optional<signing::PublicKey> publicKeyFromText(std::string_view base64);

    std::string sign(std::string_view message) const { return key_->sign(message); }

private:
    explicit DeviceKey(std::shared_ptr<const signing::SecretKey> key) : key_(std::move(key)) {}
    std::shared_ptr<const signing::SecretKey> key_;
};

}  // namespace trovix
