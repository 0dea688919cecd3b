/*
 * Pairs phones by a six-digit code and remembers them as sessions that end at a fixed time. pair()
 * limits wrong codes per address, compares the code, then gives the phone a random token and keeps
 * only the token's hash, in memory and in the store file. isSession() hashes a presented token and
 * looks that hash up, so neither the map nor the file can give a token back. One mutex guards
 * code, attempts and sessions; load(), save() and renewCode() take no lock and rely on their
 * callers holding it.
 */
#include "Services/PhoneAccess/PhonePairing.h"

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "Platform/Security/Secrets.h"

namespace trovix {
namespace {

// Not a hard limit: passing it only makes pair() sweep out stale addresses, and those with recent
// wrong codes stay.
constexpr std::size_t kAddressesRemembered = 1024;

}  // namespace

PhonePairing::PhonePairing(std::filesystem::path storeFile,
                           std::function<void(const std::string&)> codeChanged)
    : storeFile_(std::move(storeFile)), codeChanged_(std::move(codeChanged)) {
    std::lock_guard lock(mutex_);
    char digits[8];
    // Leading zeros are kept, so 42 becomes "000042". codeChanged_ is not called for this first
    // code; it is read through code().
    std::snprintf(digits, sizeof digits, "%06u", secrets::randomBelow(1000000));
    code_ = digits;
    load();
}

std::string PhonePairing::code() const {
    std::lock_guard lock(mutex_);
    return code_;
}

// Runs with mutex_ held by pair() or forgetPairedPhones(), so codeChanged_ should be quick and not
// call back into this object.
void PhonePairing::renewCode() {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%06u", secrets::randomBelow(1000000));
    code_ = digits;
    wrongSinceCode_ = 0;
    if (codeChanged_) {
        codeChanged_(code_);
    }
}

PhonePairing::Attempt PhonePairing::pair(const std::string& address, const std::string& code,
                                         double now) {
    std::lock_guard lock(mutex_);
    if (wrongAttempts_.size() > kAddressesRemembered) {
        // Addresses whose wrong codes are all older than a minute are forgotten.
        for (auto it = wrongAttempts_.begin(); it != wrongAttempts_.end();) {
            it = it->second.empty() || it->second.back() <= now - 60 ? wrongAttempts_.erase(it)
                                                                     : std::next(it);
        }
    }
    auto& attempts = wrongAttempts_[address];
    while (!attempts.empty() && attempts.front() <= now - 60) {
        attempts.pop_front();
    }
    // Refused tries are not recorded, so they don't lengthen the wait. With the oldest wrong code
    // at 100 and now at 130.5, the wait is 29.5, rounded up to 30 seconds.
    if (attempts.size() >= static_cast<std::size_t>(wrongCodesPerMinute)) {
        // Refused unread, even when right: a guesser learns nothing until the minute is over.
        return {Outcome::tooManyAttempts,
                {},
                std::max(1, static_cast<int>(std::ceil(attempts.front() + 60 - now)))};
    }
    if (!secrets::equalInConstantTime(code, code_)) {
        attempts.push_back(now);
        // Counted over all addresses, so guesses spread among many of them still use up the code.
        if (++wrongSinceCode_ >= wrongCodesBeforeNewCode) {
            renewCode();
        }
        return {Outcome::wrongCode, {}, 0};
    }
    wrongAttempts_.erase(address);
    std::string token = secrets::randomHex(32);
    for (auto it = sessions_.begin(); it != sessions_.end();) {
        it = it->second <= now ? sessions_.erase(it) : std::next(it);
    }
    sessions_[secrets::sha256Hex(token)] = now + sessionSeconds;
    save();
    return {Outcome::paired, std::move(token), 0};
}

bool PhonePairing::isSession(const std::string& sessionToken, double now) const {
    // Tokens are 32 random bytes in hex, so any other length is turned away before hashing or
    // locking.
    if (sessionToken.size() != 64) {
        return false;
    }
    std::lock_guard lock(mutex_);
    const auto found = sessions_.find(secrets::sha256Hex(sessionToken));
    return found != sessions_.end() && found->second > now;
}

std::string PhonePairing::changeTokenFor(const std::string& sessionToken) {
    // Derived, so nothing more is stored. The prefix keeps it different from the session hash in
    // the store file.
    return secrets::sha256Hex("change:" + sessionToken);
}

void PhonePairing::forgetPairedPhones() {
    std::lock_guard lock(mutex_);
    sessions_.clear();
    save();
    renewCode();
}

std::size_t PhonePairing::pairedPhones(double now) const {
    std::lock_guard lock(mutex_);
    std::size_t count = 0;
    for (const auto& [hash, expiry] : sessions_) {
        count += expiry > now ? 1 : 0;
    }
    return count;
}

// One line per session: the token's hash and its expiry. Lines that are not so are skipped.
void PhonePairing::load() {
    if (storeFile_.empty()) {
        return;
    }
    std::ifstream in(storeFile_);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string hash;
        double expiry = 0;
        // Expired sessions are loaded too; isSession() refuses them and the next successful
        // pairing removes them.
        if (fields >> hash >> expiry && hash.size() == 64 && std::isfinite(expiry)) {
            sessions_[hash] = expiry;
        }
    }
}

// Written whole under another name, then renamed over the old file; readable by the owner
// only.
void PhonePairing::save() const {
    if (storeFile_.empty()) {
        return;
    }
    std::error_code ignored;
    std::filesystem::create_directories(storeFile_.parent_path(), ignored);
    const std::filesystem::path partial = storeFile_.string() + ".partial";
    std::string text;
    for (const auto& [hash, expiry] : sessions_) {
        // The fraction is dropped, so after a restart a session may end up to a second earlier.
        text += hash + ' ' + std::to_string(static_cast<long long>(expiry)) + '\n';
    }
    const int file = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (file < 0) {
        return;
    }
    const bool written =
        ::write(file, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(file);
    // A short write counts as failure: the old file stays, and the new sessions last only in
    // memory.
    if (!written) {
        std::filesystem::remove(partial, ignored);
        return;
    }
    std::filesystem::rename(partial, storeFile_, ignored);
}

}  // namespace trovix
