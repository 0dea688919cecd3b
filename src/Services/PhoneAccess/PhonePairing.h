#pragma once

#include <sys/types.h>

#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace trovix {

// Who may use the phone page. A phone pairs only while the driver holds the pairing window
// open (a few minutes, or until one phone pairs): with the 6-digit code shown on the car's
// screen, or with the one-time secret its QR code carries. A handful of wrong codes in all,
// from whatever addresses, closes the window, so a guesser gets that many tries per opening.
// A phone that pairs gets a session token for its cookie. Only a hash of each token is kept
// (and stored, so that a paired phone stays paired across restarts), with its expiry; the
// stored file is read again whenever it changes, so deleting it revokes every session. Safe to
// use from any thread.
class PhonePairing {
public:
    static constexpr double sessionSeconds = 30 * 24 * 3600;
    static constexpr double windowSeconds = 180;
    static constexpr int wrongCodesPerWindow = 5;
    static constexpr std::size_t secretBytes = 16;  // 128 bits

    enum class Outcome { paired, wrongCode, windowClosed };
    struct Attempt {
        Outcome outcome = Outcome::windowClosed;
        std::string sessionToken;  // when paired: for the cookie, never kept here
        int wrongCodesLeft = 0;    // when wrong: before the window closes
    };

    // Why the window is not open.
    enum class Closed { notOpened, timedOut, paired, tooManyWrongCodes, byDriver };
    struct Window {
        bool open = false;
        double closesAt = 0;  // seconds since the epoch, while open
        std::string code;     // while open: the 6 digits to type
        std::string secret;   // while open: the QR code's one-time secret, hexadecimal
        int wrongCodesLeft = 0;
        Closed closed = Closed::notOpened;  // while shut: why
        unsigned long long opening = 0;     // counts the openings, to tell one from the next
    };

    // `storeFile`: where the sessions' hashes are kept (empty: kept in memory only).
    // `windowClosed` is told when the window closes by itself (a phone paired, too many wrong
    // codes), on the thread of the request that closed it, with no lock held.
    explicit PhonePairing(std::filesystem::path storeFile = {},
                          std::function<void(Closed)> windowClosed = {});

    // Opens the window with a new code and a new secret (a window already open starts again).
    // `now`: seconds since the epoch.
    Window open(double now);
    // Closes it at once; `opening` (when not 0) closes only that opening, not a later one.
    void close(unsigned long long opening = 0);
    Window window(double now) const;

    // `code`: 6 digits, checked only while the window is open.
    Attempt pair(const std::string& code, double now);
    // `secret`: the QR code's, good for one pairing only while its window is open.
    Attempt pairWithSecret(const std::string& secret, double now);

    bool isSession(const std::string& sessionToken, double now) const;
    // The phone logs out: that session only ends.
    void endSession(const std::string& sessionToken);
    // The token a paired page sends with every change (derived from its session, so that
    // nothing more is kept): a cross-site form cannot know it.
    static std::string changeTokenFor(const std::string& sessionToken);
    // Every paired phone must pair again.
    void forgetPairedPhones();
    std::size_t pairedPhones(double now) const;

private:
    Attempt attempt(double now, const std::function<bool()>& matchesLocked);
    Attempt pairLocked(double now);
    Attempt wrongLocked(bool& closedNow);
    void expireLocked(double now) const;
    void closeLocked(Closed why) const;
    void told(bool closedNow, Closed why);
    // Reads the stored sessions again when the file is not the one last read or written.
    void followStoreLocked() const;
    void save() const;

    struct FileIdentity {
        bool exists = false;
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        timespec modified{};
        bool operator==(const FileIdentity& other) const;
    };
    FileIdentity identityOfStore() const;

    std::filesystem::path storeFile_;
    std::function<void(Closed)> windowClosed_;
    mutable std::mutex mutex_;
    mutable Window window_;
    mutable FileIdentity storeRead_;
    mutable std::map<std::string, double> sessions_;  // token hash → expiry
};

}  // namespace trovix
