/*
 * Lets a phone in through a short pairing window and remembers the sessions given out, all under
 * one mutex. open() draws a code and a secret; either one goes through attempt(), which checks the
 * time, compares, then closes the window on a match or counts down on a miss. No timer runs: a
 * window past its time is shut by the next window() or pairing attempt. Sessions live in a map
 * that mirrors the store file, so the file is checked before a session is looked up, added or
 * ended, and written whole after a change.
 */
#include "Services/PhoneAccess/PhonePairing.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "Platform/Security/Secrets.h"

namespace trovix {

// A file replaced by a rename usually shows another inode, one edited in place another size or
// time. Two missing files are equal, so an absent store is not read over and over.
bool PhonePairing::FileIdentity::operator==(const FileIdentity& other) const {
    return exists == other.exists && device == other.device && inode == other.inode &&
           size == other.size && modified.tv_sec == other.modified.tv_sec &&
           modified.tv_nsec == other.modified.tv_nsec;
}

PhonePairing::PhonePairing(std::filesystem::path storeFile,
                           std::function<void(Closed)> windowClosed)
    : storeFile_(std::move(storeFile)), windowClosed_(std::move(windowClosed)) {
    std::lock_guard lock(mutex_);
    followStoreLocked();
}

PhonePairing::Window PhonePairing::open(double now) {
    std::lock_guard lock(mutex_);
    char digits[8];
    // Padded with zeros, so a drawn 42 becomes "000042".
    std::snprintf(digits, sizeof digits, "%06u", secrets::randomBelow(1000000));
    // Counts on from the last opening: the first is 1, which leaves 0 free for close() to mean
    // whichever is open.
    const unsigned long long opening = window_.opening + 1;
    window_ = Window{true,
                     now + windowSeconds,
                     digits,
                     secrets::randomHex(secretBytes),
                     wrongCodesPerWindow,
                     Closed::notOpened,
                     opening};
    return window_;
}

void PhonePairing::close(unsigned long long opening) {
    std::lock_guard lock(mutex_);
    if (window_.open && (opening == 0 || opening == window_.opening)) {
        closeLocked(Closed::byDriver);
    }
}

// Wipes the code and the secret but leaves the opening number, from which open() counts on. It is
// const because window() may find that the time is up.
void PhonePairing::closeLocked(Closed why) const {
    window_.open = false;
    window_.closed = why;
    window_.code.clear();
    window_.secret.clear();
    window_.closesAt = 0;
    window_.wrongCodesLeft = 0;
}

void PhonePairing::expireLocked(double now) const {
    if (window_.open && now >= window_.closesAt) {
        closeLocked(Closed::timedOut);
    }
}

PhonePairing::Window PhonePairing::window(double now) const {
    std::lock_guard lock(mutex_);
    expireLocked(now);
    return window_;
}

void PhonePairing::told(bool closedNow, Closed why) {
    if (closedNow && windowClosed_) {
        windowClosed_(why);
    }
}

PhonePairing::Attempt PhonePairing::pair(const std::string& code, double now) {
    // The comparison runs inside attempt(), with the mutex held and the window known to be open,
    // so window_.code is not the cleared one.
    return attempt(
        now, [&] { return code.size() == 6 && secrets::equalInConstantTime(code, window_.code); });
}

PhonePairing::Attempt PhonePairing::pairWithSecret(const std::string& secret, double now) {
    return attempt(now, [&] {
        return secret.size() == window_.secret.size() &&
               secrets::equalInConstantTime(secret, window_.secret);
    });
}

// A code or a secret, compared only while the window is open: outside it a right one and a
// wrong one are the same.
PhonePairing::Attempt PhonePairing::attempt(double now,
                                            const std::function<bool()>& matchesLocked) {
    bool closedNow = false;
    Attempt result;
    {
        std::lock_guard lock(mutex_);
        expireLocked(now);
        if (!window_.open) {
            // Returns before told(): a window that merely ran out is not reported through the
            // callback.
            return {Outcome::windowClosed, {}, 0};
        }
        if (matchesLocked()) {
            result = pairLocked(now);
            closedNow = true;
        } else {
            result = wrongLocked(closedNow);
        }
    }
    // The lock is released by now, so the callback may call window() or open(); under the lock
    // that would deadlock, as std::mutex is not recursive.
    told(closedNow, result.outcome == Outcome::paired ? Closed::paired : Closed::tooManyWrongCodes);
    return result;
}

// One phone pairs per opening: the window closes, taking the code and the secret with it.
PhonePairing::Attempt PhonePairing::pairLocked(double now) {
    closeLocked(Closed::paired);
    // Must come before the new session goes in: save() writes the whole map, and an outdated one
    // would bring back sessions that deleting the file had revoked.
    followStoreLocked();
    std::string token = secrets::randomHex(32);
    for (auto it = sessions_.begin(); it != sessions_.end();) {
        // Expired sessions are swept out here, at pairing; the lookups only pass over them.
        it = it->second <= now ? sessions_.erase(it) : std::next(it);
    }
    sessions_[secrets::sha256Hex(token)] = now + sessionSeconds;
    save();
    return {Outcome::paired, std::move(token), 0};
}

PhonePairing::Attempt PhonePairing::wrongLocked(bool& closedNow) {
    // Starting from 5, four misses return 4, 3, 2 and 1; the fifth reaches 0 and shuts the window.
    if (--window_.wrongCodesLeft <= 0) {
        closeLocked(Closed::tooManyWrongCodes);
        closedNow = true;
        return {Outcome::wrongCode, {}, 0};
    }
    return {Outcome::wrongCode, {}, window_.wrongCodesLeft};
}

bool PhonePairing::isSession(const std::string& sessionToken, double now) const {
    // A token is 32 random bytes in hexadecimal, so 64 characters; other lengths are turned away
    // before the lock, the file check and the hash.
    if (sessionToken.size() != 64) {
        return false;
    }
    std::lock_guard lock(mutex_);
    followStoreLocked();
    const auto found = sessions_.find(secrets::sha256Hex(sessionToken));
    return found != sessions_.end() && found->second > now;
}

void PhonePairing::endSession(const std::string& sessionToken) {
    std::lock_guard lock(mutex_);
    followStoreLocked();
    if (sessions_.erase(secrets::sha256Hex(sessionToken)) > 0) {
        save();
    }
}

std::string PhonePairing::changeTokenFor(const std::string& sessionToken) {
    // The prefix makes this differ from the hash kept in the store, so a line of that file cannot
    // serve as a change token.
    return secrets::sha256Hex("change:" + sessionToken);
}

void PhonePairing::forgetPairedPhones() {
    std::lock_guard lock(mutex_);
    sessions_.clear();
    save();
}

std::size_t PhonePairing::pairedPhones(double now) const {
    std::lock_guard lock(mutex_);
    followStoreLocked();
    std::size_t count = 0;
    for (const auto& [hash, expiry] : sessions_) {
        // The map may still hold expired sessions, so its size would count too many.
        count += expiry > now ? 1 : 0;
    }
    return count;
}

PhonePairing::FileIdentity PhonePairing::identityOfStore() const {
    struct stat status {};
    if (::stat(storeFile_.c_str(), &status) != 0) {
        return {};
    }
    return {true, status.st_dev, status.st_ino, status.st_size, status.st_mtim};
}

// One line per session: the token's hash and its expiry. Lines that are not so are skipped.
// A file gone is no session at all: whoever deleted it meant every phone to pair again.
void PhonePairing::followStoreLocked() const {
    if (storeFile_.empty()) {
        return;
    }
    const FileIdentity now = identityOfStore();
    if (now == storeRead_) {
        return;
    }
    // Noted before the reading starts: if the file changes meanwhile, its identity no longer
    // matches and the next call reads it again.
    storeRead_ = now;
    sessions_.clear();
    std::ifstream in(storeFile_);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string hash;
        double expiry = 0;
        if (fields >> hash >> expiry && hash.size() == 64 && std::isfinite(expiry)) {
            sessions_[hash] = expiry;
        }
    }
}

// Written whole under another name, then renamed over the old file; readable by the owner
// only. What was written is what is known, so that it is not read back as a change.
void PhonePairing::save() const {
    if (storeFile_.empty()) {
        return;
    }
    std::error_code ignored;
    std::filesystem::create_directories(storeFile_.parent_path(), ignored);
    const std::filesystem::path partial = storeFile_.string() + ".partial";
    std::string text;
    for (const auto& [hash, expiry] : sessions_) {
        // The fraction of a second is dropped, so a session read back ends up to one second
        // sooner.
        text += hash + ' ' + std::to_string(static_cast<long long>(expiry)) + '\n';
    }
    const int file = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (file < 0) {
        return;
    }
    const bool written =
        ::write(file, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(file);
    // A short write, as on a full disk, must not replace the old store, which stays as it was.
    if (!written) {
        std::filesystem::remove(partial, ignored);
        return;
    }
    std::filesystem::rename(partial, storeFile_, ignored);
    storeRead_ = identityOfStore();
}

}  // namespace trovix
