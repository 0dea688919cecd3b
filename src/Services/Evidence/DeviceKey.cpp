/*
 * Keeps a signing key in a small text file and gives out its public half as base64 and as a
 * fingerprint. loadOrCreate opens the file, checks the opened descriptor and decodes the seed;
 * when the file is missing, it generates a key and has store write it. fileText and seedFrom are
 * the two directions of the same format and must change together. Copies of a DeviceKey share one
 * immutable secret key.
 */
#include "Services/Evidence/DeviceKey.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Core/Logging/LogMacros.h"

namespace trovix {
namespace {

constexpr std::string_view kHeader = "trovix device key 1\n";
// Larger than a valid file, which is 20 header bytes, 64 hexadecimal digits for a 32-byte Ed25519
// seed and a newline, 85 in all. A file with extra bytes is therefore read with some of them and
// fails the length check in seedFrom.
constexpr std::size_t kLargestFile = 256;

// The mask drops the file type bits, so a regular file's 0100644 gives "0644"; four digits and the
// terminator fit the buffer.
std::string octal(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

std::string fileText(const signing::Seed& seed) {
    return std::string(kHeader) +
           signing::toHex(
               std::string_view(reinterpret_cast<const char*>(seed.data()), seed.size())) +
           "\n";
}

// Accepts exactly what fileText writes: the header, two digits per seed byte and one closing
// newline. A shortened file or one with trailing text gives none.
std::optional<signing::Seed> seedFrom(std::string_view text) {
    if (!text.starts_with(kHeader)) {
        return std::nullopt;
    }
    text.remove_prefix(kHeader.size());
    if (text.size() != signing::kSeedBytes * 2 + 1 || text.back() != '\n') {
        return std::nullopt;
    }
    auto bytes = signing::fromHex(text.substr(0, text.size() - 1));
    if (!bytes || bytes->size() != signing::kSeedBytes) {
        return std::nullopt;
    }
    signing::Seed seed{};
    std::memcpy(seed.data(), bytes->data(), seed.size());
    // The decoded bytes are a second copy of the secret, so they are overwritten once the seed is
    // filled; the caller does the same with the returned seed.
    std::fill(bytes->begin(), bytes->end(), '\0');
    return seed;
}

// write may take only part of the text: if 50 of 85 bytes go out, the next round sends the other
// 35. An interrupted call is repeated, and a result of 0 counts as failure so that the loop cannot
// spin.
bool writeAll(int descriptor, std::string_view text) {
    while (!text.empty()) {
        const ssize_t wrote = write(descriptor, text.data(), text.size());
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(wrote));
    }
    return true;
}

// Written whole under a hidden name, then linked into place: a power cut leaves no half key,
// and of two recorders starting at once the second finds the first one's key.
bool store(const std::filesystem::path& file, const signing::SecretKey& key, std::string& error) {
    const auto partial = file.parent_path() / ("." + file.filename().string() + ".partial");
    // A partial file left by an interrupted start would make the O_EXCL open below fail.
    unlink(partial.c_str());
    const int descriptor =
        open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        error = std::strerror(errno);
        return false;
    }
    auto seed = key.seed();
    std::string text = fileText(seed);
    std::fill(seed.begin(), seed.end(), 0);
    // fsync must come before the link, so that the final name does not appear ahead of the
    // contents on disk. fchmod sets the exact mode, as the umask may have removed bits at
    // creation.
    const bool written =
        fchmod(descriptor, 0600) == 0 && writeAll(descriptor, text) && fsync(descriptor) == 0;
    std::fill(text.begin(), text.end(), '\0');
    close(descriptor);
    if (!written) {
        error = std::strerror(errno);
        unlink(partial.c_str());
        return false;
    }
    // link fails with EEXIST when the name is taken, whereas rename would silently replace a key
    // that another process has just stored.
    const bool linked = link(partial.c_str(), file.c_str()) == 0;
    error = linked ? "" : std::strerror(errno);
    unlink(partial.c_str());
    if (linked) {
        // Syncing the folder makes the new name itself last through a power cut. Failure here is
        // not reported, since the key is already in place.
        const int folder = open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder >= 0) {
            fsync(folder);
            close(folder);
        }
    }
    return linked;
}

}  // namespace

DeviceKey DeviceKey::generate() {
    return DeviceKey(std::make_shared<const signing::SecretKey>(signing::SecretKey::generate()));
}

