/*
 * Checks the main settings screen's logic and the small text and layout helpers around it. The
 * fixture joins a settings interactor to its operator, in-memory settings, switchable permissions
 * and an output that keeps what it is sent. A test changes a setting or permission, calls reload()
 * or selectOption(), and reads the delivered sections back as plain lines through rows() or row().
 * The fleet and sensor tests build an interactor of their own but send its sections to the same
 * output, so the same readers serve them. The later tests need no fixture and call the formatting
 * functions directly with hand-made figures.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "Core/Localization/StringTable.h"
#include "Modules/Settings/Main/Interactor/SettingsInteractor.h"
#include "Modules/Settings/Options/SettingsSectionModel.h"
#include "Platform/Locale/ILocaleInfo.h"
#include "RecorderFakes.h"
#include "Services/About/IAboutService.h"
#include "Services/SupportMail/SupportMail.h"
#include "Services/UnitsProvider/UnitsProvider.h"
#include "SettingsFixture.h"
#include "TemporaryDirectory.h"
#include "UI/Table/UsageBarLayout.h"
#include "Utils/Formatting/ByteCount.h"
#include "Utils/RecordingSettings/RecordingSettings.h"

namespace trovix {
namespace {

std::string text(const char* key) {
    return StringTable::main()->localized(key);
}

// A fixed locale for the units provider, so the tests do not depend on the language or region of
// the machine they run on.
class EnglishLocale final : public ILocaleInfo {
public:
    bool usesMetricSystem() const override { return true; }
    std::string identifier() const override { return "en_GB"; }
};

// One object is shared by the operator, which draws the switches, and the interactor, which
// handles taps. Changing a field here in the middle of a test therefore changes both at once, like
// a permission granted or withdrawn while the screen is open.
class SwitchablePermissions final : public IPermissionsProvider {
public:
    PermissionState cameraAccess() const override { return PermissionState::granted; }
    PermissionState microphoneAccess() const override { return microphone; }
    bool locationAccess() const override { return location; }
    PermissionState microphone = PermissionState::granted;
    bool location = true;
};

// Sections are replaced at each load, so rows() sees only the latest. Details and alerts are added
// up over the whole test, which is how a test can tell that a later tap caused no further alert.
class RecordingOutput final : public SettingsInteractorOutput {
public:
    void didLoadSections(std::vector<CollectionSectionModel> loaded) override {
        sections = std::move(loaded);
    }
    void didSelectDetail(SettingsDetail detail) override { details.push_back(detail); }
    void showMicrophoneAlert() override { alerts.push_back("microphone"); }
    void showLocationAlert() override { alerts.push_back("location"); }

    std::vector<CollectionSectionModel> sections;
    std::vector<SettingsDetail> details;
    std::vector<std::string> alerts;
};

// The main settings screen's logic over real settings in memory.
class MainSettingsTest : public testing::SettingsFixture {
protected:
    // The output is attached here and not in the interactor's initializer, because it is declared
    // after the interactor and does not exist yet at that point. The reload then gives each test a
    // filled list to start from.
    MainSettingsTest() {
        interactor->output = output;
        interactor->reload();
    }

    // Every row as "title | subtitle or ✓ | section header".
    std::vector<std::string> rows() const {
        // The sections are flattened into one list, so an index such as all[6] counts rows from
        // the top of the screen across section borders. A detail row gives its subtitle, a switch
        // gives "on" or "off", and a row of another kind gives "storage".
        std::vector<std::string> all;
        for (const auto& section : output->sections) {
            for (const auto& row : section.rowsConfigurators) {
                using Detail = ViewConfigurator<SingleLineCell, SingleLineModel>;
                using Switch = ViewConfigurator<SingleLineSelectionCell, SingleLineSelectionModel>;
                if (const auto* detail = dynamic_cast<const Detail*>(row.get())) {
                    all.push_back(detail->item.title + " | " + detail->item.subtitle.value_or(""));
                } else if (const auto* choice = dynamic_cast<const Switch*>(row.get())) {
                    all.push_back(choice->item.title + " | " +
                                  (choice->item.state == SingleLineSelectionModel::State::selected
                                       ? "on"
                                       : "off"));
                } else {
                    all.push_back("storage");
                }
            }
        }
        return all;
    }
    std::string row(const char* titleKey) const {
        for (const auto& line : rows()) {
            // The title is matched together with the " |" after it, so a title that merely begins
            // another one does not match. The cut skips the title and the three characters of " |
            // ": a line "Time | on" gives "on". A row that is not there gives "absent", which
            // differs from a row with an empty subtitle.
            if (line.rfind(text(titleKey) + " |", 0) == 0) {
                return line.substr(text(titleKey).size() + 3);
            }
        }
        return "absent";
    }
    // The options run parallel to the delivered sections, so a position found here can be passed
    // to selectOption() as a tap on that row. It asks the fixture's own interactor and must not be
    // used for a screen that a test builds itself, whose sections may differ. An option that is
    // not offered gives {-1, -1}.
    IndexPath indexOf(MainSettingsOption option) const {
        const auto& options = interactor->options();
        for (std::size_t s = 0; s < options.size(); ++s) {
            for (std::size_t r = 0; r < options[s].size(); ++r) {
                if (options[s][r] == option) {
                    return {static_cast<int>(s), static_cast<int>(r)};
                }
            }
        }
        return {-1, -1};
    }

    std::shared_ptr<RecordingSettings> settings =
        std::make_shared<RecordingSettings>(storage_, logger_);
    std::shared_ptr<UnitsProvider> units =
        std::make_shared<UnitsProvider>(storage_, logger_, EnglishLocale());
    std::shared_ptr<SwitchablePermissions> permissions = std::make_shared<SwitchablePermissions>();
    std::shared_ptr<testing::FakeStorage> storage = std::make_shared<testing::FakeStorage>();
    std::shared_ptr<testing::FakeUserSettings> userSettings =
        std::make_shared<testing::FakeUserSettings>();
    // Takes the settings, units, permissions, storage and user settings declared above. Members
    // are initialized in the order of declaration, so this one has to stay below them, or it would
    // be handed empty pointers.
    std::shared_ptr<SettingsInteractor> interactor = std::make_shared<SettingsInteractor>(
        std::make_shared<MainSettingsOperator>(permissions, units, "Car PC", nullptr, userSettings),
        settings, storage, permissions);
    std::shared_ptr<RecordingOutput> output = std::make_shared<RecordingOutput>();
};

// Pins the order of the screen by index into the flattened rows, so a row added in the middle
// shifts the numbers after it. Without sensors or a fleet there are five sections and 18 rows,
// with About last and without a header.
TEST_F(MainSettingsTest, SectionsRowsAndTheirOrder) {
    ASSERT_EQ(output->sections.size(), 5u);
    EXPECT_TRUE(output->sections[0].headerConfigurator);
    EXPECT_FALSE(output->sections[4].headerConfigurator) << "About stands alone";
    auto all = rows();
    ASSERT_EQ(all.size(), 18u);
    EXPECT_EQ(all[0], "storage");
    EXPECT_EQ(all[1], "The loop holds 0 min of driving | 0 temporary videos \u00B7 loop: 5")
        << "the loop's reach beside the storage it takes";
    EXPECT_EQ(all[2], text("Settings__VideoSection_Audio") + " | on");
    EXPECT_EQ(all[6], text("Settings__VideoSection_ImpactSensitivity") + " | " +
                          text("ImpactSensitivity__Medium"));
    EXPECT_EQ(all[7], text("Settings__VideoSection_ParkingMode") + " | " + text("ParkingMode__On"));
    EXPECT_EQ(all[8], text("Settings__VideoSection_ParkingWhenStill") + " | " +
                          text("ParkingWhenStill__Off"))
        << "a jam is not a car park";
    EXPECT_EQ(all[15], text("Settings__Storage_Location") + " | " + text("Storage__Internal"))
        << "where the videos go, chosen once, before About";
    EXPECT_EQ(all[16], text("Settings__Storage_Fallback") + " | " + text("Storage__FallbackWait"));
    EXPECT_EQ(all[17], text("Settings__About") + " | ");
    // The operator holds this same settings object, but lines already delivered do not change by
    // themselves: the reload below is what brings the new values into the rows.
    userSettings->impact = ImpactSensitivity::off;
    userSettings->parkingMode = false;
    userSettings->parkingWhenStill = true;
    interactor->reload();
    all = rows();
    EXPECT_EQ(all[6], text("Settings__VideoSection_ImpactSensitivity") + " | " +
                          text("ImpactSensitivity__Off"));
    EXPECT_EQ(all[7],
              text("Settings__VideoSection_ParkingMode") + " | " + text("ParkingMode__Off"));
    EXPECT_EQ(all[8], text("Settings__VideoSection_ParkingWhenStill") + " | " +
                          text("ParkingWhenStill__On"));
}

// A fleet's car has a Fleet upload row before About, saying what the upload does; its screen
// shows where the footage goes and never the keys.
TEST_F(MainSettingsTest, AFleetsCarShowsItsUploadAndNeverItsKeys) {
    testing::TemporaryDirectory home;
    // The stream is a temporary that ends with this statement, so the file is written out and
    // closed before its mode is set and before the configuration that names it is parsed. Mode
    // 0600 lets only the owner read and write it.
    std::ofstream(home.path() / "fleet.credentials")
        << "access-key = AKIDSETTINGS\nsecret-key = s3cr3tNeverShown\n";
    ::chmod((home.path() / "fleet.credentials").c_str(), 0600);
    std::string error;
    // The configuration is parsed from text and fleet.conf itself is never created; its path only
    // says where it would lie. The relative credentials name is resolved against that directory,
    // which is why the row below is expected to show the full path.
    const auto config = FleetConfig::parse(
        "endpoint = https://objects.example.com\nbucket = footage\nvehicle = van-17\n"
        "credentials = fleet.credentials\nmax-upload-rate = 2M\n",
        home.path() / "fleet.conf", error);
    ASSERT_TRUE(config) << error;
    FleetUploader::Options options;
    options.config = *config;
    options.sources = {home.path() / "incidents", home.path() / "saved", home.path() / "temp"};
    // The uploader is created but nothing here starts it, so the settings row can only report the
    // starting state.
    std::shared_ptr<const FleetUploader> fleet = FleetUploader::create(options, nullptr, error);
    ASSERT_TRUE(fleet) << error;

    // A second interactor with the uploader passed in, sending to the fixture's output. From its
    // reload on, rows() describes this screen and no longer the fixture's own.
    auto screen = std::make_shared<SettingsInteractor>(
        std::make_shared<MainSettingsOperator>(permissions, units, "Car PC", nullptr, userSettings,
                                               nullptr, nullptr, fleet),
        settings, storage, permissions);
    screen->output = output;
    screen->reload();
    const auto all = rows();
    ASSERT_GE(all.size(), 2u);
    EXPECT_EQ(all[all.size() - 2],
              text("Settings__FleetUpload") + " | " + text("Fleet__State_Starting"));
    EXPECT_EQ(all.back(), text("Settings__About") + " | ");

    // The status is made by hand, so a refusal by the server can be shown without any network.
    // 140'000'000 bytes come out as "140 MB" because sizes count in thousands.
    FleetUploadStatus status;
    status.state = FleetUploadStatus::State::refused;
    status.incidentsWaiting = 2;
    status.bytesWaiting = 140'000'000;
    status.problem = "403 InvalidAccessKeyId";
    std::string shown;
    // All rows are joined into one text, one "title: info" to a line. The searches below add the
    // line break to what they look for, which pins the end of each value, and the two key values
    // can then be ruled out for all the rows at once.
    for (const auto& row : MainSettingsOperator::fleetUploadRows(*config, status)) {
        shown += row.title + ": " + row.info + "\n";
    }
    for (const std::string& expected :
         {text("FleetUpload__State") + ": " + text("Fleet__State_Refused"),
          text("FleetUpload__Waiting") + ": 2 incidents waiting \u00b7 140 MB",
          text("FleetUpload__Problem") + ": 403 InvalidAccessKeyId",
          text("FleetUpload__Endpoint") + ": https://objects.example.com",
          text("FleetUpload__Vehicle") + ": van-17",
          text("FleetUpload__Credentials") + ": " + (home.path() / "fleet.credentials").string(),
          text("FleetUpload__Rate") + ": 2.1 MB/s"}) {
        EXPECT_NE(shown.find(expected + "\n"), std::string::npos) << expected << "\n" << shown;
    }
    EXPECT_EQ(shown.find("s3cr3t"), std::string::npos);
    EXPECT_EQ(shown.find("AKIDSETTINGS"), std::string::npos);
}

// Where a recorder runs, a section says what it watches with, and what is missing means.
TEST_F(MainSettingsTest, TheSensorsSectionSaysWhatThereIsAndWhatIsMissing) {
    // The first sensor is the ignition source and the second the accelerometer. With both missing
    // the section is still there, saying what cannot be noticed without them.
    struct Case {
        const char* name;
        SensorSources sensors;
        std::vector<std::string> said;
    };
    const Case cases[] = {
        {"both",
         {"power supply ACAD", "iio:lis3lv02d"},
         {"Ignition: power supply ACAD | " + text("Settings__Sensors_IgnitionParks"),
          "Accelerometer: iio:lis3lv02d | " + text("Settings__Sensors_AccelerometerFeels")}},
        {"neither",
         {std::nullopt, std::nullopt},
         {text("Settings__Sensors_NoIgnition") + " | ",
          "No accelerometer: impacts cannot be felt | "}},
    };
    for (const Case& c : cases) {
        auto screen = std::make_shared<SettingsInteractor>(
            std::make_shared<MainSettingsOperator>(permissions, units, "Car PC", nullptr,
                                                   userSettings,
                                                   std::make_shared<SensorSources>(c.sensors)),
            settings, storage, permissions);
        screen->output = output;
        screen->reload();
        // Passing sensor sources, even empty ones, adds one section to the five of the plain
        // screen. It comes third, after storage and video, which is why the checks below look at
        // index 2.
        ASSERT_EQ(output->sections.size(), 6u) << c.name;
        std::vector<std::string> said;
        for (const auto& line : rows()) {
            // The first letter is left out of both words so that "Ignition" and "No accelerometer"
            // alike are found, whether the word opens the line or stands inside it.
            if (line.find("gnition") != std::string::npos ||
                line.find("ccelerometer") != std::string::npos) {
                said.push_back(line);
            }
        }
        EXPECT_EQ(said, c.said) << c.name;
        const auto sensorsRow = MainSettingsOption(SettingsInfo::ignition);
        const auto& options = screen->options();
        ASSERT_EQ(options[2].front(), sensorsRow) << "after the video section";
        screen->selectOption({2, 0});  // says something, does nothing
        EXPECT_EQ(output->sections.size(), 6u);
    }
}

// Each case sets all six values before a single reload, and no two neighboring cases share a frame
// rate, length or loop, apart from the 30 fps kept in the last. Lengths are stored in seconds and
// shown in minutes: 120 becomes 2 and 1200 becomes 20. The quality row joins resolution, frame
// rate and compression in that order.
TEST_F(MainSettingsTest, SubtitlesFollowEverySetting) {
    struct Case {
        VideoResolution resolution;
        VideoCompression compression;
        std::int64_t frameRate;
        double segmentLength;
        std::int64_t loop;
        MeasureSystem units;
        std::string quality, length, loopText, unitsText;
    };
    const Case cases[] = {
        {VideoResolution::_480p, VideoCompression::low, 7, 120, 2, MeasureSystem::metric,
         "480p, 7 fps, " + text("VideoQuality__Compression_Low"), "2", "2",
         text("Unit__Metric_Title")},
        {VideoResolution::_720p, VideoCompression::medium, 15, 300, 5, MeasureSystem::US,
         "720p HD, 15 fps, " + text("VideoQuality__Compression_Medium"), "5", "5",
         text("Unit__US_Title")},
        {VideoResolution::_1080p, VideoCompression::high, 30, 600, 10, MeasureSystem::metric,
         "1080p HD, 30 fps, " + text("VideoQuality__Compression_High"), "10", "10",
         text("Unit__Metric_Title")},
        {VideoResolution::_2160p, VideoCompression::medium, 60, 1200, 15, MeasureSystem::US,
         "4K, 60 fps, " + text("VideoQuality__Compression_Medium"), "20", "15",
         text("Unit__US_Title")},
        {VideoResolution::_1080p, VideoCompression::low, 30, 1800, 20, MeasureSystem::metric,
         "1080p HD, 30 fps, " + text("VideoQuality__Compression_Low"), "30", "20",
         text("Unit__Metric_Title")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.quality);
        settings->setVideoResolution(c.resolution);
        settings->setVideoCompression(c.compression);
        settings->setVideoFrameRate(c.frameRate);
        settings->setSegmentLength(c.segmentLength);
        settings->setSegmentsInLoop(c.loop);
        units->setMeasureSystem(c.units);
        interactor->reload();
        EXPECT_EQ(row("VideoQuality__Title"), c.quality);
        EXPECT_EQ(row("Settings__VideoSection_SegmentLength"),
                  c.length + " " + text("Unit__Minute"));
        EXPECT_EQ(row("Settings__VideoSection_SegmentsLoop"), c.loopText);
        EXPECT_EQ(row("Settings__DisplaySection_Units"), c.unitsText);
    }
}

// What the switch shows is the stored value and the permission together. While access is refused
// the row is off although the stored value is true, and a tap only raises the alert. Once access
// is granted the same tap flips the stored value from true to false, so the row is off again, this
// time by the user's choice, and the alert count stays at one.
TEST_F(MainSettingsTest, ADeniedMicrophoneShowsUncheckedAlertsAndChangesNothing) {
    permissions->microphone = PermissionState::refused;
    settings->setRecordAudio(true);
    interactor->reload();
    EXPECT_EQ(row("Settings__VideoSection_Audio"), "off");
    interactor->selectOption(indexOf(SettingsValue::audio));
    EXPECT_EQ(output->alerts, std::vector<std::string>{"microphone"});
    EXPECT_TRUE(settings->recordAudio()) << "the stored value stays";

    permissions->microphone = PermissionState::granted;
    interactor->selectOption(indexOf(SettingsValue::audio));
    EXPECT_FALSE(settings->recordAudio());
    EXPECT_EQ(row("Settings__VideoSection_Audio"), "off");
    EXPECT_EQ(output->alerts.size(), 1u);
}

// The three rows that need a position follow the rule of the microphone: unchecked while access is
// missing, with the stored value kept for when it returns. Three taps give three alerts, one for
// each, and none is held back as a repeat.
TEST_F(MainSettingsTest, WithoutLocationTheThreeLocationRowsAreUncheckedAndAlert) {
    permissions->location = false;
    interactor->reload();
    for (const char* key :
         {"Settings__DisplaySection_Speed", "Settings__DisplaySection_Coordinates",
          "Settings__DisplaySection_Heading"}) {
        EXPECT_EQ(row(key), "off") << key;
    }
    EXPECT_EQ(row("Settings__DisplaySection_Time"), "on") << "needs no location";
    for (auto value : {SettingsValue::speed, SettingsValue::coordinates, SettingsValue::heading}) {
        interactor->selectOption(indexOf(value));
    }
    EXPECT_EQ(output->alerts, (std::vector<std::string>{"location", "location", "location"}));
    EXPECT_TRUE(settings->showSpeed());
    EXPECT_TRUE(settings->showCoordinates());
    EXPECT_TRUE(settings->showHeading());

    permissions->location = true;
    interactor->selectOption(indexOf(SettingsValue::heading));
    EXPECT_FALSE(settings->showHeading());
    EXPECT_EQ(row("Settings__DisplaySection_Heading"), "off");
    // The test makes no reload after access returns, so this row can only have turned on because
    // the tap on heading delivered all sections anew.
    EXPECT_EQ(row("Settings__DisplaySection_Speed"), "on");
}

// The recording screen's switch shows the opposite of what is stored: a tap makes showRecording()
// false and the row turns on. A detail row is passed to the output to be opened, while the storage
// row is information only and a tap on it leaves no trace.
TEST_F(MainSettingsTest, SwitchesWithoutConditionsAndDetails) {
    EXPECT_EQ(row("Settings__DisplaySection_RecordingScreen"), "off") << "preview shown";
    interactor->selectOption(indexOf(SettingsValue::recordingScreen));
    EXPECT_FALSE(settings->showRecording());
    EXPECT_EQ(row("Settings__DisplaySection_RecordingScreen"), "on");
    interactor->selectOption(indexOf(SettingsValue::time));
    EXPECT_FALSE(settings->showTime());
    interactor->selectOption(indexOf(SettingsDetail::segmentLength));
    interactor->selectOption(indexOf(SettingsInfo::storageStatistics));  // nothing
    EXPECT_EQ(output->details, std::vector<SettingsDetail>{SettingsDetail::segmentLength});
    EXPECT_TRUE(output->alerts.empty());
}

// Sizes count in thousands with KB as the smallest unit and GB as the largest, so two million
// million bytes are "2,000 GB". Rounding comes before the unit is settled: 999 bytes give "1 KB",
// and 999'999 would be 1000 KB and so becomes "1 MB".
TEST(StorageTextsTest, ByteCountsAndShares) {
    const std::pair<std::int64_t, const char*> counts[] = {
        {0, "0 KB"},
        {999, "1 KB"},
        {1000, "1 KB"},
        {1'500'000, "1.5 MB"},
        {999'900'000'000, "999.9 GB"},
        {2'000'000'000'000, "2,000 GB"},
        {999'999, "1 MB"},
        {64'000'000'000, "64 GB"},
    };
    for (const auto& [bytes, expected] : counts) {
        EXPECT_EQ(byteCountText(bytes), expected) << bytes;
    }
    // The figures are capacity, free space, other programs, this program and temporary videos; the
    // last four add up to the first, 16 + 40 + 3 + 5 = 64 GB. Shares are fractions of the
    // capacity, despite the name percent: 16 of 64 is 0.25.
    DeviceStorageStatistics statistics{64'000'000'000, 16'000'000'000, 40'000'000'000,
                                       3'000'000'000, 5'000'000'000};
    const auto model = MainSettingsOperator::storageModel(statistics, "Car PC");
    EXPECT_EQ(model.deviceName, "Car PC");
    EXPECT_NE(model.deviceCapacity.find("64 GB"), std::string::npos);
    EXPECT_DOUBLE_EQ(model.available.percent, 0.25);
    EXPECT_EQ(model.available.size, "16 GB");
    EXPECT_DOUBLE_EQ(model.usedTempVideosSize.percent, 5.0 / 64.0);
    EXPECT_DOUBLE_EQ(MainSettingsOperator::storageModel({}, "x").available.percent, 0.0)
        << "no capacity: no share, no division by zero";
    // No figures: the row says why rather than "Capacity 0 KB".
    for (const auto& [problem, key] : {std::pair{DeviceStorageStatistics::Problem::notWritable,
                                                 "Settings__StorageStatistics_NotWritable"},
                                       std::pair{DeviceStorageStatistics::Problem::unreachable,
                                                 "Settings__StorageStatistics_Unreachable"}}) {
        DeviceStorageStatistics none;
        none.problem = problem;
        EXPECT_EQ(MainSettingsOperator::storageModel(none, "x").deviceCapacity,
                  StringTable::main()->localized(key));
    }
}

// The card's rows say its wear, what was written, until when it lasts and what the last
// read-back found, each with figures of its own: none of them restates another.
TEST(CardTextsTest, WearAndReadBackAsTheStorageSectionSaysThem) {
    struct WearCase {
        std::optional<CardWearEstimate> wear;
        std::vector<std::string> titleHas;
        std::vector<std::string> detailsHas;
    };
    // Noon keeps the date steady, as a time zone can move it by a day at most; the check asks only
    // for the year and month.
    const Date replaceBy{86400.0 * 10000 + 43200};  // 2028-05-19 at noon UTC
    const std::vector<WearCase> wears{
        {std::nullopt, {text("Settings__Card_WearUnknown")}, {}},
        {CardWearEstimate{"A", 0, 5'000'000'000, 500, 0, 1e9, std::nullopt},
         {text("Settings__Card_WearNoSize")},
         {"5 GB"}},
        {CardWearEstimate{"A", 64'000'000'000, 1'600'000'000'000, 500, 5.0, 1e9, replaceBy},
         {"5.0 %", "500"},
         {"1,600 GB", "2028-05-"}},
        {CardWearEstimate{"A", 64'000'000'000, 3'200'000'000'000, 3000, 50.0, 0, std::nullopt},
         {"50 %", "3000"},
         {"3,200 GB", text("Settings__Card_WrittenNoDate").substr(3)}},
        {CardWearEstimate{"A", 1'000'000'000, 600'000'000'000, 500, 120.0, 1e9, replaceBy},
         {"120 %"},
         {text("Settings__Card_WrittenReplaceNow").substr(3)}},
    };
    for (const auto& c : wears) {
        const auto model = MainSettingsOperator::cardWearModel(c.wear);
        for (const auto& piece : c.titleHas) {
            EXPECT_NE(model.title.find(piece), std::string::npos) << model.title << " / " << piece;
        }
        for (const auto& piece : c.detailsHas) {
            ASSERT_TRUE(model.subtitle);
            EXPECT_NE(model.subtitle->find(piece), std::string::npos)
                << *model.subtitle << " / " << piece;
        }
        // A "%@" still in the text would mean that a placeholder was not given its figure.
        EXPECT_EQ(model.title.find("%@"), std::string::npos);
        EXPECT_EQ(model.subtitle.value_or("").find("%@"), std::string::npos);
    }
    // An empty outcome stands for a card that has not been read back yet. That row still has a
    // subtitle, but only a finished check can name the file it read.
    const std::pair<std::optional<ReadBackResult::Outcome>, const char*> checks[] = {
        {std::nullopt, "Settings__Card_CheckNotYet"},
        {ReadBackResult::Outcome::passed, "Settings__Card_CheckPassed"},
        {ReadBackResult::Outcome::mismatch, "Settings__Card_CheckMismatch"},
        {ReadBackResult::Outcome::unreadable, "Settings__Card_CheckUnreadable"},
    };
    for (const auto& [outcome, key] : checks) {
        std::optional<ReadBackResult> check;
        if (outcome) {
            check = ReadBackResult{*outcome, "123.000000-=-60.000000.mov", Date{0}, 1, 0.1, ""};
        }
        const auto model = MainSettingsOperator::cardCheckModel(check);
        EXPECT_EQ(model.title, text(key));
        // The comparison above could not notice a missing entry if the lookup gave back the key
        // itself, since both sides would then hold the key.
        EXPECT_NE(model.title, key) << "the key has an English text";
        ASSERT_TRUE(model.subtitle);
        if (check) {
            EXPECT_NE(model.subtitle->find("123.000000-=-60.000000.mov"), std::string::npos);
        }
    }
}

// A share of 0.001 of 300 would be 0.3 wide, too thin to see, so it is raised to the minimum of 2.
// Two equal halves of 100 come out at 50.5 each, and an empty list of shares gives an empty list
// of widths.
TEST(StorageBarTest, PiecesAtLeastTwoWideTheRestToTheWidest) {
    EXPECT_EQ(usageBarWidths({0.5, 0.5}, 100), (std::vector<double>{50.5, 50.5}));
    const auto widths = usageBarWidths({0.001, 0.999}, 300);
    EXPECT_EQ(widths[0], 2.0);
    EXPECT_TRUE(usageBarWidths({}, 100).empty());
}

// The options are listed in ascending order, so "the last" is also the highest. A rate of 20 among
// 7, 15 and 30 falls to 15, the nearest below, while 7 with only 15 and 30 on offer has nothing
// below it and goes to 30. With no options there is no rate to give, and the result is empty.
TEST(FrameRateCorrectionTest, KeepsOrFallsToTheHighestBelowOrTheLast) {
    struct Case {
        std::vector<std::int64_t> options;
        std::int64_t old;
        std::int64_t expected;
    };
    const Case cases[] = {
        {{7, 15, 30}, 60, 30},      // 720p60 → 4K: 30
        {{7, 15, 30, 60}, 30, 30},  // still offered
        {{15, 30}, 7, 30},          // below every option: the last
        {{7, 15, 30}, 20, 15},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(correctedFrameRate(c.options, c.old), c.expected) << c.old;
    }
    EXPECT_FALSE(correctedFrameRate({}, 30));
}

// Pins the mail word for word, since the body and the log are meant to be read by a person. Of the
// five display values four reach the log, and of the storage figures the total of 100 does not.
// The segment length is a floating-point number and so prints as 300.0, while the frame rate and
// loop print as whole numbers.
TEST(SupportMailTest, SubjectBodyAndLogAttachment) {
    VideoConfiguration video{true, VideoResolution::_1080p, VideoCompression::high, 30, 300, 5};
    DisplayConfiguration display{true, false, false, true, true};
    LogMailComposeProvider provider(video, display, {100, 10, 20, 30, 40}, "Trovix", "0.1.0 (7)",
                                    {"Raspberry Pi 4 Model B", "Debian GNU/Linux 12 (bookworm)",
                                     "English (United Kingdom)", "en-GB"});
    const auto model = provider.mailModel();
    EXPECT_EQ(model.subject, "Trovix 0.1.0 (7)");
    EXPECT_EQ(model.body,
              "<br><br><br><hr>Platform: Raspberry Pi 4 Model B-Debian GNU/Linux 12 (bookworm)"
              "<br>Locale: English (United Kingdom) , en-GB");
    EXPECT_TRUE(model.isHTML);
    EXPECT_EQ(model.recipients, std::vector<std::string>{TROVIX_SUPPORT_EMAIL});
    ASSERT_TRUE(model.attachment);
    EXPECT_EQ(model.attachment->second, "log.txt");
    EXPECT_EQ(model.attachment->first,
              "video_audio: true\nvideo_quality: 1080p HD high\nvideo_fps: 30\n"
              "video_segmentLength: 300.0\nvideo_segmentsInLoop: 5\n\n"
              "display_speed: true\ndisplay_coordinates: false\ndisplay_time: true\n"
              "display_heading: false\n\n"
              "storage_otherApps: 20\nstorage_trovix: 30\nstorage_tempRecords: 40\n"
              "storage_available: 10\n");
    // For a plain text mail each <br> becomes a line break and the <hr> a line of ten dashes with
    // its own break after it, so the words stay the same in both forms.
    EXPECT_EQ(plainTextBody(model),
              "\n\n\n----------\nPlatform: Raspberry Pi 4 Model B-Debian GNU/Linux 12 "
              "(bookworm)\nLocale: English (United Kingdom) , en-GB");

    LogMailComposeProvider unknownLocale(video, display, {}, "Trovix", "1", {"m", "s", "", ""});
    const auto body = unknownLocale.mailModel().body;
    // "Locale: " is eight characters long. With both the language name and the code empty, the
    // body ends right there, without the " , " that otherwise separates the two.
    EXPECT_EQ(body.substr(body.size() - 8), "Locale: ");
}

// The product address's own query is dropped and not extended, so "ref=app&x=1" disappears, while
// a fragment such as "#top" is kept and stays behind the new query.
TEST(ReviewAddressTest, TheQueryIsReplacedByTheReviewAction) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://quillmoor.com/trovix", "https://quillmoor.com/trovix?action=write-review"},
        {"https://quillmoor.com/trovix?ref=app&x=1#top",
         "https://quillmoor.com/trovix?action=write-review#top"},
    };
    for (const auto& [product, review] : cases) {
        EXPECT_EQ(AboutService::reviewURL(*Url::parse(product)).string(), review);
    }
}

}  // namespace
}  // namespace trovix
