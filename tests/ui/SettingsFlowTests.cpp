// The settings area on real settings in memory, tried by clicks: the main rows, option screens,
// the frame-rate correction, About's addresses, the support mail without a mail program, and
// phone access serving the real page.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <fstream>
#include <regex>
#include <sstream>

#include "Core/DIContainer/DIContainer.h"
#include "Core/Environment/EnvironmentProvider.h"
#include "Core/Environment/InfoDictionary.h"
#include "Curl.h"
#include "Engine/PhoneAccessService.h"
#include "Flow/Settings/SettingsCoordinator.h"
#include "MemoryDefaultsDomain.h"
#include "Modules/Settings/Main/View/SettingsViewController.h"
#include "Platform/Desktop/XdgDesktopLauncher.h"
#include "Platform/Dispatch/QtMainQueue.h"
#include "Platform/Locale/ILocaleInfo.h"
#include "Platform/Security/Signing.h"
#include "RecorderFakes.h"
#include "RecordingLogWriter.h"
#include "Services/About/IAboutService.h"
#include "Services/CardHealth/CardHealth.h"
#include "Services/DeviceConfig/DeviceConfig.h"
#include "Services/DeviceStorageProvider/IDeviceStorageProvider.h"
#include "Services/Evidence/DeviceKey.h"
#include "Services/Evidence/SegmentHashChain.h"
#include "Services/FleetUpload/FleetUploader.h"
#include "Services/Permissions/IPermissionsProvider.h"
#include "Services/UnitsProvider/UnitsProvider.h"
#include "TemporaryDirectory.h"
#include "UI/AlertPanel.h"
#include "UI/BaseNavigationController.h"
#include "UI/Localized.h"
#include "UI/NavigationBar.h"
#include "UI/Table/PairingCell.h"
#include "UI/Table/SelectionCells.h"
#include "UI/Table/SingleLineCell.h"
#include "UI/Table/TableView.h"
#include "UI/Table/TableViewController.h"
#include "Utils/DefaultsStorage/DefaultsStorage.h"
#include "Utils/RecordingSettings/RecordingSettings.h"
#include "Utils/UserSettings/UserSettings.h"

