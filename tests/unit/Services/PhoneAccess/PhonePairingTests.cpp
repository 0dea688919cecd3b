/*
 * Checks how PhonePairing turns the displayed code into sessions, holds back wrong guesses and
 * keeps sessions across restarts. A test reads code, passes it to pair with an address and a time,
 * and asks isSession about the returned token. Time is an argument, so minutes and days pass
 * without waiting. Where a store file is used, a second PhonePairing on the same file stands for a
 * restart.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "Services/PhoneAccess/PhonePairing.h"
#include "TemporaryDirectory.h"

namespace trovix {
namespace {

constexpr double kNow = 1.8e9;

std::string otherThan(const std::string& code) {
    // A fixed wrong code could happen to be the real one, so 000000 gives way to 000001 in that
    // case.
    return code == "000000" ? "000001" : "000000";
}

TEST(PhonePairingTest, TheRightCodeOpensASessionThatLastsThirtyDays) {
    PhonePairing pairing;
    const std::string code = pairing.code();
    ASSERT_EQ(code.size(), 6u);
    EXPECT_EQ(code.find_first_not_of("0123456789"), std::string::npos);

    const auto attempt = pairing.pair("10.0.0.2", code, kNow);
    ASSERT_EQ(attempt.outcome, PhonePairing::Outcome::paired);
    EXPECT_EQ(attempt.sessionToken.size(), 64u) << "256 bits, in hexadecimal";
    // The checks at 29 and 31 days lie on either side of the limit and leave the exact second of
    // expiry open.
    EXPECT_TRUE(pairing.isSession(attempt.sessionToken, kNow + 29 * 24 * 3600));
    EXPECT_FALSE(pairing.isSession(attempt.sessionToken, kNow + 31 * 24 * 3600));
    std::string forged = attempt.sessionToken;
    // Swapping one hexadecimal digit for another keeps the length and alphabet valid, so only the
    // value can give the forgery away.
    forged[0] = forged[0] == 'a' ? 'b' : 'a';
    EXPECT_FALSE(pairing.isSession(forged, kNow));
    EXPECT_FALSE(pairing.isSession("", kNow));

    // The same code pairs a second phone: pairing does not use it up.
    const auto second = pairing.pair("10.0.0.3", code, kNow);
    EXPECT_NE(second.sessionToken, attempt.sessionToken);
    EXPECT_NE(PhonePairing::changeTokenFor(attempt.sessionToken),
              PhonePairing::changeTokenFor(second.sessionToken));
    EXPECT_NE(PhonePairing::changeTokenFor(attempt.sessionToken), attempt.sessionToken);
    EXPECT_EQ(pairing.pairedPhones(kNow), 2u);
}

TEST(PhonePairingTest, WrongCodesAreLimitedPerAddressForAMinute) {
    PhonePairing pairing;
    const std::string code = pairing.code();
    const std::string wrong = otherThan(code);
    for (int attempt = 0; attempt < PhonePairing::wrongCodesPerMinute; ++attempt) {
        EXPECT_EQ(pairing.pair("10.0.0.2", wrong, kNow + attempt).outcome,
                  PhonePairing::Outcome::wrongCode);
    }
    const auto refused = pairing.pair("10.0.0.2", code, kNow + 10);
    EXPECT_EQ(refused.outcome, PhonePairing::Outcome::tooManyAttempts)
        << "refused unread, even when right";
    // The minute runs from the first wrong code at kNow, so ten seconds later 60 - 10 = 50 are
    // left.
    EXPECT_EQ(refused.retryAfterSeconds, 50);
    EXPECT_EQ(pairing.pair("10.0.0.3", code, kNow + 10).outcome, PhonePairing::Outcome::paired)
        << "another address is not held back";
    EXPECT_EQ(pairing.pair("10.0.0.2", code, kNow + 61).outcome, PhonePairing::Outcome::paired)
        << "the minute is over";
}

TEST(PhonePairingTest, TwentyWrongCodesShowANewCode) {
    std::vector<std::string> shown;
    // The callback hears of replacement codes only. The first code has to be read through code,
    // which is why exactly one entry is expected below.
    PhonePairing pairing({}, [&shown](const std::string& code) { shown.push_back(code); });
    const std::string first = pairing.code();
    const std::string wrong = otherThan(first);
    // From many addresses, as a guesser in a car park would.
    for (int attempt = 0; attempt < PhonePairing::wrongCodesBeforeNewCode; ++attempt) {
        // A new address each time keeps the limit per address out of play, so only the count over
        // all addresses can trigger the new code.
        pairing.pair("10.0.1." + std::to_string(attempt), wrong, kNow);
    }
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], pairing.code());
    // The new code may by chance equal the old one, and then the old one would rightly pair.
    if (pairing.code() != first) {
        EXPECT_EQ(pairing.pair("10.0.2.1", first, kNow).outcome, PhonePairing::Outcome::wrongCode);
    }
    EXPECT_EQ(pairing.pair("10.0.2.2", pairing.code(), kNow).outcome,
              PhonePairing::Outcome::paired);
}

TEST(PhonePairingTest, PairedPhonesAreRememberedAsHashesUntilForgotten) {
    testing::TemporaryDirectory folder;
    // The settings folder does not exist yet, so the store has to create it.
    const auto store = folder.path() / "settings" / "phone-sessions";
    std::string token;
    {
        PhonePairing pairing(store);
        token = pairing.pair("10.0.0.2", pairing.code(), kNow).sessionToken;
    }
    const std::string stored = testing::readTextFile(store);
    EXPECT_EQ(stored.find(token), std::string::npos) << "no token in the clear";
    struct stat status {};
    ASSERT_EQ(stat(store.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    PhonePairing restarted(store);
    EXPECT_TRUE(restarted.isSession(token, kNow + 3600));
    restarted.forgetPairedPhones();
    EXPECT_FALSE(restarted.isSession(token, kNow + 3600));
    // A fresh instance reads the file again, which shows that the phones were forgotten on disk
    // and not just in memory.
    EXPECT_FALSE(PhonePairing(store).isSession(token, kNow + 3600));
    EXPECT_EQ(restarted.pairedPhones(kNow), 0u);
}

TEST(PhonePairingTest, ADamagedStoreIsReadForWhatIsWhole) {
    testing::TemporaryDirectory folder;
    const auto store = folder.path() / "phone-sessions";
    std::string token;
    {
        PhonePairing pairing(store);
        token = pairing.pair("10.0.0.2", pairing.code(), kNow).sessionToken;
    }
    {
        std::ofstream append(store, std::ios::app);
        // Three kinds of damage: plain text, a hash that is too short, and a full-length hash
        // whose time is not a number. None of them may count as a phone or hide the whole line
        // before them.
        append << "not a line\nabc 12\n" << std::string(64, 'f') << " nan\n";
    }
    PhonePairing restarted(store);
    EXPECT_TRUE(restarted.isSession(token, kNow));
    EXPECT_EQ(restarted.pairedPhones(kNow), 1u);
}

}  // namespace
}  // namespace trovix
