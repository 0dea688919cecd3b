#pragma once

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace trovix {

// Who may use the phone page: a phone pairs with the 6-digit code shown on the car's screen
// and gets a session token for its cookie. Only a hash of each token is kept (and stored, so
// that a paired phone stays paired across restarts), with its expiry. Wrong codes are limited
// per address, and enough of them renew the code. Safe to use from any thread.
class PhonePairing {
public:
    static constexpr double sessionSeconds = 30 * 24 * 3600;
    static constexpr int wrongCodesPerMinute = 5;
    static constexpr int wrongCodesBeforeNewCode = 20;

    enum class Outcome { paired, wrongCode, tooManyAttempts };
    struct Attempt {
        Outcome outcome = Outcome::wrongCode;
        std::string sessionToken;   // when paired: for the cookie, never kept here
        int retryAfterSeconds = 0;  // when refused for too many attempts
    };

    // `storeFile`: where the sessions' hashes are kept (empty: kept in memory only).
    // `codeChanged` is told each new code (from the thread that renewed it).
    explicit PhonePairing(std::filesystem::path storeFile = {},
                          std::function<void(const std::string&)> codeChanged = {});

    std::string code() const;
    // `now`: seconds since the epoch.
    Attempt pair(const std::string& address, const std::string& code, double now);
    bool isSession(const std::string& sessionToken, double now) const;
    // The token a paired page sends with every change (derived from its session, so that
    // nothing more is kept): a cross-site form cannot know it.
    static std::string changeTokenFor(const std::string& sessionToken);
    // Every paired phone must pair again, with a new code.
    void forgetPairedPhones();
    std::size_t pairedPhones(double now) const;

private:
    void renewCode();
    void load();
    void save() const;

    std::filesystem::path storeFile_;
    std::function<void(const std::string&)> codeChanged_;
    mutable std::mutex mutex_;
    std::string code_;
    int wrongSinceCode_ = 0;
    std::map<std::string, std::deque<double>> wrongAttempts_;  // by address: their times
    std::map<std::string, double> sessions_;                   // token hash → expiry
};

}  // namespace trovix
