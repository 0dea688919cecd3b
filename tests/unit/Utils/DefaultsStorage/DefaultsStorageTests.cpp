/*
 * Exercises a DefaultsStorage against an in-memory domain, comparing what its getters return with
 * what the domain holds. Building the storage already has effects: it registers defaults and
 * removes obsolete keys, so tests that start from stored data plant it in the domain before
 * calling make(). Getters are then checked for the stored value or the fallback, and setters for
 * the exact form they leave behind. The domain is the state shared between test and storage, so a
 * test can look at it directly to tell persisted values from registered ones.
 */
#include <gtest/gtest.h>

#include "MemoryDefaultsDomain.h"
#include "Utils/DefaultsStorage/DefaultsStorage.h"

namespace trovix {
namespace {

using Keys = DefaultsStorage::Keys;

std::string key(Keys k) {
    return DefaultsStorage::keyText(k);
}

// The resolution set here has raw value 1, so a test that reads 1 back shows that the storage used
// the defaults passed to it.
RecordingDefaultValues deviceDefaults() {
    RecordingDefaultValues defaults;
    defaults.videoResolution = VideoResolution::_720p;  // a device whose default is not 1080p
    return defaults;
}

class DefaultsStorageTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so each one starts with its own empty
    // domain.
    std::shared_ptr<testing::MemoryDefaultsDomain> domain_ =
        std::make_shared<testing::MemoryDefaultsDomain>();
    // Each call runs the constructor again over the same domain, much like another launch of the
    // app on the same stored data.
    DefaultsStorage make() { return DefaultsStorage(domain_, deviceDefaults()); }
};

TEST_F(DefaultsStorageTest, KeyTextIsThePrefixAndTheCaseName) {
    EXPECT_EQ(key(Keys::segmentLength), "quillmoor.Trovix.segmentLength");
    EXPECT_EQ(key(Keys::appVersionAtCurrentLaunch), "quillmoor.Trovix.appVersionAtCurrentLaunch");
    EXPECT_EQ(key(Keys::isPhoneAccessOn), "quillmoor.Trovix.isPhoneAccessOn");
    EXPECT_EQ(key(Keys::isParkingModeOn), "quillmoor.Trovix.isParkingModeOn");
    EXPECT_EQ(key(Keys::isParkingWhenStillOn), "quillmoor.Trovix.isParkingWhenStillOn");
    EXPECT_EQ(key(Keys::cardEndurance), "quillmoor.Trovix.cardEndurance");
    EXPECT_EQ(key(Keys::documentsFolder), "quillmoor.Trovix.documentsFolder");
    EXPECT_EQ(key(Keys::isStorageFallbackOn), "quillmoor.Trovix.isStorageFallbackOn");
    // Adding or removing a key changes this count, so it has to be updated together with the key
    // list.
    EXPECT_EQ(DefaultsStorage::allKeys().size(), 27u);
}

TEST_F(DefaultsStorageTest, FreshInstallReadsDefaultsAndListsTheTwelveRegisteredKeys) {
    auto storage = make();
    EXPECT_TRUE(storage.recordAudio());
    EXPECT_EQ(storage.videoResolution(), VideoResolution::_720p);
    EXPECT_EQ(storage.videoCompression(), VideoCompression::high);
    EXPECT_EQ(storage.videoFrameRate(), 30);
    EXPECT_EQ(storage.segmentLength(), 300.0);
    EXPECT_EQ(storage.segmentsInLoop(), 5);
    EXPECT_EQ(storage.measureSystem(), MeasureSystem::unknown);
    EXPECT_FALSE(storage.isRecordTapHintShowed());
    // The getter supplies this value itself, because the key is not among the registered ones
    // compared below. The same goes for isCameraFocusLocked, which reads true without being
    // registered.
    EXPECT_FALSE(storage.isParkingWhenStillOn()) << "a jam is not a car park";
    EXPECT_EQ(storage.appLaunches(), 0);
    EXPECT_FALSE(storage.isOnboardingShowed());
    EXPECT_TRUE(storage.isCameraFocusLocked());
    EXPECT_FALSE(storage.isSettingsMigratedFromV1());
    EXPECT_FALSE(storage.appVersionAtPreviousLaunch());
    EXPECT_FALSE(storage.appVersionAtCurrentLaunch());

    // Enumerations are registered as raw integers, here 1 for _720p and 2 for high. The whole
    // dictionary is compared, so an extra registered key fails the test just as a missing one
    // does.
    const PlistValue::Dictionary expected = {
        {key(Keys::recordAudio), true},
        {key(Keys::showSpeed), true},
        {key(Keys::showCoordinates), true},
        {key(Keys::showHeading), true},
        {key(Keys::showTime), true},
        {key(Keys::showRecording), true},
        {key(Keys::videoResolution), std::int64_t{1}},
        {key(Keys::videoCompression), std::int64_t{2}},
        {key(Keys::videoFrameRate), std::int64_t{30}},
        {key(Keys::segmentLength), 300.0},
        {key(Keys::segmentsInLoop), std::int64_t{5}},
        {key(Keys::isRecordTapHintShowed), false},
    };
    EXPECT_EQ(domain_->dictionaryRepresentation(), expected);
    EXPECT_TRUE(domain_->persistent().empty()) << "registration is never persisted";
}

TEST_F(DefaultsStorageTest, StoredEnumerationsOutsideTheirBoundsReadAsDefault) {
    struct Case {
        Keys key;
        PlistValue stored;
        std::int64_t expectedRaw;
    };
    // Bounds are tried on both sides: resolution 3 is kept, while 7 and -1 fall back to 1. The
    // text "2" also falls back, because a string is not converted even when it spells a number
    // within range.
    const std::vector<Case> cases = {
        {Keys::videoResolution, std::int64_t{3}, 3},
        {Keys::videoResolution, std::int64_t{7}, 1},
        {Keys::videoResolution, std::int64_t{-1}, 1},
        {Keys::videoResolution, "2", 1},
        {Keys::videoCompression, std::int64_t{0}, 0},
        {Keys::videoCompression, std::int64_t{3}, 2},
        {Keys::videoCompression, std::int64_t{-1}, 2},
        {Keys::measureSystem, std::int64_t{2}, 2},
        {Keys::measureSystem, std::int64_t{3}, 0},
        {Keys::measureSystem, std::int64_t{7}, 0},
        {Keys::measureSystem, true, 0},
    };
    for (const auto& c : cases) {
        domain_->setObject(key(c.key), c.stored);
        // Built after the value is stored and anew for each row, so a warning already given in one
        // row cannot silence the next.
        auto storage = make();
        std::vector<std::string> told;
        storage.setUnusableValueHandler([&](const std::string& name) { told.push_back(name); });
        // No row expects -100, so a read that failed to set the variable would show up.
        std::int64_t raw = -100;
        // Reading twice is what proves the warning is given once per value and not once per read.
        for (int read = 0; read < 2; ++read) {
            switch (c.key) {
                case Keys::videoResolution:
                    raw = static_cast<std::int64_t>(storage.videoResolution());
                    break;
                case Keys::videoCompression:
                    raw = static_cast<std::int64_t>(storage.videoCompression());
                    break;
                // Rows for measureSystem land here. A row for a further key needs its own case, or
                // it would read the wrong getter.
                default:
                    raw = static_cast<std::int64_t>(storage.measureSystem());
                    break;
            }
        }
        EXPECT_EQ(raw, c.expectedRaw) << key(c.key);
        // A stored value counts as usable when it comes back unchanged. Stored 3 with expected 3
        // must give no warning, while stored 7 with expected 1 must name the key exactly once.
        const bool usable = c.stored == PlistValue(c.expectedRaw);
        EXPECT_EQ(told, usable ? std::vector<std::string>{} : std::vector<std::string>{key(c.key)})
            << key(c.key) << ": one warning for a value that cannot be used, read twice";
        // The domain outlives the row, so the planted value is taken out again before the next
        // one.
        domain_->removeObject(key(c.key));
    }
}

// None of these values is converted: "600" is not parsed, 2.5 is not cut to 2, and an integer is
// not turned into a version text.
TEST_F(DefaultsStorageTest, ValuesOfAnotherKindReadAsDefaultAndStayStored) {
    domain_->setObject(key(Keys::segmentLength), "600");
    // Converting this 0 would give false, so the true read below can only be the default.
    domain_->setObject(key(Keys::recordAudio), std::int64_t{0});
    domain_->setObject(key(Keys::appLaunches), 2.5);
    domain_->setObject(key(Keys::appVersionAtCurrentLaunch), std::int64_t{3});
    auto storage = make();
    EXPECT_EQ(storage.segmentLength(), 300.0);
    EXPECT_TRUE(storage.recordAudio());
    EXPECT_EQ(storage.appLaunches(), 0);
    EXPECT_FALSE(storage.appVersionAtCurrentLaunch());
    // Falling back does not repair the store; the unusable value is left as it was.
    EXPECT_EQ(domain_->object(key(Keys::segmentLength)), PlistValue("600"));
}

TEST_F(DefaultsStorageTest, WritesUseTheStoreEncodings) {
    auto storage = make();
    storage.setVideoResolution(VideoResolution::_2160p);
    storage.setMeasureSystem(MeasureSystem::US);
    storage.setSegmentLength(60);
    storage.setAppLaunches(4);
    storage.setShowTime(false);
    storage.setAppVersionAtPreviousLaunch(std::string("1.0"));
    // This is a copy taken now, so the removal further down does not show in it and the domain has
    // to be asked again there.
    const auto stored = domain_->persistent();
    EXPECT_EQ(stored.at(key(Keys::videoResolution)), PlistValue(std::int64_t{3}));
    EXPECT_EQ(stored.at(key(Keys::measureSystem)), PlistValue(std::int64_t{2}));
    // The setter was given the integer 60, yet the store holds a floating-point number.
    EXPECT_EQ(stored.at(key(Keys::segmentLength)), PlistValue(60.0));
    EXPECT_EQ(stored.at(key(Keys::appLaunches)), PlistValue(std::int64_t{4}));
    EXPECT_EQ(stored.at(key(Keys::showTime)), PlistValue(false));
    EXPECT_EQ(storage.appVersionAtPreviousLaunch(), "1.0");

    // Writing no value removes the key instead of storing an empty entry.
    storage.setAppVersionAtPreviousLaunch(std::nullopt);
    EXPECT_EQ(domain_->persistent().count(key(Keys::appVersionAtPreviousLaunch)), 0u);
    EXPECT_FALSE(storage.appVersionAtPreviousLaunch());
}

// A key goes only if it starts with the full prefix, including the final dot, and is not a current
// key. segmentLengthV0 goes although it begins with the name of a current key, so names are
// compared whole.
TEST_F(DefaultsStorageTest, ObsoleteKeysOfThePrefixGoOthersStay) {
    domain_->setObject("quillmoor.Trovix.oldSetting", true);
    domain_->setObject("quillmoor.Trovix.segmentLengthV0", 1.0);
    domain_->setObject("quillmoor.TroviX.oldSetting", true);  // differs in the last character
    domain_->setObject("quillmoor.Trovi", true);
    domain_->setObject("AppleLanguages", "en");
    domain_->setObject(key(Keys::appLaunches), std::int64_t{3});
    // The result is dropped on purpose, since construction alone does the clean-up.
    make();
    const auto stored = domain_->persistent();
    EXPECT_EQ(stored.count("quillmoor.Trovix.oldSetting"), 0u);
    EXPECT_EQ(stored.count("quillmoor.Trovix.segmentLengthV0"), 0u);
    EXPECT_EQ(stored.count("quillmoor.TroviX.oldSetting"), 1u);
    EXPECT_EQ(stored.count("quillmoor.Trovi"), 1u);
    EXPECT_EQ(stored.count("AppleLanguages"), 1u);
    EXPECT_EQ(stored.count(key(Keys::appLaunches)), 1u);
}

// The stored false is the opposite of the default true, so an overwrite would be visible.
TEST_F(DefaultsStorageTest, RegistrationNeverOverwritesAStoredValue) {
    domain_->setObject(key(Keys::recordAudio), false);
    auto storage = make();
    EXPECT_FALSE(storage.recordAudio());
    // A key that already has a stored value is left out of the registration altogether, not merely
    // hidden by the stored one.
    EXPECT_EQ(domain_->registered().count(key(Keys::recordAudio)), 0u);
    EXPECT_EQ(domain_->registered().count(key(Keys::showSpeed)), 1u);
}

}  // namespace
}  // namespace trovix