namespace trovix {
namespace {

// Passed to UnitsProvider in the fixture, so the units the screens start with come from this fixed
// metric answer and not from the locale of the machine running the tests.
class EnglishLocale final : public ILocaleInfo {
public:
    bool usesMetricSystem() const override { return true; }
    std::string identifier() const override { return "en_GB"; }
};

// Camera and location are granted for good, while the microphone's answer is read from a public
// field at each call. A test can therefore refuse it before the screens open and grant it while an
// alert is showing.
class Permissions final : public IPermissionsProvider {
public:
    PermissionState cameraAccess() const override { return PermissionState::granted; }
    PermissionState microphoneAccess() const override { return microphone; }
    bool locationAccess() const override { return true; }
    PermissionState microphone = PermissionState::granted;
};

// Nothing here touches a disk: the listing is empty, and removing or moving does nothing. Tests
// that need real files put them in the fixture's temporary folder instead.
class Storage final : public IDeviceStorageProvider {
public:
    const std::filesystem::path& tempRecordsDirectory() const override { return folder; }
    const std::filesystem::path& recordsDirectory() const override { return folder; }
    std::optional<std::int64_t> freeSpace() const override { return 16'000'000'000; }
    DeviceStorageStatistics statistics() const override {
        // The last four figures add up to the first: 16 + 40 + 3 + 5 = 64 billion bytes. The
        // second is also what freeSpace() returns. Change them together, or the storage figures
        // contradict each other.
        return {64'000'000'000, 16'000'000'000, 40'000'000'000, 3'000'000'000, 5'000'000'000};
    }
    std::vector<std::filesystem::path> contentsOfDirectory(
        const std::filesystem::path&) const override {
        return {};
    }
    void remove(const std::filesystem::path&) override {}
    void move(const std::filesystem::path&, const std::filesystem::path&) override {}
    std::filesystem::path folder = "/nowhere";
};

// Events are kept in the order they arrive, so a test can look at the last one. Settings reports
// are only counted, and the remaining calls are dropped.
class CountingAnalytics final : public IAnalyticsService {
public:
    void logEvent(EventKeys key, EventAction action) override { events.emplace_back(key, action); }
    void logSegmentDelete(bool) override {}
    void logOnboardingStep(int) override {}
    void setSettingsProperties(const RecordingConfiguration&, MeasureSystem, bool) override {
        // The reported values are ignored. Tests compare this count before and after a tap to see
        // that one choice sends one report.
        ++reports;
    }
    void setSegmentCounts(std::size_t, std::size_t) override {}
    int reports = 0;
    std::vector<std::pair<EventKeys, EventAction>> events;
};

// No browser and no mail program: what was asked is kept.
class RecordingLauncher final : public IDesktopLauncher {
public:
    bool openURL(const std::string& address) override {
        opened.push_back(address);
        // Answers as if the address had opened, so the flow goes on as it would with a working
        // browser.
        return true;
    }
    void composeMail(const std::vector<std::string>&, const std::string& subject,
                     const std::string&, const std::filesystem::path& attachment,
                     std::function<void(bool)> done) override {
        mails.push_back(subject);
        // Only the path is kept, not the content, so a test reading the attachment depends on the
        // file still being there after composeMail has returned.
        attachments.push_back(attachment);
        // The refusal is given before composeMail returns. Whatever the flow does about a mail
        // that did not open has therefore been set off by the time the tap on the mail row ends,
        // and the test needs no wait.
        done(false);
    }
    std::vector<std::string> opened;
    std::vector<std::string> mails;
    std::vector<std::filesystem::path> attachments;
};

// A file that cannot be opened gives an empty text, so two such files would compare equal. The
// About test therefore looks for a known line in the attachment before it compares the saved log
// with it.
std::string contents(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Goes through all descendants of the window and returns the first alert that is showing, or null.
// Hidden panels are skipped, and since isVisible() also needs visible parents, the window must
// have been shown, which open() does.
AlertPanel* visibleAlert(QWidget* window) {
    for (auto* widget : window->findChildren<QWidget*>()) {
        if (auto* panel = dynamic_cast<AlertPanel*>(widget); panel && panel->isVisible()) {
            return panel;
        }
    }
    return nullptr;
}

// An engine that is never asked to record: the page only reads its state here.
class IdleEngine final : public IRecordingEngine {
public:
    void addObserver(std::weak_ptr<IRecordingEngineObserver>) override {}
    void prepare() override {}
    void startCamera() override {}
    void stopCamera() override {}
    void applySettings() override {}
    void checkCameraAccess() override {}
    void startRecording() override {}
    void stopRecording() override {}
    void protectMoment() override {}
    void protectAfterImpact(double, Date) override {}
    void setParkingModeAllowed(bool) override {}
    void parkedSignal(bool) override {}
    void toggleParkingMode() override {}
    void ignitionChanged(bool) override {}
    void motionFelt() override {}
    bool isInParkingMode() const override { return false; }
    bool isRecording() const override { return false; }
    void setFocus(CameraFocusMode) override {}
    void setCameraOrientation(CameraOrientation) override {}
    void setDrawableSize(Size) override {}
    void draw(RenderCanvas) override {}
};

// The title must match the button's whole text, so callers pass the localized string. A hidden
// button with the same text is passed over, and null means none is showing.
QPushButton* button(QWidget* parent, const QString& title) {
    for (auto* candidate : parent->findChildren<QPushButton*>()) {
        if (candidate->text() == title && candidate->isVisible()) {
            return candidate;
        }
    }
    return nullptr;
}

// Each test works in the same order. The constructor registers the services, the test then changes
// settings or registers optional services, and only after that does open() build the screens from
// the container. From there on the test taps rows and checks both the stored value and what the
// rows say. Optional services such as CardHealth, FleetUploader or PhoneAccessService must be
// registered before open(), because the tests expect their rows from the first look.
class SettingsFlowTest : public ::testing::Test {
protected:
    // Members are initialized before this body runs, so the shared objects registered here are the
    // very ones a test later reads, such as settings and analytics.
    SettingsFlowTest() {
        container.registerObject<IRecordingSettings>(settings);
        container.registerObject<IUnitsProvider>(units);
        container.registerObject<IAnalyticsService>(analytics);
        // The board's name matters to the quality test, which expects 1080p to be limited to 30
        // frames a second on it.
        container.registerObject<IDeviceConfig>(
            std::make_shared<DeviceConfig>("Raspberry Pi 3 Model B", false));
        container.registerObject<IPermissionsProvider>(permissions);
        container.registerObject<IDeviceStorageProvider>(std::make_shared<Storage>());
        container.registerObject<IUserSettings>(userSettings);
        container.registerObject<IAboutService>(std::make_shared<AboutService>(
            std::make_shared<EnvironmentProvider>(mainInfoDictionary()), identity));
    }
    // The phone page as the application runs it, on loopback at a port the system chooses,
    // already given the recorder's engine.
    void servePhonePage(std::optional<std::uint16_t> port = std::uint16_t{0}) {
        // Must run before open(), so that the container already holds the service when the screens
        // are built. With port 0 the real port is known only once the page is served, which is why
        // the phone test reads it from the screen.
        PhoneAccessService::Config config;
        config.address = "127.0.0.1";
        config.port = port;
        // The sessions and thumbnails are kept under the test's temporary folder, so pairing a
        // phone here leaves the sessions of a real installation alone.
        config.sessionsFile = folder.path() / "phone-sessions";
        config.thumbnailsFolder = folder.path() / "Thumbnails";
        phoneAccess = PhoneAccessService::make(config, userSettings,
                                               std::make_shared<testing::FakeRecordsManager>(),
                                               std::make_shared<QtMainQueue>(), logger);
        // The engine attached here is let go again by detach() in TearDown.
        phoneAccess->attach(std::make_shared<IdleEngine>(), nullptr);
        container.registerOptional<PhoneAccessService>(phoneAccess);
    }
    void open() {
        // A real window is created and shown, because the helpers click on widgets and look only
        // at visible alerts and buttons. TearDown deletes it.
        navigation = new BaseNavigationController();
        navigation->resize(1024, 600);
        navigation->show();
        // The platform parts are replaced by answers the test controls. Saving the log always
        // yields savedLog, as if the user had picked that place, and the list of drives is copied
        // from mountedDrives at each request, so a test can pull a drive between two screens.
        coordinator = std::make_shared<SettingsCoordinator>(
            navigation, container, std::make_shared<SettingsCoordinatorFactory>(),
            SettingsCoordinator::Platform{launcher,
                                          [this](QWidget*) { return std::optional(savedLog); },
                                          [this] { return mountedDrives; }});
        // Counts the calls and does not just note that one came, so a flow that finished twice
        // would show up as 2.
        coordinator->onFinish = [this] { ++finished; };
        coordinator->start();
        // Runs the event loop until the main table is there with its five sections. The fixed row
        // positions used by the tests rely on that number.
        QTRY_VERIFY(table() && table()->numberOfSections() == 5);
    }
    // Runs even when a test stops early at a failed ASSERT. The window goes first, so no screen is
    // left when the phone service lets go of its engine. A test that never called open() deletes a
    // null pointer, which does nothing.
    void TearDown() override {
        delete navigation;
        if (phoneAccess) {
            phoneAccess->detach();
        }
    }

    // Looked up afresh at each call, because the top screen changes with every push and pop. It is
    // null when there is no window or the top screen is of neither kind, so tests first wait for
    // the expected controller and only then use the rows.
    TableView* table() const {
        auto* top = navigation ? navigation->topController() : nullptr;
        if (auto* main = dynamic_cast<SettingsViewController*>(top)) {
            return main->tableView();
        }
        if (auto* option = dynamic_cast<TableViewController*>(top)) {
            return option->tableView();
        }
        return nullptr;
    }
    // Scrolls the row into view and taps it.
    void tap(IndexPath path) {
        table()->scrollToRow(path);
        QWidget* cell = table()->cellAt(path);
        // A failed ASSERT in a helper leaves only this helper, not the test that called it. The
        // test goes on with its next line, so one missing cell may be followed by further
        // failures.
        ASSERT_NE(cell, nullptr);
        // The point lies a third of the way across and halfway down: in a cell of 900 by 60 it is
        // (300, 30). The press and release are delivered before mouseClick returns, which lets
        // tests check a stored value on the next line.
        QTest::mouseClick(cell, Qt::LeftButton, {}, QPoint(cell->width() / 3, cell->height() / 2));
    }
    QString title(IndexPath path) {
        table()->scrollToRow(path);
        auto* cell = dynamic_cast<SingleLineCell*>(table()->cellAt(path));
        // A row whose cell is of another kind gives "?", so a comparison fails with a readable
        // value instead of reading through a null pointer. subtitle() does the same.
        return cell ? cell->form.titleLabel->text() : QStringLiteral("?");
    }
    QString subtitle(IndexPath path) {
        table()->scrollToRow(path);
        auto* cell = dynamic_cast<SingleLineCell*>(table()->cellAt(path));
        return cell ? cell->form.subtitleLabel->text() : QStringLiteral("?");
    }
    // Null when the row holds another kind of cell. The phone test uses this to tell an open
    // pairing, which shows the code, from the plain row that offers to start one.
    PairingCell* pairingCell(IndexPath path) {
        table()->scrollToRow(path);
        return dynamic_cast<PairingCell*>(table()->cellAt(path));
    }
    // What zbarimg reads in a picture of a QR code.
    std::string decodedQrCode(const QPixmap& picture) {
        const auto file = folder.path() / "qr-code.png";
        // Every failure on the way, whether in saving the picture or in starting the reader, ends
        // in an empty text. The caller's pattern then fails to match, so a machine without zbarimg
        // fails the test and does not pass it by accident.
        if (!picture.save(QString::fromStdString(file.string()), "PNG")) {
            return {};
        }
        std::FILE* reader =
            popen(("zbarimg --raw -q '" + file.string() + "' 2>/dev/null").c_str(), "r");
        if (reader == nullptr) {
            return {};
        }
        std::string text;
        char buffer[256];
        // fgets delivers at most 255 characters at a time, so a longer line arrives in pieces that
        // are joined here.
        while (std::fgets(buffer, sizeof buffer, reader) != nullptr) {
            text += buffer;
        }
        pclose(reader);
        // The reader ends its output with a newline. The caller matches the whole text against a
        // pattern, and a newline left at the end would make that fail.
        while (!text.empty() && text.back() == '\n') {
            text.pop_back();
        }
        return text;
    }
    // Reads the tick from the accessible description, so it checks what a screen reader is told as
    // well as the choice itself. A row of another kind counts as not ticked.
    bool ticked(IndexPath path) {
        table()->scrollToRow(path);
        auto* cell = dynamic_cast<SingleLineSelectionCell*>(table()->cellAt(path));
        return cell && cell->accessibleDescription() == QStringLiteral("selected");
    }
    // On an option screen this returns to the main settings. On the main settings it ends the
    // flow, which the tests see as finished becoming 1.
    void back() { QTest::mouseClick(navigation->navigationBar().backButton(), Qt::LeftButton); }

    // The order of the members from here down matters, because they are initialized in the order
    // they are declared: identity reads key, defaults needs domain, the settings objects need
    // defaults and logger, and savedLog needs folder. Moving one above what it uses would have it
    // read an object that does not exist yet.
    const DeviceKey key = DeviceKey::generate();
    const DeviceIdentity identity{key.fingerprint(), key.publicKeyText()};
    std::shared_ptr<testing::MemoryDefaultsDomain> domain =
        std::make_shared<testing::MemoryDefaultsDomain>();
    // Shared by the recording settings, the user settings and the units, all over one domain in
    // memory. What a screen stores through userSettings can therefore be read back through
    // defaults, as the phone test does.
    std::shared_ptr<DefaultsStorage> defaults =
        std::make_shared<DefaultsStorage>(domain, RecordingDefaultValues{});
    std::shared_ptr<testing::RecordingLogWriter> logger =
        std::make_shared<testing::RecordingLogWriter>();
    std::shared_ptr<RecordingSettings> settings =
        std::make_shared<RecordingSettings>(defaults, logger);
    std::shared_ptr<UserSettings> userSettings = std::make_shared<UserSettings>(defaults, logger);
    std::shared_ptr<UnitsProvider> units =
        std::make_shared<UnitsProvider>(defaults, logger, EnglishLocale());
    std::shared_ptr<CountingAnalytics> analytics = std::make_shared<CountingAnalytics>();
    std::shared_ptr<Permissions> permissions = std::make_shared<Permissions>();
    std::shared_ptr<RecordingLauncher> launcher = std::make_shared<RecordingLauncher>();
    testing::TemporaryDirectory folder;
    // Where the coordinator is told to save the log. Nothing is there until the About test presses
    // the save button.
    std::filesystem::path savedLog = folder.path() / "log.txt";
    DIContainer container;
    BaseNavigationController* navigation = nullptr;
    std::shared_ptr<SettingsCoordinator> coordinator;
    // Stays null unless the test calls servePhonePage(), and TearDown checks for that.
    std::shared_ptr<PhoneAccessService> phoneAccess;
    int finished = 0;
    std::vector<MountedDrive> mountedDrives;  // what the machine has mounted, as the test says
};

// Each pair is section, then row, both counted from 0, so {1, 2} is the third row of the second
// section. kAbout holds only while no optional service adds a row before it: with fleet upload or
// phone access registered, About moves to {4, 1}.
constexpr IndexPath kAudio{1, 0}, kQuality{1, 1}, kLength{1, 2}, kHeading{2, 2}, kAbout{4, 0};

TEST_F(SettingsFlowTest, VideoQualityCorrectsTheFrameRateAndReportsEachChange) {
    // Both values are set before the screens open, so the test starts from a frame rate that the
    // later choice of 1080p cannot keep.
    settings->setVideoResolution(VideoResolution::_720p);
    settings->setVideoFrameRate(60);
    open();
    tap(kQuality);
    QTRY_VERIFY(dynamic_cast<TableViewController*>(navigation->topController()));
    EXPECT_EQ(navigation->navigationBar().title(), localized("VideoQuality__Title"));
    // This board records 1080p at 30 fps at most: choosing it brings 60 down to 30.
    ASSERT_EQ(table()->numberOfRows(0), 3) << "480p, 720p, 1080p";
    tap({0, 2});
    EXPECT_EQ(settings->videoResolution(), VideoResolution::_1080p);
    // Nobody tapped a frame rate: the tap on the resolution alone brought 60 down to 30.
    EXPECT_EQ(settings->videoFrameRate(), 30);
    EXPECT_EQ(table()->numberOfRows(1), 3) << "7, 15, 30";
    // The second section lists the rates that go with the new resolution. 30 is the third of 7, 15
    // and 30, so its tick is at row 2.
    EXPECT_TRUE(ticked({1, 2}));
    EXPECT_TRUE(ticked({0, 2}));
    // The tap changed two settings, the resolution and the frame rate, yet it is reported once. A
    // report for each stored value would give 2 here.
    EXPECT_EQ(analytics->reports, 1);
    tap({2, 0});
    EXPECT_EQ(settings->videoCompression(), VideoCompression::low);
    EXPECT_EQ(analytics->reports, 2);
    back();
    QTRY_VERIFY(dynamic_cast<SettingsViewController*>(navigation->topController()));
    // The main row joins all three choices, so this one line shows that the resolution, the
    // corrected rate and the compression were all picked up on return.
    EXPECT_EQ(subtitle(kQuality), QStringLiteral("1080p HD, 30 fps, Low"));
}

TEST_F(SettingsFlowTest, SegmentLengthIsStoredAtOnceAndShownOnReturn) {
    open();
    tap(kLength);
    QTRY_VERIFY(dynamic_cast<TableViewController*>(navigation->topController()));
    EXPECT_EQ(table()->numberOfRows(0), 5);
    EXPECT_TRUE(ticked({0, 1})) << "5 min, the default";
    tap({0, 3});
    // The length is stored in seconds: the fourth choice is 20 minutes, and 20 x 60 = 1200.
    EXPECT_EQ(settings->segmentLength(), 1200.0);
    EXPECT_TRUE(ticked({0, 3}));
    // The old tick must go in the same step, since the choices exclude one another.
    EXPECT_FALSE(ticked({0, 1}));
    EXPECT_EQ(analytics->reports, 1);
    back();
    QTRY_VERIFY(dynamic_cast<SettingsViewController*>(navigation->topController()));
    EXPECT_EQ(subtitle(kLength), QStringLiteral("20 ") + localized("Unit__Minute"));
    tap(kLength);
    QTRY_VERIFY(dynamic_cast<TableViewController*>(navigation->topController()));
    EXPECT_TRUE(ticked({0, 3})) << "reopened: the stored value";
}

// The loop by the card: "As much as fits" is offered beside the counts, stored at once, and
// both its own row and the storage section's loop row say it on return.
// The storage section chooses where the videos go among the internal folder and the mounted
// drives, and what a missing drive means at the start; both are kept for the next start, and
// a chosen drive that is pulled stays listed and ticked, said as not mounted.
TEST_F(SettingsFlowTest, TheVideosFolderIsChosenAmongTheMountedDrivesAndKeptForTheNextStart) {
    // Both rows lie in the section at index 3: the first says where the videos go, the second what
    // happens when that drive is missing at the start.
    constexpr IndexPath kLocation{3, 0}, kFallback{3, 1};
    // Each entry is a mount point followed by its device. They are set before open(), but the list
    // is asked for again later, which the second half of the test uses.
    mountedDrives = {{"/media/driver/SDCARD", "/dev/mmcblk0p1"},
                     {"/media/driver/STICK", "/dev/sdb1"}};
    open();
    EXPECT_EQ(title(kLocation), localized("Settings__Storage_Location"));
    EXPECT_EQ(subtitle(kLocation), localized("Storage__Internal"));
    for (const IndexPath& row : {kLocation, kFallback}) {
        table()->scrollToRow(row);
        QWidget* cell = table()->cellAt(row);
        ASSERT_NE(cell, nullptr);
        EXPECT_TRUE(cell->accessibleName().startsWith(title(row))) << "named for a screen reader";
    }

    tap(kLocation);
    QTRY_VERIFY(dynamic_cast<TableViewController*>(navigation->topController()));
    EXPECT_EQ(navigation->navigationBar().title(), localized("Settings__Storage_Location"));
    ASSERT_EQ(table()->numberOfRows(0), 3) << "the internal folder and the two drives";
    EXPECT_TRUE(ticked({0, 0}));
    tap({0, 1});
    // The stored value is a folder on the drive and not the bare mount point: /media/driver/SDCARD
    // becomes /media/driver/SDCARD/Trovix.
    EXPECT_EQ(userSettings->documentsFolder(),
              std::optional<std::string>("/media/driver/SDCARD/Trovix"))
        << "stored at once";
    EXPECT_TRUE(ticked({0, 1}));
    EXPECT_FALSE(ticked({0, 0}));
    back();
    QTRY_VERIFY(dynamic_cast<SettingsViewController*>(navigation->topController()));
    EXPECT_TRUE(subtitle(kLocation).startsWith(QStringLiteral("/media/driver/SDCARD/Trovix")))
        << subtitle(kLocation).toStdString();
    EXPECT_TRUE(subtitle(kLocation).endsWith(localized("Storage__FromNextStart")))
        << "this run records where it started";

    mountedDrives = {{"/media/driver/STICK", "/dev/sdb1"}};  // the card pulled out
    tap(kLocation);
    QTRY_VERIFY(dynamic_cast<TableViewController*>(navigation->topController()));
    // The count is 3 again, but made up differently: the internal folder, the one drive still
    // mounted, and the chosen card that is gone. The missing card comes last, so its tick has
    // moved from row 1 to row 2.
    ASSERT_EQ(table()->numberOfRows(0), 3) << "the chosen card stays listed";
    EXPECT_TRUE(ticked({0, 2}));
    table()->scrollToRow({0, 2});
    ASSERT_NE(table()->cellAt({0, 2}), nullptr);
    EXPECT_TRUE(
        table()->cellAt({0, 2})->accessibleName().contains(localized("Storage__NotMounted")))
        << table()->cellAt({0, 2})->accessibleName().toStdString();
    tap({0, 0});
    // The internal folder is stored as no value at all, not as a path, so an empty optional is the
    // proof that the choice was undone.
    EXPECT_EQ(userSettings->documentsFolder(), std::nullopt) << "back to the internal folder";
    back();
    QTRY_VERIFY(dynamic_cast<SettingsViewController*>(navigation->topController()));
    EXPECT_EQ(subtitle(kLocation), localized("Storage__Internal"));

    // Nothing has been chosen yet, so this is the default: wait for the missing drive. The tap on
    // the second row below turns on the use of the internal folder instead.
    EXPECT_EQ(subtitle(kFallback), localized("Storage__FallbackWait"));
    tap(kFallback);
    QTRY_VERIFY(dynamic_cast<TableViewController*>(navigation->topController()));
    EXPECT_EQ(navigation->navigationBar().title(), localized("Settings__Storage_Fallback"));
    ASSERT_EQ(table()->numberOfRows(0), 2);
    EXPECT_TRUE(ticked({0, 0}));
    tap({0, 1});
    EXPECT_TRUE(userSettings->isStorageFallbackOn());
    back();
    QTRY_VERIFY(dynamic_cast<SettingsViewController*>(navigation->topController()));
    EXPECT_EQ(subtitle(kFallback), localized("Storage__FallbackInternal"));
}

TEST_F(SettingsFlowTest, TheLoopCanKeepAsMuchAsFits) {
    // kLoop is the option row in the video section, and kLoopHolds the storage section's row about
    // the same loop. The second position holds only because this test registers no CardHealth:
    // with one, the card's wear stands at {0, 1}.
    constexpr IndexPath kLoop{1, 3}, kLoopHolds{0, 1};
    open();
    tap(kLoop);
    QTRY_VERIFY(dynamic_cast<TableViewController*>(navigation->topController()));
    ASSERT_EQ(table()->numberOfRows(0), 6);
    tap({0, 5});
    // One setting holds either a count of segments or this special value, so code that reads it
    // must tell the two apart before it calculates with it.
    EXPECT_EQ(settings->segmentsInLoop(), SegmentsInLoopRange::asMuchAsFits);
    EXPECT_TRUE(ticked({0, 5}));
    back();
    QTRY_VERIFY(dynamic_cast<SettingsViewController*>(navigation->topController()));
    EXPECT_EQ(subtitle(kLoop), localized("SegmentsLoop__AsMuchAsFits"));
    EXPECT_TRUE(subtitle(kLoopHolds).endsWith(localized("SegmentsLoop__AsMuchAsFits")))
        << subtitle(kLoopHolds).toStdString();
    tap(kLoop);
    QTRY_VERIFY(dynamic_cast<TableViewController*>(navigation->topController()));
    EXPECT_TRUE(ticked({0, 5})) << "reopened: the stored choice";
    // Going back from the special value to a plain count must work too: the second choice stores
    // 5.
    tap({0, 1});
    EXPECT_EQ(settings->segmentsInLoop(), 5);
}

// The video group's option rows each open a screen of choices; a tap stores the choice at once
// and the row says it when the settings show again.
TEST_F(SettingsFlowTest, ImpactSensitivityAndParkingModeAreChosenOnTheirOwnScreens) {
    // One table drives the same round for three settings. current and chosen are row numbers on
    // the option screen: for the impact sensitivity, row 2 of 4 is ticked at first and row 3 is
    // tapped, which takes it from medium to high. Parking mode starts on, so its tap goes from row
    // 1 to row 0. stored reads the result back through the settings interface, apart from what the
    // screen shows.
    const struct {
        IndexPath row;
        const char* title;
        int choices;
        int current;
        int chosen;
        const char* subtitleBefore;
        const char* subtitleAfter;
        std::function<bool(const IUserSettings&)> stored;
    } cases[] = {
        {{1, 4},
         "ImpactSensitivity__Title",
         4,
         2,
         3,
         "ImpactSensitivity__Medium",
         "ImpactSensitivity__High",
         [](const IUserSettings& user) {
             return user.impactSensitivity() == ImpactSensitivity::high;
         }},
        {{1, 5},
         "ParkingMode__Title",
         2,
         1,
         0,
         "ParkingMode__On",
         "ParkingMode__Off",
         [](const IUserSettings& user) { return !user.isParkingModeOn(); }},
        {{1, 6},
         "ParkingWhenStill__Title",
         2,
         0,
         1,
         "ParkingWhenStill__Off",
         "ParkingWhenStill__On",
         [](const IUserSettings& user) { return user.isParkingWhenStillOn(); }},
    };
    // Opened once for all cases, so each round has to end on the main settings for the next one to
    // find its row.
    open();
    for (const auto& c : cases) {
        // Adds the case's title to each failure message, since all cases fail on the same lines.
        SCOPED_TRACE(c.title);
        EXPECT_EQ(subtitle(c.row), localized(c.subtitleBefore));
        tap(c.row);
        QTRY_VERIFY(dynamic_cast<TableViewController*>(navigation->topController()));
        EXPECT_EQ(navigation->navigationBar().title(), localized(c.title));
        ASSERT_EQ(table()->numberOfRows(0), c.choices);
        EXPECT_TRUE(ticked({0, c.current}));
        tap({0, c.chosen});
        EXPECT_TRUE(c.stored(*userSettings)) << "stored at once";
        EXPECT_TRUE(ticked({0, c.chosen}));
        back();
        QTRY_VERIFY(dynamic_cast<SettingsViewController*>(navigation->topController()));
        EXPECT_EQ(subtitle(c.row), localized(c.subtitleAfter));
    }
}

TEST_F(SettingsFlowTest, SwitchesFlipOnATapAndADeniedMicrophoneAlerts) {
    // Refused before the screens open, so the audio row is drawn without the permission from the
    // start.
    permissions->microphone = PermissionState::refused;
    open();
    EXPECT_TRUE(ticked(kHeading));
    tap(kHeading);
    EXPECT_FALSE(settings->showHeading());
    EXPECT_FALSE(ticked(kHeading));

    // The row is not ticked although the setting is on, as the check of recordAudio() below shows:
    // the tick needs both the setting and the microphone's permission.
    EXPECT_FALSE(ticked(kAudio));
    tap(kAudio);
    // The alert is looked for right after the tap, with no wait. The setting must stay as it is,
    // because what is missing is the permission and not the driver's wish.
    AlertPanel* alert = visibleAlert(navigation);
    ASSERT_NE(alert, nullptr);
    EXPECT_TRUE(settings->recordAudio()) << "unchanged";
    // A microphone plugged in meanwhile: "Settings" checks again.
    permissions->microphone = PermissionState::granted;
    QPushButton* again = button(alert, localized("Action__Settings"));
    ASSERT_NE(again, nullptr);
    QTest::mouseClick(again, Qt::LeftButton);
    // The tick returns without the setting being written here. It was on all along, and the
    // permission was all that was missing.
    QTRY_VERIFY(ticked(kAudio));
    back();
    EXPECT_EQ(finished, 1);
}

// The storage section under its figures: the card's wear and what the last read-back found,
// here a card that returned a byte other than was written; the wear row opens the choice of
// the card's rated endurance.
TEST_F(SettingsFlowTest, TheStorageSectionSaysTheCardsWearAndThatItReturnedOtherData) {
    // The layout is built by hand: the loop and saved folders and the journal all lie under one
    // documents folder, and the same paths are given to CardHealth below.
    const auto documents = folder.path() / "Documents";
    const auto loop = documents / ".dc_tmp";
    const auto saved = documents / ".dc";
    std::filesystem::create_directories(loop);
    std::filesystem::create_directories(saved);
    const auto journal = documents / SegmentHashChain::kFileName;
    {
        // The inner block ends the life of the chain, so the journal is no longer held by its
        // writer when CardHealth is given the same file.
        SegmentHashChain chain(journal, std::nullopt, logger);
        for (const char* name : {"0.mov", "1.mov", "2.mov"}) {
            // Each file is filled with the first character of its own name, so the three have the
            // same size but different hashes.
            const std::string bytes(300000, name[0]);
            std::ofstream(loop / name, std::ios::binary) << bytes;
            // The hash is taken from the bytes in memory, not from the file, so the journal says
            // what was meant to be written whatever the file holds later.
            chain.appendSegment(name, 300000, signing::sha256Hex(bytes), Date{0}, 60);
        }
    }
    // Opening with ios::in as well keeps the file from being emptied: only its first byte changes,
    // from '1' to 'X', and the size stays 300000. A check of sizes alone would find nothing, so it
    // takes the hash to notice it. This has to come after the journal entry is made.
    std::ofstream(loop / "1.mov", std::ios::binary | std::ios::in) << "X";  // the card's doing
    // A small volume with fixed figures, so the wear and its estimate do not depend on the disk of
    // the machine running the test.
    struct Volume final : IVolumeSpace {
        std::optional<std::int64_t> totalSpace(const std::filesystem::path&) const override {
            return 1'000'000'000;
        }
        std::optional<std::int64_t> freeSpace(const std::filesystem::path&) const override {
            return 1'000'000;
        }
    };
    auto card =
        std::make_shared<CardHealth>(CardHealth::Setup{documents,
                                                       saved,
                                                       {loop, saved},
                                                       journal,
                                                       folder.path() / CardHealth::kLedgerFileName,
                                                       std::make_shared<Volume>(),
                                                       std::make_shared<SystemWallClock>(),
                                                       nullptr,
                                                       logger,
                                                       nullptr,
                                                       nullptr});
    // Three segments of 300000 bytes make 900000, which the wear row shows below as 900 KB.
    for (int index = 0; index < 3; ++index) {
        card->segmentWritten(300000);
    }
    card->checkNow();
    // The read-back must be finished before the screens open, or the check's row would have no
    // result to show yet.
    card->waitUntilDone();
    container.registerOptional<CardHealth>(card);
    open();
    const IndexPath wear{0, 1}, check{0, 2};
    // Only the fixed words are compared, because the figure between them follows from the bytes
    // written and the volume's size.
    EXPECT_TRUE(title(wear).startsWith(QStringLiteral("Card wear "))) << title(wear).toStdString();
    EXPECT_TRUE(title(wear).contains(QStringLiteral("of 500 writes")));
    EXPECT_TRUE(subtitle(wear).startsWith(QStringLiteral("900 KB written")))
        << subtitle(wear).toStdString();
    EXPECT_EQ(title(check), localized("Settings__Card_CheckMismatch"));
    // The row names the file that was altered and neither of the other two.
    EXPECT_TRUE(subtitle(check).endsWith(QStringLiteral("1.mov")));
    for (const IndexPath& row : {wear, check}) {
        table()->scrollToRow(row);
        QWidget* cell = table()->cellAt(row);
        ASSERT_NE(cell, nullptr);
        EXPECT_TRUE(cell->accessibleName().startsWith(title(row))) << "named for a screen reader";
    }
    tap(check);
    // Gives a screen that the tap might have pushed the chance to appear, so the check that
    // follows does not pass merely because it looked too early.
    QCoreApplication::processEvents();
    EXPECT_NE(dynamic_cast<SettingsViewController*>(navigation->topController()), nullptr)
        << "the check's row only says something: it opens nothing";

    // The wear row opens the card's rating: a card sold as high endurance lasts longer.
    const QString before = subtitle(wear);
    tap(wear);
    QTRY_VERIFY(dynamic_cast<TableViewController*>(navigation->topController()));
    EXPECT_EQ(navigation->navigationBar().title(), localized("Settings__Card_Endurance"));
    ASSERT_EQ(table()->numberOfRows(0), 5);
    EXPECT_TRUE(ticked({0, 0})) << "the cautious rating of an unknown card";
    // The third of the five ratings stands for 3000 writes. Against the 500 of an unknown card
    // that is six times as many, so the expected end of the card moves further away.
    tap({0, 2});
    EXPECT_EQ(userSettings->cardEndurance(), 3000) << "stored at once";
    EXPECT_TRUE(ticked({0, 2}));
    back();
    QTRY_VERIFY(dynamic_cast<SettingsViewController*>(navigation->topController()));
    EXPECT_TRUE(title(wear).contains(QStringLiteral("of 3000 writes")))
        << title(wear).toStdString();
    // The wear row's subtitle also carries the estimate, so it must differ from the text kept
    // before the rating changed, although no further byte was written.
    EXPECT_NE(subtitle(wear), before) << "a later date: " << subtitle(wear).toStdString();
    back();
    EXPECT_EQ(finished, 1);
}

TEST_F(SettingsFlowTest, AboutOpensAddressesAndKeepsTheLogWhenNoMailProgramTakesIt) {
    open();
    tap(kAbout);
    QTRY_VERIFY(dynamic_cast<TableViewController*>(navigation->topController()));
    EXPECT_EQ(table()->numberOfSections(), 2);
    EXPECT_EQ(table()->numberOfRows(1), 6);
    // The taps up to the check that nothing was opened all go to rows without an address. That
    // check has to stay ahead of the taps on the privacy and rating rows.
    tap({1, 0});  // the version: nothing
    // The signing key, as a person compares it with a manifest: by its fingerprint, and by the
    // public key; both read out by their accessible names.
    const std::vector<std::pair<IndexPath, std::string>> keyRows{{{1, 4}, identity.fingerprint},
                                                                 {{1, 5}, identity.publicKey}};
    for (const auto& [path, shown] : keyRows) {
        table()->scrollToRow(path);
        QWidget* cell = table()->cellAt(path);
        ASSERT_NE(cell, nullptr);
        // The accessible name is the row's title, a comma and the value. Comparing the end of it
        // shows that the whole key is read out and not a shortened form.
        EXPECT_TRUE(
            cell->accessibleName().endsWith(QStringLiteral(", ") + QString::fromStdString(shown)))
            << cell->accessibleName().toStdString();
        tap(path);  // nothing to open
    }
    table()->scrollToRow({1, 4});
    EXPECT_TRUE(table()->cellAt({1, 4})->accessibleName().startsWith(
        localized("About__DeviceFingerprint")));
    EXPECT_TRUE(launcher->opened.empty());
    tap({1, 2});  // privacy policy
    tap({0, 0});  // rate
    // Must be an ASSERT, because the two lines below index into the list. The launcher keeps the
    // order of the taps: the privacy address first, then the rating.
    ASSERT_EQ(launcher->opened.size(), 2u);
    EXPECT_NE(launcher->opened[0].find("privacy"), std::string::npos);
    EXPECT_NE(launcher->opened[1].find("action=write-review"), std::string::npos);
    EXPECT_EQ(analytics->events.back(), std::make_pair(IAnalyticsService::EventKeys::rate,
                                                       IAnalyticsService::EventAction::action));

    tap({0, 2});  // write to us
    // The fake launcher has recorded the mail and already answered that no program took it, so the
    // checks from here on see the state after the refusal.
    ASSERT_EQ(launcher->mails.size(), 1u);
    ASSERT_FALSE(launcher->attachments.front().empty());
    EXPECT_NE(contents(launcher->attachments.front()).find("video_quality: "), std::string::npos);
    EXPECT_EQ(std::filesystem::status(launcher->attachments.front()).permissions() &
                  std::filesystem::perms::others_read,
              std::filesystem::perms::none)
        << "the attachment is the user's own";
    // A refused mail must not leave the flow believing that one is still open.
    EXPECT_FALSE(coordinator->isMailOpen());
    AlertPanel* alert = visibleAlert(navigation);
    ASSERT_NE(alert, nullptr);
    QPushButton* save = button(alert, localized("Action__SaveLog"));
    ASSERT_NE(save, nullptr);
    QTest::mouseClick(save, Qt::LeftButton);
    // The saved log is the same text as the attachment. The attachment was shown above to hold a
    // known line, so this cannot be two empty texts agreeing.
    EXPECT_EQ(contents(savedLog), contents(launcher->attachments.front()));
}

TEST_F(SettingsFlowTest, AFleetsCarShowsItsUploadToReadAndNeverItsKeys) {
    // The stream is a temporary, closed at the end of the statement, so the file is complete
    // before its mode is changed and its content read. The values are distinctive so that the
    // search at the end cannot hit them by chance.
    std::ofstream(folder.path() / "fleet.credentials")
        << "access-key = AKIDSCREEN\nsecret-key = s3cr3tNotOnScreen\n";
    ::chmod((folder.path() / "fleet.credentials").c_str(), 0600);
    std::string error;
    // The text is passed in directly and fleet.conf itself is never written. Its path places the
    // configuration in the folder where the credentials file named in it lies.
    const auto config = FleetConfig::parse(
        "endpoint = https://objects.example.com\nbucket = footage\nvehicle = van-17\n"
        "credentials = fleet.credentials\n",
        folder.path() / "fleet.conf", error);
    ASSERT_TRUE(config) << error;
    FleetUploader::Options options;
    options.config = *config;
    options.sources = {folder.path() / "incidents", folder.path() / "saved",
                       folder.path() / "temp"};
    std::shared_ptr<FleetUploader> fleet = FleetUploader::create(options, nullptr, error);
    // On failure create() gives null and the reason is in error, which the message prints.
    ASSERT_TRUE(fleet) << error;
    container.registerOptional<FleetUploader>(fleet);
    open();
    // The registered uploader takes the first place in the last section, the one About has without
    // it, and About follows at {4, 1}.
    const IndexPath row{4, 0};
    EXPECT_EQ(title(row), localized("Settings__FleetUpload"));
    EXPECT_EQ(title({4, 1}), localized("Settings__About"));
    tap(row);
    QTRY_VERIFY(dynamic_cast<TableViewController*>(navigation->topController()));
    ASSERT_EQ(table()->numberOfSections(), 1);
    const int rows = table()->numberOfRows(0);
    ASSERT_GE(rows, 9);
    QStringList names;
    // Each row is scrolled into view before its cell is read, since the list may be longer than
    // the window. The names are gathered so that one search covers the whole screen.
    for (int index = 0; index < rows; ++index) {
        table()->scrollToRow({0, index});
        QWidget* cell = table()->cellAt({0, index});
        ASSERT_NE(cell, nullptr);
        EXPECT_FALSE(cell->accessibleName().isEmpty()) << index;
        names << cell->accessibleName();
        // A tap on any of these rows must change nothing. The check of the top controller after
        // the loop shows that the screen is still the same kind.
        tap({0, index});  // nothing to change here
    }
    const QString all = names.join(QStringLiteral("\n"));
    EXPECT_TRUE(all.contains(localized("FleetUpload__Endpoint") +
                             QStringLiteral(", https://objects.example.com")))
        << all.toStdString();
    EXPECT_TRUE(all.contains(localized("FleetUpload__Vehicle") + QStringLiteral(", van-17")));
    // Only the beginning of the secret is searched for, so a value that was cut short would be
    // found as well.
    EXPECT_FALSE(all.contains(QStringLiteral("s3cr3t")));
    EXPECT_FALSE(all.contains(QStringLiteral("AKIDSCREEN")));
    EXPECT_TRUE(dynamic_cast<TableViewController*>(navigation->topController()));
    back();
    QTRY_VERIFY(dynamic_cast<SettingsViewController*>(navigation->topController()));
}

// The same position as kAbout: it holds only in tests that call servePhonePage() before open(),
// where the phone row comes first and About moves down one.
constexpr IndexPath kPhoneAccess{4, 0};

TEST_F(SettingsFlowTest, PhoneAccessIsOffUntilTurnedOnThenPairsOnlyWhileTheDriverOpensPairing) {
    servePhonePage();
    open();
    EXPECT_EQ(subtitle(kPhoneAccess), localized("PhoneAccess__Off"));
    EXPECT_EQ(title({4, 1}), localized("Settings__About")) << "About follows";
    tap(kPhoneAccess);
    QTRY_VERIFY(dynamic_cast<TableViewController*>(navigation->topController()));
    EXPECT_EQ(navigation->navigationBar().title(), localized("PhoneAccess__Title"));
    // The first section has off at row 0 and on at row 1. The second section shows the hint while
    // off, and the page's address and the pairing while on.
    EXPECT_TRUE(ticked({0, 0}));
    EXPECT_EQ(title({1, 0}), localized("PhoneAccess__OffHint"));

    tap({0, 1});
    EXPECT_TRUE(ticked({0, 1}));
    EXPECT_TRUE(defaults->isPhoneAccessOn()) << "stored at once";
    std::smatch match;
    // Kept in a variable of its own, because the match holds positions inside this string and is
    // read again after the check.
    const std::string page = title({1, 0}).toStdString();
    ASSERT_TRUE(std::regex_match(page, match, std::regex(R"(http://127\.0\.0\.1:([0-9]+)/)")))
        << page;
    const std::string base = "http://127.0.0.1:" + match[1].str();
    EXPECT_EQ(title({1, 1}), localized("PhoneAccess__Pair")) << "no code until the driver asks";
    EXPECT_EQ(subtitle({2, 0}), localized("PhoneAccess__NonePaired"));
    // 401 and 403 are told apart on purpose: without a session the state is refused as not signed
    // in, while pairing is forbidden as long as the driver has not opened it.
    EXPECT_EQ(testing::curl(base + "/api/state").status, 401);
    EXPECT_EQ(testing::curl("-d code=123456 " + base + "/api/pair").status, 403);

    // Pair a phone: the QR code, the code in large digits and the time left show; the QR code
    // reads as the page's address with a one-time secret, which pairs once.
    tap({1, 1});
    PairingCell* pairing = pairingCell({1, 1});
    ASSERT_NE(pairing, nullptr);
    // The label shows the code with a space for easier reading. It is taken out to get the six
    // digits that a phone would send.
    const std::string code = pairing->codeLabel->text().remove(QLatin1Char(' ')).toStdString();
    ASSERT_TRUE(std::regex_match(code, std::regex("[0-9]{6}"))) << code;
    EXPECT_GE(pairing->codeLabel->font().pixelSize(), 40) << "readable across the car";
    // Accepts any time left from 2:00 to 3:59, so a few seconds spent between the tap and this
    // line do not fail the test.
    EXPECT_TRUE(std::regex_match(pairing->timeLeftLabel->text().toStdString(),
                                 std::regex(".* [23]:[0-5][0-9]")))
        << pairing->timeLeftLabel->text().toStdString();
    EXPECT_FALSE(pairing->accessibleName().contains(QStringLiteral("#pair=")))
        << "the secret is not read out";
    const std::string link = decodedQrCode(pairing->qrCodeLabel->pixmap());
    std::smatch secret;
    // The address already ends in a slash, so the fragment with 32 hexadecimal digits follows it
    // directly. The digits are captured and sent as the secret below.
    ASSERT_TRUE(std::regex_match(link, secret, std::regex(page + "#pair=([0-9a-f]{32})"))) << link;
    EXPECT_EQ(title({1, 2}), localized("PhoneAccess__ClosePairing"));
    const std::string jar = (folder.path() / "cookies").string();
    // curl writes the session cookie to the jar with -c, and the later requests send it back with
    // -b, as the phone's browser would.
    ASSERT_EQ(
        testing::curl("-c " + jar + " -d secret=" + secret[1].str() + " " + base + "/api/pair")
            .status,
        200);
    // The secret and the digits belong to the same opening. Once the secret has paired a phone,
    // the digits are refused too, although their time has not run out.
    EXPECT_EQ(testing::curl("-d code=" + code + " " + base + "/api/pair").status, 403)
        << "one phone per opening";
    EXPECT_EQ(testing::curl("-b " + jar + " " + base + "/api/state").status, 200);
    // The pairing came in over the network and not through a tap, so the screen learns of it only
    // when the event loop runs. A plain comparison here could look too early.
    QTRY_COMPARE(title({1, 1}), localized("PhoneAccess__Pair"));
    EXPECT_EQ(subtitle({1, 1}), localized("PhoneAccess__ClosedPaired"));
    back();
    QTRY_VERIFY(dynamic_cast<SettingsViewController*>(navigation->topController()));
    EXPECT_EQ(subtitle(kPhoneAccess), localized("PhoneAccess__On"));
    tap(kPhoneAccess);
    QTRY_VERIFY(dynamic_cast<TableViewController*>(navigation->topController()));
    EXPECT_EQ(subtitle({2, 0}), QStringLiteral("Paired phones: 1"));

    // Forgotten: the phone's cookie opens nothing.
    tap({2, 0});
    EXPECT_EQ(subtitle({2, 0}), localized("PhoneAccess__NonePaired"));
    // The cookie in the jar has not changed: it is the server that no longer accepts it. Removing
    // the phone from the screen alone would still give 200 here.
    EXPECT_EQ(testing::curl("-b " + jar + " " + base + "/api/state").status, 401);

    // Closed by the driver: its code pairs no more.
    tap({1, 1});
    ASSERT_NE(pairingCell({1, 1}), nullptr);
    // A new opening has its own code, so it is read again from the cell that is showing now.
    const std::string second =
        pairingCell({1, 1})->codeLabel->text().remove(QLatin1Char(' ')).toStdString();
    ASSERT_TRUE(std::regex_match(second, std::regex("[0-9]{6}"))) << second;
    EXPECT_EQ(title({1, 2}), localized("PhoneAccess__ClosePairing"));
    tap({1, 2});
    EXPECT_EQ(title({1, 1}), localized("PhoneAccess__Pair"));
    EXPECT_EQ(testing::curl("-d code=" + second + " " + base + "/api/pair").status, 403);

    // Wrong codes, one from each of five addresses, close it, and the screen says so.
    tap({1, 1});
    ASSERT_NE(pairingCell({1, 1}), nullptr);
    const std::string third =
        pairingCell({1, 1})->codeLabel->text().remove(QLatin1Char(' ')).toStdString();
    // The numbers 2 to 6 give five different loopback source addresses, one guess from each. The
    // guess is 000000 unless that happens to be the real code, in which case 111111 is sent, so it
    // is wrong every time.
    for (int guesser = 2; guesser <= 6; ++guesser) {
        EXPECT_EQ(testing::curl("--interface 127.0.0." + std::to_string(guesser) +
                                " -d code=" + (third == "000000" ? "111111" : "000000") + " " +
                                base + "/api/pair")
                      .status,
                  403);
    }
    QTRY_COMPARE(subtitle({1, 1}), localized("PhoneAccess__ClosedWrongCodes"));
    // Even the right code is refused now, which shows that the wrong guesses closed the pairing
    // itself and did not merely block the addresses they came from.
    EXPECT_EQ(testing::curl("-d code=" + third + " " + base + "/api/pair").status, 403);

    tap({0, 0});
    EXPECT_FALSE(defaults->isPhoneAccessOn());
    // Status 0 means that no HTTP answer came at all, unlike a refusal, which would have a status
    // of its own.
    EXPECT_EQ(testing::curl(base + "/").status, 0) << "nothing listens";
    EXPECT_EQ(title({1, 0}), localized("PhoneAccess__OffHint"));
}

TEST_F(SettingsFlowTest, PhoneAccessSaysWhyThePageCannotBeServed) {
    // Another program holds the port.
    const int holder = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in the address is left at 0, so the system picks a free one. getsockname() below
    // reads back which one it was.
    ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The socket listens as well as being bound, so the port is truly in use when the phone page
    // tries to take it.
    ASSERT_EQ(listen(holder, 1), 0);
    socklen_t length = sizeof address;
    getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length);
    // The port is stored in network byte order and must be turned round for the service: on a
    // little-endian machine port 8080 would otherwise be read as 36895.
    servePhonePage(ntohs(address.sin_port));
    // The choice is stored before the screens open, so the failure has to be shown on arrival
    // without a tap on the row that turns the page on.
    userSettings->setIsPhoneAccessOn(true);
    open();
    tap(kPhoneAccess);
    QTRY_VERIFY(dynamic_cast<TableViewController*>(navigation->topController()));
    EXPECT_TRUE(ticked({0, 1}));
    // Only the beginning is compared, because the reason after it may differ from one system to
    // another.
    EXPECT_TRUE(title({1, 0}).startsWith(QStringLiteral("The page cannot be served: ")))
        << title({1, 0}).toStdString();
    // Frees the port, so that turning the page off and on again can succeed within the same run.
    close(holder);
    // Off and on again: the port is free now.
    tap({0, 0});
    tap({0, 1});
    EXPECT_TRUE(title({1, 0}).startsWith(QStringLiteral("http://127.0.0.1:")));
}

// The support mail names the locale in its own language, as its speakers read it.
TEST(SupportMailLocaleTest, TheLocaleIsNamedInItsOwnLanguage) {
    // The name is the language as Qt's locale data gives it, followed by the country in brackets.
    // For fr_CA the language's own name already says Canadian, and the country is still added.
    EXPECT_EQ(localeDisplayName(QLocale(QStringLiteral("de_DE"))), "Deutsch (Deutschland)");
    EXPECT_EQ(localeDisplayName(QLocale(QStringLiteral("fr_CA"))), "français canadien (Canada)");
    EXPECT_EQ(localeDisplayName(QLocale(QStringLiteral("en_GB"))),
              "British English (United Kingdom)");
    // The C locale belongs to no language or country, so the name is empty, not a pair of empty
    // brackets.
    EXPECT_EQ(localeDisplayName(QLocale::c()), "");
}

TEST(DesktopLauncherTest, WithoutXdgEmailTheMailIsReportedNotOpened) {
    // Both programs are given as paths that do not exist, so starting them fails whatever the
    // machine has installed.
    XdgDesktopLauncher launcher(QStringLiteral("/nonexistent/xdg-open"),
                                QStringLiteral("/nonexistent/xdg-email"));
    // An optional keeps "no answer yet" apart from "not opened". The callback writes to this local
    // variable, so the test waits for the answer before it goes on.
    std::optional<bool> opened;
    launcher.composeMail({"support@example.com"}, "subject", "body", {},
                         [&](bool result) { opened = result; });
    QTRY_VERIFY(opened.has_value());
    EXPECT_FALSE(*opened);
    // Opening an address reports the failure as its return value, while the mail reports it
    // through the callback.
    EXPECT_FALSE(launcher.openURL("https://example.com"));
}

}  // namespace
}  // namespace trovix
