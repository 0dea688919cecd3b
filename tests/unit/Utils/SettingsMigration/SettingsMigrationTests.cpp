/*
 * Runs the steps that happen at launch against an in-memory store: importing the settings archive
 * of an earlier release, recording the app version and counting launches. The migration tests
 * write an archive into a temporary folder, run LaunchMigration on it, and then look at the stored
 * values, the log and whether the file is gone. An archive is deleted whether or not it could be
 * decoded, so it gets one attempt. The launch-step tests build new objects over the same domain to
 * imitate a restart.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "Core/DIContainer/DIContainer.h"
#include "RecordingLogWriter.h"
#include "SettingsFixture.h"
#include "TemporaryDirectory.h"
#include "Utils/DefaultsStorage/DefaultsStorage.h"
#include "Utils/KeyedArchive/KeyedArchiver.h"
#include "Utils/SettingsMigration/AppVersionTracker.h"
#include "Utils/SettingsMigration/LaunchCounter.h"
#include "Utils/SettingsMigration/LaunchMigration.h"
#include "Utils/SettingsMigration/PelluxSettings.h"
#include "Utils/SettingsMigration/SettingsMigration.h"
#include "Utils/UserSettings/UserSettings.h"

namespace trovix {
namespace {

// The class name in the chain matters: an entry of another class is treated as undecodable.
KeyedValue legacySettings(KeyedValue::Dictionary fields) {
    return std::make_shared<const KeyedObject>(
        std::vector<std::string>{"PelluxSettings", "NSObject"}, std::move(fields));
}

// The settings dictionary has to sit under the name "data" in "$top". An archive with only a
// "root" entry is refused by the migration.
PlistValue::Data legacyArchive(KeyedValue data) {
    return KeyedArchiver::archive({{"data", std::move(data)}});
}

class SettingsMigrationTest : public testing::SettingsFixture {
protected:
    std::filesystem::path archivePath() const {
        return home_.path() / SettingsMigration::kArchiveFileName;
    }
    void writeArchive(const PlistValue::Data& bytes) {
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before migrate() opens the file.
        std::ofstream(archivePath(), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    // Every call builds a new LaunchMigration, so calling this twice stands for two launches with
    // the same store and folder.
    void migrate() { LaunchMigration(storage_, logger_, home_.path()).configure(nullptr); }
    // Collecting the texts also checks that each line logged so far is at info level and comes
    // from migrateIfNeeded(), so a stray warning fails whichever test asks for the messages.
    std::vector<std::string> messages() const {
        std::vector<std::string> result;
        for (const auto& line : logger_->lines()) {
            EXPECT_EQ(line.level, LogLevel::info);
            EXPECT_EQ(line.function, "migrateIfNeeded()");
            result.push_back(line.message);
        }
        return result;
    }

    testing::TemporaryDirectory home_;
};

TEST_F(SettingsMigrationTest, OutOfRangeValuesAreSkippedOneByOne) {
    // This differs from the default of 300, so the test can tell a value left alone from one reset
    // to its default.
    storage_->setSegmentLength(600);
    storage_->setShowRecording(false);
    // Several of these numbers are choices, not amounts: FPS 1 means 15 frames per second, Quality
    // 1 means medium and Units 1 means US. Resolution 3 would be 2160p and is refused, so the
    // default of 1080p stays. MaxSaveTime 450 is refused as well, while MaxTempVideos 10 is taken
    // as it is. One refused field does not stop the others.
    writeArchive(legacyArchive(KeyedValue::Dictionary{
        {"kDSPelluxSettings", legacySettings({{"Resolution", 3},
                                              {"FPS", 1},
                                              {"MaxSaveTime", 450},
                                              {"MaxTempVideos", 10},
                                              {"Quality", 1},
                                              {"Units", 1},
                                              {"RecordAudio", true},
                                              {"DisplaySpeed", true}})},
        {"otherEntry", "ignored"},
    }));
    migrate();
    EXPECT_EQ(storage_->videoFrameRate(), 15);
    EXPECT_EQ(storage_->videoResolution(), VideoResolution::_1080p) << "4K was not offered";
    EXPECT_EQ(storage_->segmentLength(), 600.0) << "450 is not a segment-length choice";
    EXPECT_EQ(storage_->segmentsInLoop(), 10);
    EXPECT_EQ(storage_->videoCompression(), VideoCompression::medium);
    EXPECT_EQ(storage_->measureSystem(), MeasureSystem::US);
    EXPECT_TRUE(storage_->recordAudio());
    EXPECT_TRUE(storage_->showSpeed());
    EXPECT_FALSE(storage_->showTime()) << "a missing boolean decodes as false";
    EXPECT_FALSE(storage_->showRecording()) << "the earlier release had no such switch";
    EXPECT_TRUE(storage_->isSettingsMigratedFromV1());
    EXPECT_FALSE(std::filesystem::exists(archivePath()));
    EXPECT_EQ(messages(), std::vector<std::string>{"Settings migrated"});
}

TEST_F(SettingsMigrationTest, MissingIntegersDecodeAsZeroBeforeTheRules) {
    // For Units, Resolution, FPS and Quality a zero is a valid choice, so an empty object still
    // replaces the defaults: 1080p becomes 480p and 30 frames per second becomes 7. For the two
    // loop fields a missing value is not a choice, so 300 and 5 remain.
    writeArchive(legacyArchive(KeyedValue::Dictionary{{"kDSPelluxSettings", legacySettings({})}}));
    migrate();
    EXPECT_EQ(storage_->measureSystem(), MeasureSystem::metric);
    EXPECT_EQ(storage_->videoResolution(), VideoResolution::_480p);
    EXPECT_EQ(storage_->videoFrameRate(), 7);
    EXPECT_EQ(storage_->videoCompression(), VideoCompression::low);
    EXPECT_EQ(storage_->segmentLength(), 300.0) << "missing MaxSaveTime stays absent";
    EXPECT_EQ(storage_->segmentsInLoop(), 5) << "missing MaxTempVideos stays absent";
}

TEST_F(SettingsMigrationTest, UndecodableArchivesAreDeletedAndNothingIsWritten) {
    struct Case {
        const char* description;
        PlistValue::Data bytes;
    };
    // The cases fail at different depths: the file's bytes, the "data" name, the type found there,
    // the settings entry and finally the class of that entry.
    const std::vector<Case> cases = {
        {"empty data dictionary", legacyArchive(KeyedValue::Dictionary{})},
        {"no settings entry", legacyArchive(KeyedValue::Dictionary{{"other", 1}})},
        {"entry of another class", legacyArchive(KeyedValue::Dictionary{
                                       {"kDSPelluxSettings", std::make_shared<const KeyedObject>(
                                                                 std::vector<std::string>{"Other"},
                                                                 KeyedValue::Dictionary{})}})},
        {"data is not a dictionary", legacyArchive(KeyedValue("text"))},
        {"no data root", KeyedArchiver::archive({{"root", KeyedValue::Dictionary{}}})},
        {"damaged file", {'b', 'p', 'l', 'i', 's', 't', '0', '0', 1, 2, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        writeArchive(c.bytes);
        // This is a copy taken before the migration, so the comparison below also proves that no
        // migrated flag was written.
        const auto before = domain_->persistent();
        migrate();
        EXPECT_FALSE(std::filesystem::exists(archivePath()));
        EXPECT_EQ(domain_->persistent(), before);
        // The log grows from case to case, so only the last message belongs to this one.
        EXPECT_EQ(messages().back(), "Failed to decode saved settings");
    }
}

TEST_F(SettingsMigrationTest, NothingToMigrateIsSkipped) {
    migrate();                                                             // no archive at all
    SettingsMigration(storage_, logger_, std::nullopt).migrateIfNeeded();  // no documents folder
    EXPECT_EQ(messages(), (std::vector<std::string>{"Skiping settings migration",
                                                    "Skiping settings migration"}));
    // Skipping must not store anything either, not even the migrated flag.
    EXPECT_TRUE(domain_->persistent().empty());
}

TEST_F(SettingsMigrationTest, SecondLaunchAfterAMigrationSkips) {
    writeArchive(legacyArchive(KeyedValue::Dictionary{{"kDSPelluxSettings", legacySettings({})}}));
    migrate();
    // By now the first call has deleted the archive and set the migrated flag.
    migrate();
    EXPECT_EQ(messages(),
              (std::vector<std::string>{"Settings migrated", "Skiping settings migration"}));
}

TEST(PelluxSettingsDeathTest, EncodingIsAProgrammingError) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Decoding happens outside the death check, so only encode() can be what ends the process.
    const auto settings = PelluxSettings::decode(legacySettings({}));
    ASSERT_TRUE(settings);
    EXPECT_DEATH(settings->encode(), "Class is used only for reading");
}

TEST(LaunchStepsTest, TwoLaunchesCountAndTrackTheVersion) {
    // The domain lives outside the loop because it plays the part of the data kept on disk, while
    // storage and container are rebuilt for each launch.
    auto domain = std::make_shared<testing::MemoryDefaultsDomain>();
    auto info =
        std::make_shared<InfoDictionary>(InfoDictionary{{"CFBundleShortVersionString", "2.4"}});
    for (int launch = 1; launch <= 2; ++launch) {
        auto storage = std::make_shared<DefaultsStorage>(domain, RecordingDefaultValues{});
        DIContainer container;
        // LaunchCounter is given only the container, so the user settings must be registered under
        // their interface before it runs.
        container.registerObject<IUserSettings>(std::make_shared<UserSettings>(storage, nullptr));
        AppVersionTracker(storage, info).configure(nullptr);
        LaunchCounter(container).configure(nullptr);
        EXPECT_EQ(storage->appLaunches(), launch);
        EXPECT_EQ(storage->appVersionAtCurrentLaunch(), "2.4");
        // The tracker moves the stored current version to the previous one before recording the
        // new one. The first launch has nothing to move, and the second moves "2.4".
        EXPECT_EQ(storage->appVersionAtPreviousLaunch(),
                  launch == 1 ? std::nullopt : std::optional<std::string>("2.4"));
    }
}

TEST(LaunchStepsTest, VersionThatIsNotTextRecordsAbsent) {
    auto domain = std::make_shared<testing::MemoryDefaultsDomain>();
    auto storage = std::make_shared<DefaultsStorage>(domain, RecordingDefaultValues{});
    storage->setAppVersionAtCurrentLaunch(std::string("1.0"));
    auto info = std::make_shared<InfoDictionary>(
        InfoDictionary{{"CFBundleShortVersionString", std::int64_t{3}}});
    AppVersionTracker(storage, info).configure(nullptr);
    // The old version still moves over when the new one is unusable. A number in place of text
    // clears the current version, so "1.0" is not mistaken for the running one.
    EXPECT_EQ(storage->appVersionAtPreviousLaunch(), "1.0");
    EXPECT_FALSE(storage->appVersionAtCurrentLaunch());
}

TEST(LaunchStepsTest, CountAtItsLargestStaysInsteadOfStoppingTheRecorder) {
    auto domain = std::make_shared<testing::MemoryDefaultsDomain>();
    auto storage = std::make_shared<DefaultsStorage>(domain, RecordingDefaultValues{});
    // Adding one to this value would overflow a signed integer, which is undefined behaviour in
    // C++.
    storage->setAppLaunches(std::numeric_limits<std::int64_t>::max());
    DIContainer container;
    container.registerObject<IUserSettings>(std::make_shared<UserSettings>(storage, nullptr));
    ::testing::internal::CaptureStderr();
    LaunchCounter(container).configure(nullptr);
    // The failed increment is reported on stderr, since the user settings here have no logger.
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("Launch count"), std::string::npos);
    EXPECT_EQ(storage->appLaunches(), std::numeric_limits<std::int64_t>::max());
}

}  // namespace
}  // namespace trovix