std::optional<DeviceKey> DeviceKey::loadOrCreate(const std::filesystem::path& file,
                                                 ILogWriter& log) {
    if (!signing::ready()) {
        TROVIX_LOG_ERROR(log, "The signing library cannot start: no evidence is signed");
        return std::nullopt;
    }
    const std::string name = file.string();
    // A second round is needed in two cases: another recorder created the file first, or a file
    // without a key was moved aside. In the latter, round one renames it, and round two finds
    // nothing there and makes a new key.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // O_NONBLOCK keeps the open from hanging on a named pipe before the file type is checked,
        // and O_NOFOLLOW makes a link fail with ELOOP, which the log message below names.
        const int descriptor = open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (descriptor < 0 && errno == ENOENT) {
            auto made = signing::SecretKey::generate();
            std::string error;
            if (!store(file, made, error)) {
                // store hands back only text, so this works as long as it returns the plain
                // strerror message with nothing added.
                if (error == std::strerror(EEXIST)) {
                    continue;  // another recorder made it just now: use that one
                }
                TROVIX_LOG_ERROR(log, "The device key cannot be written to " + name + " (" + error +
                                          "): no evidence is signed");
                return std::nullopt;
            }
            DeviceKey key(std::make_shared<const signing::SecretKey>(std::move(made)));
            TROVIX_LOG_INFO(log,
                            "Made the device key " + name + ", fingerprint " + key.fingerprint());
            return key;
        }
        if (descriptor < 0) {
            TROVIX_LOG_ERROR(log, "The device key " + name + " is not used (" +
                                      (errno == ELOOP ? std::string("it is a link")
                                                      : std::string(std::strerror(errno))) +
                                      "): no evidence is signed");
            return std::nullopt;
        }
        // The checks use the descriptor and not the path, so they concern the very file that is
        // read below even if the name is replaced meanwhile.
        struct stat status {};
        if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
            close(descriptor);
            TROVIX_LOG_ERROR(log, "The device key " + name +
                                      " is not a regular file: not used, no evidence is signed");
            return std::nullopt;
        }
        if (status.st_uid != geteuid()) {
            close(descriptor);
            TROVIX_LOG_ERROR(log, "The device key " + name + " belongs to user " +
                                      std::to_string(status.st_uid) + ", not to this recorder (" +
                                      std::to_string(geteuid()) +
                                      "): not used, no evidence is signed");
            return std::nullopt;
        }
        // The mask picks the group and other bits: 0640 & 077 is 040 and needs closing, while 0600
        // gives 0. status keeps the mode from before fchmod, which is the one the log should show.
        if ((status.st_mode & 077) != 0) {
            if (fchmod(descriptor, 0600) != 0) {
                close(descriptor);
                TROVIX_LOG_ERROR(log, "The device key " + name + " is open to others (mode " +
                                          octal(status.st_mode) +
                                          ") and cannot be closed to them: not used, no "
                                          "evidence is signed");
                return std::nullopt;
            }
            TROVIX_LOG_WARNING(log, "The device key " + name + " was open to others (mode " +
                                        octal(status.st_mode) +
                                        "): now 0600. Whoever read it meanwhile can sign as "
                                        "this recorder; delete it to make a new key");
        }
        std::string text(kLargestFile, '\0');
        const ssize_t got = read(descriptor, text.data(), text.size());
        close(descriptor);
        text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        auto seed = seedFrom(text);
        std::fill(text.begin(), text.end(), '\0');
        if (seed) {
            DeviceKey key(std::make_shared<const signing::SecretKey>(*seed));
            // The seed was passed by dereference and the key object now exists, so this local copy
            // is overwritten.
            std::fill(seed->begin(), seed->end(), 0);
            return key;
        }
        // The file is renamed and not deleted, so its contents can still be examined; rename
        // replaces an earlier file of that name.
        const auto aside = file.parent_path() / (file.filename().string() + ".unreadable");
        if (rename(file.c_str(), aside.c_str()) != 0) {
            TROVIX_LOG_ERROR(log, "The device key " + name +
                                      " holds no key and cannot be put aside: no evidence is "
                                      "signed");
            return std::nullopt;
        }
        TROVIX_LOG_ERROR(log, "The device key " + name + " holds no key: put aside as " +
                                  aside.filename().string() +
                                  "; a new key is made, with a new fingerprint");
    }
    // Reached when both rounds ended without a key, for instance when the second file held none
    // either.
    TROVIX_LOG_ERROR(log, "The device key " + name + " cannot be read: no evidence is signed");
    return std::nullopt;
}

std::string DeviceKey::publicKeyText() const {
    const auto& key = publicKey();
    return signing::toBase64(
        std::string_view(reinterpret_cast<const char*>(key.data()), key.size()));
}

// Uses the first 16 of the digest's 64 digits, so a digest starting 0123456789abcdef reads "0123
// 4567 89ab cdef".
std::string DeviceKey::fingerprintOf(const signing::PublicKey& key) {
    const std::string digest =
        signing::sha256Hex(std::string_view(reinterpret_cast<const char*>(key.data()), key.size()));
    return digest.substr(0, 4) + " " + digest.substr(4, 4) + " " + digest.substr(8, 4) + " " +
           digest.substr(12, 4);
}

std::optional<signing::PublicKey> DeviceKey::publicKeyFromText(std::string_view base64) {
    const auto bytes = signing::fromBase64(base64);
    // The length must match before the copy, because memcpy reads a whole key's worth of bytes
    // from the decoded text.
    if (!bytes || bytes->size() != signing::kPublicKeyBytes) {
        return std::nullopt;
    }
    signing::PublicKey key{};
    std::memcpy(key.data(), bytes->data(), key.size());
    return key;
}

}  // namespace trovix
