/*
 * Takes a phone through pairing: opening a window yields a code and a secret, either of which can
 * be exchanged once for a session token, while wrong tries of both draw on one count that shuts
 * the window. Time is an argument, so the tests move the clock by adding seconds to kNow and never
 * wait. The order is open, then pair with what open returned, then isSession with the token.
 * Sessions can also be kept in a file, and a second PhonePairing on the same file stands for a
 * restart or another process.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "Services/PhoneAccess/PhonePairing.h"
#include "TemporaryDirectory.h"

namespace trovix {
namespace {

using Outcome = PhonePairing::Outcome;
using Closed = PhonePairing::Closed;

constexpr double kNow = 1.8e9;

// A fixed wrong code would be the right one once in a million runs, so the right code decides:
// "000000" gives "000001" and any other gives "000000".
std::string otherThan(const std::string& code) {
    return code == "000000" ? "000001" : "000000";
}

// Changes the first digit only, so length and hexadecimal form stay right and a refusal is due to
// the value alone: "a7" becomes "b7", "07" becomes "a7". The secret must not be empty.
std::string otherSecret(const std::string& secret) {
    std::string other = secret;
    other[0] = other[0] == 'a' ? 'b' : 'a';
    return other;
}

TEST(PhonePairingTest, TheRightCodeOpensASessionThatLastsThirtyDays) {
    PhonePairing pairing;
    const PhonePairing::Window window = pairing.open(kNow);
    ASSERT_TRUE(window.open);
    ASSERT_EQ(window.code.size(), 6u);
    EXPECT_EQ(window.code.find_first_not_of("0123456789"), std::string::npos);
    EXPECT_EQ(window.secret.size(), 2 * PhonePairing::secretBytes) << "128 bits, hexadecimal";

    const auto attempt = pairing.pair(window.code, kNow + 1);
    ASSERT_EQ(attempt.outcome, Outcome::paired);
    EXPECT_EQ(attempt.sessionToken.size(), 64u) << "256 bits, in hexadecimal";
    // A day on either side of the thirty: 2,505,600 seconds after kNow is still inside, 2,678,400
    // is past the end. The exact second at which a session ends is not pinned down here.
    EXPECT_TRUE(pairing.isSession(attempt.sessionToken, kNow + 29 * 24 * 3600));
    EXPECT_FALSE(pairing.isSession(attempt.sessionToken, kNow + 31 * 24 * 3600));
    // One digit off and the same length, so a token has to match as a whole and not merely look
    // like one.
    std::string forged = attempt.sessionToken;
    forged[0] = forged[0] == 'a' ? 'b' : 'a';
    EXPECT_FALSE(pairing.isSession(forged, kNow));
    EXPECT_FALSE(pairing.isSession("", kNow));
    EXPECT_NE(PhonePairing::changeTokenFor(attempt.sessionToken), attempt.sessionToken);
    EXPECT_EQ(pairing.pairedPhones(kNow), 1u);
}

// However the window came to be shut, neither the code nor the secret it had pairs, and
// nothing counts as a wrong code.
TEST(PhonePairingTest, OutsideTheWindowNothingPairs) {
    struct Case {
        const char* what;
        // Null stands for a window that was never opened; otherwise this is called with the opened
        // window and has to leave it shut.
        std::function<void(PhonePairing&, const PhonePairing::Window&)> shut;
        double when;  // seconds after opening
        Closed closed;
    };
    const std::vector<Case> cases = {
        {"never opened", nullptr, 1, Closed::notOpened},
        {"the time is up", [](PhonePairing&, const PhonePairing::Window&) {},
         PhonePairing::windowSeconds, Closed::timedOut},
        {"closed by the driver",
         [](PhonePairing& pairing, const PhonePairing::Window&) { pairing.close(); }, 1,
         Closed::byDriver},
        {"a phone paired",
         [](PhonePairing& pairing, const PhonePairing::Window& window) {
             ASSERT_EQ(pairing.pair(window.code, kNow).outcome, Outcome::paired);
         },
         1, Closed::paired},
        {"a phone paired with the secret",
         [](PhonePairing& pairing, const PhonePairing::Window& window) {
             ASSERT_EQ(pairing.pairWithSecret(window.secret, kNow).outcome, Outcome::paired);
         },
         1, Closed::paired},
        {"too many wrong codes",
         [](PhonePairing& pairing, const PhonePairing::Window& window) {
             for (int wrong = 0; wrong < PhonePairing::wrongCodesPerWindow; ++wrong) {
                 pairing.pair(otherThan(window.code), kNow);
             }
         },
         1, Closed::tooManyWrongCodes},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.what);
        PhonePairing pairing;
        PhonePairing donor;  // a code and a secret to try on pairing never opened
        const PhonePairing::Window window = item.shut ? pairing.open(kNow) : donor.open(kNow);
        if (item.shut) {
            item.shut(pairing, window);
        }
        const double when = kNow + item.when;
        EXPECT_FALSE(pairing.window(when).open);
        EXPECT_EQ(pairing.window(when).closed, item.closed);
        EXPECT_TRUE(pairing.window(when).code.empty()) << "no code shown while shut";
        // This is 1 in the two cases where a phone paired and 0 in the others, so the refused
        // tries are held against the count before them and not against zero.
        const std::size_t pairedBefore = pairing.pairedPhones(when);
        EXPECT_EQ(pairing.pair(window.code, when).outcome, Outcome::windowClosed);
        EXPECT_EQ(pairing.pairWithSecret(window.secret, when).outcome, Outcome::windowClosed);
        EXPECT_EQ(pairing.pairedPhones(when), pairedBefore);
        // Reopened, the old code and secret are worth nothing and the new ones pair.
        const PhonePairing::Window again = pairing.open(when);
        // Only the secrets are compared and tried again: six digits can come out the same twice by
        // chance, 128 bits in practice cannot. The old secret costs one wrong try, and the window
        // must survive it for the new secret to pair, so the count has to start afresh even after
        // too many wrong codes.
        EXPECT_NE(again.secret, window.secret);
        EXPECT_EQ(again.wrongCodesLeft, PhonePairing::wrongCodesPerWindow);
        EXPECT_EQ(pairing.pairWithSecret(window.secret, when).outcome, Outcome::wrongCode);
        EXPECT_EQ(pairing.pairWithSecret(again.secret, when).outcome, Outcome::paired);
    }
}

TEST(PhonePairingTest, WrongCodesInAllCloseTheWindowWhateverTheirAddresses) {
    std::vector<Closed> told;
    // The callback writes to told, which is declared first so that it outlives the pairing holding
    // the reference.
    PhonePairing pairing({}, [&told](Closed why) { told.push_back(why); });
    const PhonePairing::Window window = pairing.open(kNow);
    // Stops one short of the limit. Odd rounds try a wrong secret and even rounds a wrong code,
    // yet each takes one off the same count, so switching between the two gains no extra tries.
    for (int wrong = 1; wrong < PhonePairing::wrongCodesPerWindow; ++wrong) {
        const auto attempt = wrong % 2 == 0
                                 ? pairing.pair(otherThan(window.code), kNow)
                                 : pairing.pairWithSecret(otherSecret(window.secret), kNow);
        EXPECT_EQ(attempt.outcome, Outcome::wrongCode);
        EXPECT_EQ(attempt.wrongCodesLeft, PhonePairing::wrongCodesPerWindow - wrong);
        EXPECT_TRUE(pairing.window(kNow).open);
    }
    EXPECT_TRUE(told.empty());
    // The try that uses up the count is still answered as a wrong code; only the tries after it
    // learn that the window is closed.
    const auto last = pairing.pair(otherThan(window.code), kNow);
    EXPECT_EQ(last.outcome, Outcome::wrongCode);
    EXPECT_EQ(last.wrongCodesLeft, 0);
    EXPECT_EQ(told, std::vector<Closed>{Closed::tooManyWrongCodes}) << "the screen is told";
    EXPECT_EQ(pairing.pair(window.code, kNow).outcome, Outcome::windowClosed)
        << "the right code comes too late";
    EXPECT_EQ(pairing.pairedPhones(kNow), 0u);
}

// Guessers on many threads at once (the server's connections) get the handful in all, not a
// handful each.
TEST(PhonePairingTest, WrongCodesFromManyConnectionsAtOnceAreCountedTogether) {
    PhonePairing pairing;
    const PhonePairing::Window window = pairing.open(kNow);
    std::atomic<int> wrongAnswers{0};
    std::atomic<int> paired{0};
    std::vector<std::thread> guessers;
    // 16 threads with 50 guesses make 800 tries. Checking and counting have to be one step under a
    // lock or the like: otherwise several threads could see the last try as still free, and more
    // than wrongCodesPerWindow would be answered as wrong.
    for (int thread = 0; thread < 16; ++thread) {
        guessers.emplace_back([&] {
            for (int guess = 0; guess < 50; ++guess) {
                const auto attempt = pairing.pair(otherThan(window.code), kNow);
                wrongAnswers += attempt.outcome == Outcome::wrongCode ? 1 : 0;
                paired += attempt.outcome == Outcome::paired ? 1 : 0;
            }
        });
    }
    // The threads hold references to the locals of this test, so they must end before the totals
    // are read and the locals go.
    for (std::thread& guesser : guessers) {
        guesser.join();
    }
    EXPECT_EQ(wrongAnswers.load(), PhonePairing::wrongCodesPerWindow);
    EXPECT_EQ(paired.load(), 0);
    EXPECT_FALSE(pairing.window(kNow).open);
}

TEST(PhonePairingTest, ClosingAnOldOpeningLeavesANewerOneOpen) {
    PhonePairing pairing;
    const auto first = pairing.open(kNow);
    const auto second = pairing.open(kNow + 1);
    EXPECT_NE(first.opening, second.opening);
    // Code and secret are joined because two codes alone may be equal by chance.
    EXPECT_NE(first.code + first.secret, second.code + second.secret);
    // A close that names an opening already replaced does nothing, so a late one cannot shut the
    // newer window.
    pairing.close(first.opening);
    EXPECT_TRUE(pairing.window(kNow + 2).open);
    EXPECT_EQ(pairing.window(kNow + 2).closesAt, kNow + 1 + PhonePairing::windowSeconds)
        << "opening again starts the time again";
    pairing.close(second.opening);
    EXPECT_FALSE(pairing.window(kNow + 2).open);
}

TEST(PhonePairingTest, PairedPhonesAreRememberedAsHashesUntilForgotten) {
    testing::TemporaryDirectory folder;
    // The test does not make the settings folder, so storing the first session has to.
    const auto store = folder.path() / "settings" / "phone-sessions";
    std::string token;
    {
        PhonePairing pairing(store);
        token = pairing.pair(pairing.open(kNow).code, kNow).sessionToken;
        ASSERT_FALSE(token.empty());
    }
    const std::string stored = testing::readTextFile(store);
    EXPECT_EQ(stored.find(token), std::string::npos) << "no token in the clear";
    struct stat status {};
    ASSERT_EQ(stat(store.c_str(), &status), 0);
    // The mask drops the file type bits and leaves the permissions: reading and writing for the
    // owner, nothing for others.
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    PhonePairing restarted(store);
    EXPECT_TRUE(restarted.isSession(token, kNow + 3600));
    restarted.forgetPairedPhones();
    EXPECT_FALSE(restarted.isSession(token, kNow + 3600));
    // A fresh object knows only what the file says, which shows that forgetting reached the file
    // and not just memory.
    EXPECT_FALSE(PhonePairing(store).isSession(token, kNow + 3600));
    EXPECT_EQ(restarted.pairedPhones(kNow), 0u);
}

TEST(PhonePairingTest, LoggingOutEndsThatSessionOnly) {
    testing::TemporaryDirectory folder;
    const auto store = folder.path() / "phone-sessions";
    PhonePairing pairing(store);
    const std::string leaving = pairing.pair(pairing.open(kNow).code, kNow).sessionToken;
    // The first pairing shut its window, so another has to be opened for the second phone.
    const std::string staying = pairing.pair(pairing.open(kNow).code, kNow).sessionToken;
    pairing.endSession(leaving);
    EXPECT_FALSE(pairing.isSession(leaving, kNow));
    EXPECT_TRUE(pairing.isSession(staying, kNow));
    EXPECT_FALSE(PhonePairing(store).isSession(leaving, kNow)) << "stored so";
    EXPECT_TRUE(PhonePairing(store).isSession(staying, kNow));
}

// What another program does to the stored file (trovix-record --forget-phones, the driver
// deleting it) counts at once, and the next pairing does not write the old sessions back.
TEST(PhonePairingTest, TheStoredFileChangedUnderneathIsFollowed) {
    testing::TemporaryDirectory folder;
    const auto store = folder.path() / "phone-sessions";
    PhonePairing running(store);
    const std::string first = running.pair(running.open(kNow).code, kNow).sessionToken;
    ASSERT_TRUE(running.isSession(first, kNow));

    // Nothing tells the running object of this; its next question about a session has to notice
    // that the file is gone.
    std::filesystem::remove(store);
    EXPECT_FALSE(running.isSession(first, kNow)) << "deleted: revoked";
    const std::string second = running.pair(running.open(kNow).code, kNow).sessionToken;
    EXPECT_TRUE(running.isSession(second, kNow));
    EXPECT_FALSE(running.isSession(first, kNow));
    EXPECT_FALSE(PhonePairing(store).isSession(first, kNow)) << "not written back";
    EXPECT_TRUE(PhonePairing(store).isSession(second, kNow));

    PhonePairing(store).forgetPairedPhones();  // another process's forgetting
    EXPECT_FALSE(running.isSession(second, kNow));
    EXPECT_EQ(running.pairedPhones(kNow), 0u);
}

TEST(PhonePairingTest, ADamagedStoreIsReadForWhatIsWhole) {
    testing::TemporaryDirectory folder;
    const auto store = folder.path() / "phone-sessions";
    std::string token;
    {
        PhonePairing pairing(store);
        token = pairing.pair(pairing.open(kNow).code, kNow).sessionToken;
    }
    {
        std::ofstream append(store, std::ios::app);
        // Three kinds of damage: plain words, a hash that is too short, and a hash of the right
        // length whose time is "nan". The last can pass for a number, but comparing it as earlier
        // or later is false both ways, so a plain check of the time could go wrong. The count of 1
        // below shows that it is dropped.
        append << "not a line\nabc 12\n" << std::string(64, 'f') << " nan\n";
    }
    PhonePairing restarted(store);
    EXPECT_TRUE(restarted.isSession(token, kNow));
    EXPECT_EQ(restarted.pairedPhones(kNow), 1u);
}

}  // namespace
}  // namespace trovix
