// The application in a real X server: started with a fresh home it shows onboarding, which is
// walked by clicking Continue three times; the main screen follows, records on a click of the
// record button, and the second launch goes straight to it. Screenshots of every page are kept
// in build/test-artefacts/.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>
#include <xcb/screensaver.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <thread>
#include <utility>

#include "Curl.h"
#include "MovieInspector.h"
#include "Platform/Analytics/JsonLinesAnalyticsPlatform.h"
#include "Platform/Defaults/PlistDefaultsDomain.h"
#include "Platform/Network/LocalAddresses.h"
#include "RecorderHarness.h"
#include "Services/Incidents/IncidentStore.h"
#include "TemporaryDirectory.h"
#include "TestPictures.h"
#include "Utils/DefaultsStorage/DefaultsStorage.h"
#include "XSession.h"

namespace trovix {
namespace {

using testing::RecorderProcess;
using testing::ScreenRect;
using testing::TemporaryDirectory;
using testing::XScreen;
using testing::XvfbServer;

struct ScreenSize {
    int width;
    int height;
    const char* artefactPrefix;
};
// A common car screen, and the smallest the application is made for.
const ScreenSize kScreens[] = {{1024, 600, ""}, {800, 480, "800x480-"}, {600, 1024, "600x1024-"}};

// The Continue button's purple gradient.
bool isContinueButton(int red, int green, int blue) {
    return red >= 0x70 && red <= 0xD0 && green >= 0x30 && green <= 0x50 && blue >= 0xD0 &&
           blue <= 0xF0;
}

// The record button's red disc (the square while recording).
bool isRecordButton(int red, int green, int blue) {
    return red >= 0xD0 && green >= 0x28 && green <= 0x48 && blue >= 0x20 && blue <= 0x48;
}

std::filesystem::path artefact(const std::string& name) {
    const std::filesystem::path folder = TROVIX_TEST_ARTEFACTS;
    std::filesystem::create_directories(folder);
    return folder / name;
}

enum class Picture { settled, live };

// Grabs until `find` sees what it looks for: on a picture that stopped changing (a page that has
// finished sliding in), or on any picture (the recorder screen's live preview never stops).
std::optional<std::pair<BgraImage, ScreenRect>> waitFor(
    const XScreen& screen, const std::function<std::optional<ScreenRect>(const BgraImage&)>& find,
    double seconds, Picture kind = Picture::settled) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        auto picture = kind == Picture::settled ? screen.waitForSettledPicture(nullptr, 5)
                                                : std::optional<BgraImage>(screen.grab());
        if (picture) {
            if (auto found = find(*picture)) {
                return std::make_pair(std::move(*picture), *found);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return std::nullopt;
}

std::optional<ScreenRect> continueButton(const BgraImage& picture) {
    return testing::findPixels(picture, isContinueButton, 2000);
}

std::optional<ScreenRect> recordButton(const BgraImage& picture) {
    return testing::findBlob(picture, isRecordButton, 800);
}

// Polls `done` until it holds (false when it did not within `seconds`).
bool waitUntil(const std::function<bool()>& done, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// Opens the buttons panel from its "more" button at the bar's left and taps the button at
// `buttonX` in it, until `find` sees the screen it leads to. On a busy machine a tap can come
// before the panel is there: the pair is tapped again (a tap that closed the panel is followed
// by one that opens it).
std::optional<std::pair<BgraImage, ScreenRect>> openFromThePanel(
    const XScreen& screen, int barY, int buttonX,
    const std::function<std::optional<ScreenRect>(const BgraImage&)>& find) {
    std::optional<std::pair<BgraImage, ScreenRect>> shown;
    for (int attempt = 0; attempt < 6 && !shown; ++attempt) {
        screen.click(66, barY);
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        const BgraImage panel = screen.grab();
        screen.click(buttonX, barY);
        shown = waitFor(screen, find, 4);
        if (!shown) {
            // What the tap met, and where it led, for the failure's report.
            const std::string name = "panel-attempt-" + std::to_string(attempt);
            testing::writePng(artefact(name + "-before.png"), panel);
            testing::writePng(artefact(name + "-after.png"), screen.grab());
        }
    }
    return shown;
}

// The movie files in the loop's folder, finished or still being written.
std::vector<std::filesystem::path> segmentFiles(const std::filesystem::path& home) {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (const auto& entry :
         std::filesystem::directory_iterator(home / "Documents" / ".dc_tmp", error)) {
        if (entry.path().extension() == ".mov") {
            files.push_back(entry.path());
        }
    }
    return files;
}

RecorderProcess startApplication(const std::filesystem::path& home, const XvfbServer& x,
                                 std::vector<std::string> extra = {}) {
    std::vector<std::string> arguments{
        "--camera",   "test",    "--audio", "none", "--gps", std::string("replay:") + TROVIX_DRIVE,
        "--renderer", "software"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return RecorderProcess(TROVIX_APP, home, arguments,
                           {{"DISPLAY", x.display()}, {"QT_QPA_PLATFORM", "xcb"}});
}

struct InkBand {
    int top = 0;
    int bottom = 0;
    int right = 0;  // the rightmost letter pixel
};

// The overlay's lines in a decoded frame: bands of rows holding pure white (the letters; the
// bars' white is 75 % grey) in the frame's upper left quarter, below the test camera's frame
// counter strip along the top edge.
std::vector<InkBand> overlayLines(const testing::LumaFrame& frame) {
    std::vector<InkBand> bands;
    bool inBand = false;
    for (int y = frame.height / 25; y < frame.height / 2; ++y) {
        int right = -1;
        for (int x = 0; x < frame.width / 2; ++x) {
            if (frame.luma[static_cast<std::size_t>(y) * frame.width + x] >= 225) {
                right = x;
            }
        }
        if (right >= 0 && !inBand) {
            bands.push_back({y, y, right});
            inBand = true;
        } else if (right >= 0) {
            bands.back().bottom = y;
            bands.back().right = std::max(bands.back().right, right);
        } else {
            inBand = false;
        }
    }
    // A descender cut off by an anti-aliased row is no line of its own.
    std::erase_if(bands,
                  [&](const InkBand& band) { return band.bottom - band.top < frame.height / 40; });
    return bands;
}

// A home whose onboarding was already walked, recording at `resolution`.
// A port nothing listens on now (the system's choice, let go at once).
int freeLoopbackPort() {
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    close(probe);
    return ntohs(address.sin_port);
}

// The introduction seen, in a home's settings as the application keeps them; the other
// settings stay as they are.
DefaultsStorage onboardedDefaults(const std::filesystem::path& home) {
    DefaultsStorage defaults(std::make_shared<PlistDefaultsDomain>(home / "Preferences" /
                                                                   PlistDefaultsDomain::kFileName),
                             RecordingDefaultValues{});
    defaults.setIsOnboardingShowed(true);
    return defaults;
}

void markOnboarded(const std::filesystem::path& home) {
    onboardedDefaults(home);
}

void storeOnboardedSettings(const std::filesystem::path& home, VideoResolution resolution) {
    onboardedDefaults(home).setVideoResolution(resolution);
}

class AppEndToEndTest : public ::testing::TestWithParam<ScreenSize> {};

TEST_P(AppEndToEndTest, OnboardingOnTheFirstLaunchOnlyThenTheMainScreenRecords) {
    const ScreenSize size = GetParam();
    const auto artefact = [&](const std::string& name) {
        return ::trovix::artefact(size.artefactPrefix + name);
    };
    XvfbServer x(size.width, size.height);
    if (!x.isUp()) {
        GTEST_SKIP() << "Xvfb did not start (scripts/install-deps installs it)";
    }
    XScreen screen(x.display());
    ASSERT_TRUE(screen.isOpen());
    TemporaryDirectory home;

    {
        auto app = startApplication(home.path(), x);
        std::optional<BgraImage> previous;
        for (int page = 1; page <= 3; ++page) {
            SCOPED_TRACE("onboarding page " + std::to_string(page));
            auto shown = waitFor(
                screen,
                [&](const BgraImage& picture) -> std::optional<ScreenRect> {
                    if (previous && testing::samePicture(*previous, picture)) {
                        return std::nullopt;  // still the page before
                    }
                    return continueButton(picture);
                },
                30);
            if (!shown) {
                testing::writePng(artefact("onboarding-not-found.png"), screen.grab());
            }
            ASSERT_TRUE(shown) << app.output();
            ASSERT_TRUE(testing::writePng(artefact("onboarding-" + std::to_string(page) + ".png"),
                                          shown->first));
            EXPECT_GT(shown->second.width, 200) << "a button a finger can hit";
            EXPECT_GE(shown->second.height, 48);
            screen.click(shown->second.centerX(), shown->second.centerY());
            previous = std::move(shown->first);
        }
        // The preview needs a moment for its first frames; the button is there at once.
        auto main = waitFor(screen, recordButton, 30, Picture::live);
        if (!main) {
            testing::writePng(artefact("main-not-found.png"), screen.grab());
        }
        ASSERT_TRUE(main) << app.output();
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        main->first = screen.grab();
        EXPECT_FALSE(continueButton(main->first)) << "onboarding is gone";
        ASSERT_TRUE(testing::writePng(artefact("main-first-launch.png"), main->first));

        // A click on the record button records (8 s from the moment the segment's file is
        // there, on the simulated drive); a second one stops, and a stopped recording asks for
        // a review.
        screen.click(main->second.centerX(), main->second.centerY());
        ASSERT_TRUE(waitUntil([&] { return !segmentFiles(home.path()).empty(); }, 30))
            << app.output();
        const auto recording = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // the status fades in
        ASSERT_TRUE(testing::writePng(artefact("main-recording.png"), screen.grab()));
        std::this_thread::sleep_until(recording + std::chrono::seconds(8));
        screen.click(main->second.centerX(), main->second.centerY());
        EXPECT_TRUE(waitUntil(
            [&] {
                return testing::readTextFile(home.path() / "Documents" /
                                             JsonLinesAnalyticsPlatform::kFileName)
                           .find("review_prompt") != std::string::npos;
            },
            30));
        EXPECT_EQ(app.signalAndWait(SIGTERM), 0) << app.output();
    }
    const std::string analytics =
        testing::readTextFile(home.path() / "Documents" / JsonLinesAnalyticsPlatform::kFileName);
    const auto first = analytics.find("onb1_show");
    const auto second = analytics.find("onb2_show");
    const auto third = analytics.find("onb3_show");
    ASSERT_NE(first, std::string::npos) << analytics;
    ASSERT_NE(second, std::string::npos) << analytics;
    ASSERT_NE(third, std::string::npos) << analytics;
    EXPECT_LT(first, second);
    EXPECT_LT(second, third);
    EXPECT_NE(analytics.find("record_start"), std::string::npos) << analytics;
    EXPECT_NE(analytics.find("review_prompt"), std::string::npos) << analytics;
    const auto segments = testing::temporarySegments(home.path());
    ASSERT_EQ(segments.size(), 1u);
    EXPECT_GT(segments.front().duration, 7.0);
    const auto movie = testing::inspectMovie(segments.front().file);
    EXPECT_TRUE(movie.playable);
    EXPECT_NEAR(movie.duration, segments.front().duration, 0.1)
        << "a segment is named with the length it plays";
    // The recorded overlay is the size it has on a preview as wide as the frame, whatever the
    // screen: about a quarter of the frame's width, never more.
    const auto frames = testing::decodeLumaFrames(segments.front().file, 30);
    ASSERT_FALSE(frames.empty());
    const auto lines = overlayLines(frames.back());
    ASSERT_FALSE(lines.empty());
    int right = 0;
    for (const auto& line : lines) {
        right = std::max(right, line.right);
    }
    const double share = static_cast<double>(right) / frames.back().width;
    BgraImage recorded(frames.back().width, frames.back().height);
    for (std::size_t pixel = 0; pixel < frames.back().luma.size(); ++pixel) {
        std::fill_n(recorded.data() + pixel * 4, 3, frames.back().luma[pixel]);
        recorded.data()[pixel * 4 + 3] = 255;
    }
    ASSERT_TRUE(testing::writePng(artefact("recorded-frame.png"), recorded));
    RecordProperty("overlay_share_of_frame_width", std::to_string(share));
    std::printf("overlay: %zu lines, right edge at %.1f %% of the frame's width\n", lines.size(),
                100 * share);
    EXPECT_LE(share, 0.27);
    EXPECT_GE(share, 0.15) << "the text is there";

    // The second launch goes straight to the main screen.
    auto again = startApplication(home.path(), x);
    bool onboardingSeen = false;
    auto main = waitFor(
        screen,
        [&](const BgraImage& picture) {
            onboardingSeen = onboardingSeen || continueButton(picture).has_value();
            return recordButton(picture);
        },
        30, Picture::live);
    ASSERT_TRUE(main) << again.output();
    EXPECT_FALSE(onboardingSeen);
    ASSERT_TRUE(testing::writePng(artefact("main-second-launch.png"), main->first));
    EXPECT_EQ(again.signalAndWait(SIGTERM), 0) << again.output();
}

// A car computer that records from power-on, started on a new card with --record: a segment is
// being written while the onboarding shows, and walking it leaves the recording running.
TEST(AppRecordAtStartTest, TheFirstLaunchRecordsWhileTheOnboardingShows) {
    XvfbServer x(800, 480);
    if (!x.isUp()) {
        GTEST_SKIP() << "Xvfb did not start (scripts/install-deps installs it)";
    }
    XScreen screen(x.display());
    ASSERT_TRUE(screen.isOpen());
    TemporaryDirectory home;
    auto app = startApplication(home.path(), x, {"--record", "--segment-seconds", "4"});
    auto onboarding = waitFor(screen, continueButton, 30);
    ASSERT_TRUE(onboarding) << app.output();
    ASSERT_TRUE(waitUntil([&] { return !segmentFiles(home.path()).empty(); }, 20))
        << "recording while the onboarding shows\n"
        << app.output();
    ASSERT_TRUE(
        testing::writePng(artefact("800x480-onboarding-over-recording.png"), onboarding->first));
    std::optional<BgraImage> previous = onboarding->first;
    screen.click(onboarding->second.centerX(), onboarding->second.centerY());
    for (int page = 2; page <= 3; ++page) {
        auto shown = waitFor(
            screen,
            [&](const BgraImage& picture) -> std::optional<ScreenRect> {
                return testing::samePicture(*previous, picture) ? std::nullopt
                                                                : continueButton(picture);
            },
            30);
        ASSERT_TRUE(shown) << "page " << page << "\n" << app.output();
        previous = shown->first;
        screen.click(shown->second.centerX(), shown->second.centerY());
    }
    ASSERT_TRUE(waitUntil([&] { return testing::temporarySegments(home.path()).size() >= 3; }, 30))
        << "segments keep coming after the onboarding\n"
        << app.output();
    const auto main = waitFor(screen, recordButton, 20, Picture::live);
    ASSERT_TRUE(main) << app.output();
    EXPECT_FALSE(continueButton(main->first));
    EXPECT_EQ(app.signalAndWait(SIGTERM), 0) << app.output();
    const auto segments = testing::temporarySegments(home.path());
    ASSERT_GE(segments.size(), 3u);
    EXPECT_TRUE(testing::inspectMovie(segments.front().file).playable);
    EXPECT_GT(segments.front().duration, 3.5) << "the first segment ran its length";
}

// The alert card's fill.
bool isAlertCard(int red, int green, int blue) {
    return std::abs(red - 0x23) <= 2 && std::abs(green - 0x2A) <= 2 && std::abs(blue - 0x38) <= 2;
}

// Settings that cannot be saved (an immutable settings folder; root only, skipped where the file
// system refuses it) bring the introduction back at every start: after it, the driver is told.
TEST(AppSettingsNotKeptTest, AfterTheIntroductionTheDriverIsToldSettingsCannotBeSaved) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "making a folder immutable needs root";
    }
    XvfbServer x(800, 480);
    if (!x.isUp()) {
        GTEST_SKIP() << "Xvfb did not start (scripts/install-deps installs it)";
    }
    XScreen screen(x.display());
    ASSERT_TRUE(screen.isOpen());
    TemporaryDirectory home;
    const auto preferences = home.path() / "Preferences";
    std::filesystem::create_directories(preferences);
    if (std::system(("chattr +i '" + preferences.string() + "' 2>/dev/null").c_str()) != 0) {
        GTEST_SKIP() << "the file system refuses chattr +i";
    }
    auto app = startApplication(home.path(), x);
    std::optional<BgraImage> previous;
    for (int page = 1; page <= 3; ++page) {
        auto shown = waitFor(
            screen,
            [&](const BgraImage& picture) -> std::optional<ScreenRect> {
                return previous && testing::samePicture(*previous, picture)
                           ? std::nullopt
                           : continueButton(picture);
            },
            30);
        ASSERT_TRUE(shown) << "page " << page << "\n" << app.output();
        previous = shown->first;
        screen.click(shown->second.centerX(), shown->second.centerY());
    }
    const auto alert = waitFor(
        screen,
        [](const BgraImage& picture) { return testing::findPixels(picture, isAlertCard, 5000); },
        20, Picture::live);
    [[maybe_unused]] const int unlocked =
        std::system(("chattr -i '" + preferences.string() + "' 2>/dev/null").c_str());
    if (!alert) {
        testing::writePng(artefact("settings-not-kept-missing.png"), screen.grab());
    }
    ASSERT_TRUE(alert) << app.output();
    ASSERT_TRUE(testing::writePng(artefact("settings-not-kept.png"), alert->first));
    EXPECT_EQ(app.signalAndWait(SIGTERM), 0) << app.output();
}

// The lasting problem's amber banner.
bool isProblemBanner(int red, int green, int blue) {
    return red >= 0xF0 && green >= 0xB0 && green <= 0xD0 && blue <= 0x30;
}

std::optional<ScreenRect> problemBanner(const BgraImage& picture) {
    return testing::findPixels(picture, isProblemBanner, 2000);
}

// The X server's own screen saver, as a car computer without a desktop has it: a connection of
// the test's own sets it to blank after a second of no input and reads whether it is on.
class XScreenSaverState {
public:
    explicit XScreenSaverState(const std::string& display)
        : connection_(xcb_connect(display.c_str(), nullptr)) {
        if (xcb_connection_has_error(connection_)) {
            return;
        }
        const auto* extension = xcb_get_extension_data(connection_, &xcb_screensaver_id);
        usable_ = extension && extension->present;
        if (usable_) {
            xcb_set_screen_saver(connection_, 1, 0, XCB_BLANKING_PREFERRED, XCB_EXPOSURES_ALLOWED);
            xcb_flush(connection_);
        }
    }
    ~XScreenSaverState() { xcb_disconnect(connection_); }
    bool usable() const { return usable_; }
    bool isOn() {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        xcb_screensaver_query_info_reply_t* info = xcb_screensaver_query_info_reply(
            connection_, xcb_screensaver_query_info(connection_, screen->root), nullptr);
        const bool on = info && info->state == XCB_SCREENSAVER_STATE_ON;
        std::free(info);
        return on;
    }

private:
    xcb_connection_t* connection_;
    bool usable_ = false;
};

// Without a desktop's screen-saver service (no session bus here), the recorder keeps the
// screen lit through the X server while it shows, says nothing is wrong, and lets go at its end.
TEST(AppScreenSaverTest, TheScreenStaysLitWithoutADesktopService) {
    XvfbServer x(800, 480);
    if (!x.isUp()) {
        GTEST_SKIP() << "Xvfb did not start (scripts/install-deps installs it)";
    }
    XScreenSaverState saver(x.display());
    if (!saver.usable()) {
        GTEST_SKIP() << "the X server has no screen-saver extension";
    }
    XScreen screen(x.display());
    ASSERT_TRUE(screen.isOpen());
    TemporaryDirectory home;
    storeOnboardedSettings(home.path(), VideoResolution::_480p);
    RecorderProcess app(
        TROVIX_APP, home.path(),
        {"--camera", "test", "--audio", "none", "--gps", "none", "--renderer", "software"},
        {{"DISPLAY", x.display()},
         {"QT_QPA_PLATFORM", "xcb"},
         {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"}});
    ASSERT_TRUE(waitFor(screen, recordButton, 30, Picture::live)) << app.output();
    std::this_thread::sleep_for(std::chrono::seconds(3));  // three times the blanking delay
    EXPECT_FALSE(saver.isOn()) << app.output();
    EXPECT_FALSE(problemBanner(screen.grab())) << "nothing to tell the driver";
    EXPECT_EQ(app.signalAndWait(SIGTERM), 0) << app.output();
    EXPECT_TRUE(waitUntil([&] { return saver.isOn(); }, 10)) << "the server blanks by itself";
}

// No camera when the driver asks to record: the fault stays on screen for as long as it lasts
// (20 s here), and when the camera is there recording starts by itself and the banner goes.
TEST(AppNoCameraTest, TheFaultStaysWhileItLastsAndRecordingStartsWhenTheCameraComes) {
    XvfbServer x(1024, 600);
    if (!x.isUp()) {
        GTEST_SKIP() << "Xvfb did not start (scripts/install-deps installs it)";
    }
    XScreen screen(x.display());
    ASSERT_TRUE(screen.isOpen());
    TemporaryDirectory home;
    storeOnboardedSettings(home.path(), VideoResolution::_480p);
    const auto camera = home.path() / "camera.mov";
    RecorderProcess app(TROVIX_APP, home.path(),
                        {"--camera", "file:" + camera.string(), "--audio", "none", "--gps", "none",
                         "--renderer", "software", "--record", "--segment-seconds", "4"},
                        {{"DISPLAY", x.display()}, {"QT_QPA_PLATFORM", "xcb"}});
    auto shown = waitFor(screen, problemBanner, 30, Picture::live);
    ASSERT_TRUE(shown) << app.output();
    ASSERT_TRUE(testing::writePng(artefact("no-camera.png"), shown->first));
    for (int second = 0; second < 20; second += 2) {
        std::this_thread::sleep_for(std::chrono::seconds(2));
        ASSERT_TRUE(problemBanner(screen.grab())) << "still there after " << second + 2 << " s";
    }
    ASSERT_TRUE(testing::makeTestMovie(home.path() / "movie.mov", 300));  // 30 s at 10 fps
    std::filesystem::rename(home.path() / "movie.mov", camera);           // plugged in
    ASSERT_TRUE(waitUntil(
        [&] {
            for (const auto& segment : testing::temporarySegments(home.path())) {
                if (segment.duration > 1) {
                    return true;
                }
            }
            return false;
        },
        40))
        << "recording started by itself\n"
        << app.output() << testing::readTextFile(home.path() / "Documents" / "Trovix.log");
    EXPECT_TRUE(waitUntil([&] { return !problemBanner(screen.grab()); }, 10))
        << "the banner goes once the camera delivers";
    ASSERT_TRUE(testing::writePng(artefact("camera-back.png"), screen.grab()));
    EXPECT_EQ(app.signalAndWait(SIGTERM), 0) << app.output();
}

// Pixels of the list's rows (the cells' background).
bool isListRow(int red, int green, int blue) {
    return std::abs(red - 0x2A) <= 3 && std::abs(green - 0x2F) <= 3 && std::abs(blue - 0x3A) <= 3;
}

std::optional<ScreenRect> listRows(const BgraImage& picture) {
    return testing::findPixels(picture, isListRow, 20000);
}

// How much of a region holds colour (neither near black nor grey): the test camera's bars.
double colouredShare(const BgraImage& picture, int left, int top, int right, int bottom) {
    std::size_t coloured = 0;
    std::size_t all = 0;
    for (int y = top; y < bottom; y += 2) {
        for (int x = left; x < right; x += 2) {
            const std::uint8_t* pixel =
                picture.data() + (static_cast<std::size_t>(y) * picture.width() + x) * 4;
            const int blue = pixel[0];
            const int green = pixel[1];
            const int red = pixel[2];
            const int high = std::max({red, green, blue});
            const int low = std::min({red, green, blue});
            coloured += high - low > 80 ? 1 : 0;
            ++all;
        }
    }
    return all == 0 ? 0 : static_cast<double>(coloured) / static_cast<double>(all);
}

// Pure white pixels in a region: the overlay's letters (the bars' white is 75 % grey).
std::size_t whitePixels(const BgraImage& picture, int left, int top, int right, int bottom) {
    std::size_t count = 0;
    for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) {
            const std::uint8_t* pixel =
                picture.data() + (static_cast<std::size_t>(y) * picture.width() + x) * 4;
            count += pixel[0] >= 240 && pixel[1] >= 240 && pixel[2] >= 240 ? 1 : 0;
        }
    }
    return count;
}

// How many pixels of a region differ between two pictures of the same size.
std::size_t differingPixels(const BgraImage& first, const BgraImage& second, int left, int top,
                            int right, int bottom) {
    std::size_t count = 0;
    for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) {
            const std::size_t at = (static_cast<std::size_t>(y) * first.width() + x) * 4;
            count += std::memcmp(first.data() + at, second.data() + at, 4) != 0 ? 1 : 0;
        }
    }
    return count;
}

std::vector<std::filesystem::path> savedSegments(const std::filesystem::path& home) {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (const auto& entry :
         std::filesystem::directory_iterator(home / "Documents" / ".dc", error)) {
        if (entry.path().extension() == ".mov") {  // not the segments' .gpx routes
            files.push_back(entry.path());
        }
    }
    return files;
}

// The player's buttons, left to right, as the spans of columns of the buttons' row holding
// their words and glyphs (white, the disabled ones' grey, Saved's green); the buttons' own
// borders and the panel are darker, and a gap wider than a space parts two buttons.
std::vector<std::pair<int, int>> controlSpans(const BgraImage& picture, int top, int bottom) {
    std::vector<std::pair<int, int>> spans;
    int lastLit = -100;
    for (int x = 0; x < picture.width(); ++x) {
        bool lit = false;
        for (int y = top; y < bottom && !lit; ++y) {
            const std::uint8_t* pixel =
                picture.data() + (static_cast<std::size_t>(y) * picture.width() + x) * 4;
            lit = std::max({pixel[0], pixel[1], pixel[2]}) >= 100;
        }
        if (!lit) {
            continue;
        }
        if (x - lastLit > 12) {
            spans.emplace_back(x, x);
        } else {
            spans.back().second = x;
        }
        lastLit = x;
    }
    return spans;
}

// The records browser of the real application over segments the headless recorder made: the
// list, a segment playing with its overlay, a swipe to the next one, Save, back to the list.
TEST(AppRecordsBrowserTest, PlaysStepsAndSavesARealSegment) {
    XvfbServer x(1024, 600);
    if (!x.isUp()) {
        GTEST_SKIP() << "Xvfb did not start (scripts/install-deps installs it)";
    }
    XScreen screen(x.display());
    ASSERT_TRUE(screen.isOpen());
    TemporaryDirectory home;
    {
        RecorderProcess recorder(
            TROVIX_RECORD, home.path(),
            {"--camera", "test", "--audio", "test", "--gps", std::string("replay:") + TROVIX_DRIVE,
             "--renderer", "software", "--segment-seconds", "3"});
        ASSERT_TRUE(waitUntil(
            [&] {
                std::size_t finished = 0;
                for (const auto& segment : testing::temporarySegments(home.path())) {
                    finished += segment.duration > 0 ? 1 : 0;
                }
                return finished >= 3;
            },
            60))
            << recorder.output();
        EXPECT_EQ(recorder.signalAndWait(SIGINT), 0) << recorder.output();
    }
    // Three whole segments, and the tail the stop cut short unless the stop came before its
    // first frame (a segment without a picture is not kept).
    const auto recorded = testing::temporarySegments(home.path());  // oldest first
    ASSERT_GE(recorded.size(), 3u);
    markOnboarded(home.path());

    auto app = startApplication(home.path(), x);
    auto main = waitFor(screen, recordButton, 30, Picture::live);
    ASSERT_TRUE(main) << app.output();
    // The buttons panel opens from its "more" button at the bar's left; Videos is its first.
    auto list = openFromThePanel(screen, main->second.centerY(), 170, listRows);
    if (!list) {
        testing::writePng(artefact("records-list-not-found.png"), screen.grab());
    }
    ASSERT_TRUE(list) << app.output();
    ASSERT_TRUE(testing::writePng(artefact("records-list.png"), list->first));
    const ScreenRect rows = list->second;
    EXPECT_GE(rows.height, 3 * 48) << "three rows a finger can hit";

    // The second row (a whole segment: the first may be the tail the stop cut short): it
    // plays at once.
    screen.click(rows.centerX(), rows.y + 56 + 28);
    std::vector<std::pair<int, int>> spans;
    const auto playing = waitFor(
        screen,
        [&](const BgraImage& picture) -> std::optional<ScreenRect> {
            // The recorded bars, not black, and the recorded overlay's letters on them; the
            // page slid in (the buttons where the last look saw them).
            const auto spansBefore = std::exchange(spans, {});
            spans = controlSpans(picture, 600 - 12 - 8 - 48 + 4, 600 - 12 - 8 - 4);
            if (colouredShare(picture, 40, 120, 980, 400) > 0.5 &&
                whitePixels(picture, 20, 56, 330, 200) > 150u && spans.size() == 7 &&
                spans == spansBefore) {
                return ScreenRect{0, 0, picture.width(), picture.height()};
            }
            return std::nullopt;
        },
        15, Picture::live);
    ASSERT_TRUE(playing) << "the segment does not play with its overlay\n" << app.output();
    ASSERT_TRUE(testing::writePng(artefact("records-playback.png"), playing->first));

    // A swipe to the left brings the next (older) one, its start time in the title; Save
    // keeps it.
    const BgraImage before = screen.grab();
    screen.drag(800, 250, 300, 255);
    const auto next = waitFor(
        screen,
        [&](const BgraImage& picture) -> std::optional<ScreenRect> {
            if (differingPixels(picture, before, 300, 0, 724, 56) > 50) {
                return ScreenRect{0, 0, picture.width(), picture.height()};
            }
            return std::nullopt;
        },
        15, Picture::live);
    ASSERT_TRUE(next) << "the swipe did not bring another segment\n" << app.output();
    ASSERT_TRUE(testing::writePng(artefact("records-playback-next.png"), next->first));
    EXPECT_TRUE(savedSegments(home.path()).empty());
    screen.click(940, 555);  // Save, at the panel's right
    ASSERT_TRUE(waitUntil([&] { return !savedSegments(home.path()).empty(); }, 10)) << app.output();
    const auto saved = savedSegments(home.path());
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved.front().filename(), recorded[recorded.size() - 3].file.filename())
        << "the one the swipe brought";
    EXPECT_TRUE(testing::inspectMovie(saved.front()).playable);

    screen.click(36, 28);  // back
    auto relisted = waitFor(
        screen,
        [&](const BgraImage& picture) -> std::optional<ScreenRect> {
            auto found = testing::findPixels(picture, isListRow, 20000);
            // Two sections now: the rows reach further down than before.
            return found && found->height > rows.height ? found : std::nullopt;
        },
        20);
    ASSERT_TRUE(relisted) << app.output();
    ASSERT_TRUE(testing::writePng(artefact("records-list-saved.png"), relisted->first));
    EXPECT_EQ(app.signalAndWait(SIGTERM), 0) << app.output();
}

// The lock's yellow beside an incident's time.
bool isLockMark(int red, int green, int blue) {
    return std::abs(red - 0xFF) <= 12 && std::abs(green - 0xD5) <= 16 &&
           std::abs(blue - 0x4F) <= 24;
}

// A protect on the real recorder (SIGUSR1, as a button wired to it gives), then the real
// application at 800x480: Videos shows the incident first, above the temporary and saved
// segments, with the lock, the first segment's picture and its reason; tapped, it plays.
TEST(AppRecordsBrowserTest, AProtectIsTheIncidentAtTheTopOfVideos) {
    XvfbServer x(800, 480);
    if (!x.isUp()) {
        GTEST_SKIP() << "Xvfb did not start (scripts/install-deps installs it)";
    }
    XScreen screen(x.display());
    ASSERT_TRUE(screen.isOpen());
    TemporaryDirectory home;
    const auto incidents = [&] {
        return IncidentStore(home.path() / "Documents" / ".dc" / IncidentStore::kFolderName,
                             nullptr)
            .incidents();
    };
    {
        RecorderProcess recorder(
            TROVIX_RECORD, home.path(),
            {"--camera", "test", "--audio", "test", "--gps", std::string("replay:") + TROVIX_DRIVE,
             "--renderer", "software", "--segment-seconds", "3", "--kept-seconds", "0"});
        ASSERT_TRUE(recorder.waitForOutput("segment 2 ", 30)) << recorder.output();
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        recorder.signal(SIGUSR1);
        ASSERT_TRUE(waitUntil(
            [&] {
                const auto kept = incidents();
                return !kept.empty() && !kept[0].awaitsSegments();
            },
            30))
            << recorder.output();
        EXPECT_EQ(recorder.signalAndWait(SIGINT), 0) << recorder.output();
    }
    ASSERT_EQ(incidents().size(), 1u);
    ASSERT_EQ(incidents()[0].keptSegments(), 2u);
    markOnboarded(home.path());

    auto app = startApplication(home.path(), x);
    auto main = waitFor(screen, recordButton, 30, Picture::live);
    ASSERT_TRUE(main) << app.output();
    auto list = openFromThePanel(screen, main->second.centerY(), 170, listRows);
    ASSERT_TRUE(list) << app.output();
    const ScreenRect rows = list->second;
    // The first row is the incident's: its picture (the test camera's bars) made in the
    // background, and the lock beside its time.
    const auto shown = waitFor(
        screen,
        [&](const BgraImage& picture) -> std::optional<ScreenRect> {
            const int top = rows.y;
            if (colouredShare(picture, rows.x + 16, top + 12, rows.x + 112, top + 64) < 0.5) {
                return std::nullopt;
            }
            const auto lock = testing::findBlob(picture, isLockMark, 60);
            if (!lock || lock->y < top || lock->y > top + 76 || lock->x > rows.x + 200) {
                return std::nullopt;
            }
            return lock;
        },
        20);
    ASSERT_TRUE(testing::writePng(artefact("800x480-records-incidents.png"), screen.grab()));
    ASSERT_TRUE(shown) << "no incident row with its picture and lock at the top\n" << app.output();
    EXPECT_LT(shown->second.y, rows.y + 76) << "in the first row";

    screen.click(rows.x + rows.width / 2, rows.y + 38);
    const auto playing = waitFor(
        screen,
        [](const BgraImage& picture) -> std::optional<ScreenRect> {
            if (colouredShare(picture, 40, 100, 760, 330) > 0.5) {
                return ScreenRect{0, 0, picture.width(), picture.height()};
            }
            return std::nullopt;
        },
        15, Picture::live);
    ASSERT_TRUE(playing) << "the incident does not play\n" << app.output();
    ASSERT_TRUE(
        testing::writePng(artefact("800x480-records-incident-playing.png"), playing->first));
    EXPECT_EQ(app.signalAndWait(SIGTERM), 0) << app.output();
}

// The mean of the brightest channel over a region: how lit it is.
double brightness(const BgraImage& picture, int left, int top, int right, int bottom) {
    double sum = 0;
    std::size_t count = 0;
    for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) {
            const std::uint8_t* pixel =
                picture.data() + (static_cast<std::size_t>(y) * picture.width() + x) * 4;
            sum += std::max({pixel[0], pixel[1], pixel[2]});
            ++count;
        }
    }
    return count == 0 ? 0 : sum / static_cast<double>(count);
}

// The brightest channel of any pixel in a box.
int brightestIn(const BgraImage& picture, int left, int top, int right, int bottom) {
    int most = 0;
    for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) {
            const std::uint8_t* pixel =
                picture.data() + (static_cast<std::size_t>(y) * picture.width() + x) * 4;
            most = std::max({most, int(pixel[0]), int(pixel[1]), int(pixel[2])});
        }
    }
    return most;
}

// Saved's green, give or take the text's smoothing.
bool isSavedGreen(int red, int green, int blue) {
    return std::abs(red - 0x3D) <= 24 && std::abs(green - 0xDC) <= 24 &&
           std::abs(blue - 0x84) <= 24;
}

// The player as a driver reviews, at the smallest car screen, over segments the headless
// recorder made: the first tap while the gesture hint shows steps Later (the hint neither
// dims the screen nor takes the tap); Save says Saved; at the segment's end the later one
// plays on by itself; deleting a saved segment asks, Cancel keeps it, Delete removes it.
TEST(AppRecordsBrowserTest, LaterPlaysOnAndDeletingASavedSegmentAsks) {
    const int width = 800;
    const int height = 480;
    XvfbServer x(width, height);
    if (!x.isUp()) {
        GTEST_SKIP() << "Xvfb did not start (scripts/install-deps installs it)";
    }
    XScreen screen(x.display());
    ASSERT_TRUE(screen.isOpen());
    TemporaryDirectory home;
    const double segmentSeconds = 5;
    {
        RecorderProcess recorder(
            TROVIX_RECORD, home.path(),
            {"--camera", "test", "--audio", "test", "--gps", std::string("replay:") + TROVIX_DRIVE,
             "--renderer", "software", "--segment-seconds", "5"});
        ASSERT_TRUE(waitUntil(
            [&] {
                std::size_t finished = 0;
                for (const auto& segment : testing::temporarySegments(home.path())) {
                    finished += segment.duration > 0 ? 1 : 0;
                }
                return finished >= 3;
            },
            90))
            << recorder.output();
        EXPECT_EQ(recorder.signalAndWait(SIGINT), 0) << recorder.output();
    }
    const auto recorded = testing::temporarySegments(home.path());  // oldest first
    ASSERT_GE(recorded.size(), 3u);
    const std::size_t n = recorded.size();
    markOnboarded(home.path());  // the gesture hint not seen yet

    auto app = startApplication(home.path(), x);
    auto main = waitFor(screen, recordButton, 30, Picture::live);
    ASSERT_TRUE(main) << app.output();
    auto list = openFromThePanel(screen, main->second.centerY(), 170, listRows);
    ASSERT_TRUE(list) << app.output();
    const ScreenRect rows = list->second;

    // The third row, newest first: the segment two before the newest. The hint shows over the
    // picture; the screen stays as bright beside it.
    screen.click(rows.centerX(), rows.y + 2 * 56 + 28);
    // The row of buttons: Export, Delete, Earlier, play, Later, the place, Save.
    const int buttonsTop = height - 12 - 8 - 48;
    std::vector<std::pair<int, int>> spans;
    std::vector<std::pair<int, int>> spansBefore;
    const auto hinted = waitFor(
        screen,
        [&](const BgraImage& picture) -> std::optional<ScreenRect> {
            // The note's dark card low on the picture, over the bright bars, and the panel's
            // buttons all drawn where the last look saw them too: the page slides in from the
            // right, and a button found on the way is not where a tap would meet it.
            int darkRows = 0;
            for (int y = 150; y < 335; ++y) {
                darkRows += brightness(picture, 300, y, 650, y + 1) < 70 ? 1 : 0;
            }
            spansBefore = std::exchange(spans, {});
            if (darkRows >= 16 && colouredShare(picture, 40, 70, 760, 140) > 0.5) {
                spans = controlSpans(picture, buttonsTop + 4, buttonsTop + 44);
                if (spans.size() == 7 && spans == spansBefore) {
                    return ScreenRect{0, 0, picture.width(), picture.height()};
                }
            }
            return std::nullopt;
        },
        10, Picture::live);
    ASSERT_TRUE(hinted) << "no hint over the playing segment, or not the player's 7 buttons ("
                        << spans.size() << ")\n"
                        << app.output();
    const auto centre = [&](std::size_t index) {
        return (spans[index].first + spans[index].second) / 2;
    };
    const int buttonsY = buttonsTop + 24;
    const int laterX = centre(4);
    const int saveX = centre(6);
    const int deleteX = centre(1);
    screen.click(laterX, buttonsY);  // the first tap, the hint still there
    ASSERT_TRUE(testing::writePng(artefact("800x480-playback-hint-later.png"), hinted->first));
    EXPECT_GT(brightness(hinted->first, 40, 70, 760, 140), 100) << "the hint dims nothing";
    const auto later = waitFor(
        screen,
        [&](const BgraImage& picture) -> std::optional<ScreenRect> {
            // Another place in the list on the controls, up and not fading (the place's
            // words at full white): a tap on them now meets them.
            const auto& place = spans[5];
            if (differingPixels(picture, hinted->first, place.first, buttonsTop + 4,
                                place.second + 1, buttonsTop + 44) > 20 &&
                brightestIn(picture, place.first, buttonsTop + 4, place.second + 1,
                            buttonsTop + 44) >= 230 &&
                controlSpans(picture, buttonsTop + 4, buttonsTop + 44).size() == 7) {
                return ScreenRect{0, 0, picture.width(), picture.height()};
            }
            return std::nullopt;
        },
        10, Picture::live);
    ASSERT_TRUE(later) << "the first tap after the hint did nothing\n" << app.output();

    // Save: it is the later segment that is kept, and the button says so in green.
    screen.click(saveX, buttonsY);
    if (!waitUntil([&] { return !savedSegments(home.path()).empty(); }, 10)) {
        testing::writePng(artefact("800x480-playback-not-saved.png"), screen.grab());
        FAIL() << "Save kept nothing\n" << app.output();
    }
    ASSERT_EQ(savedSegments(home.path()).size(), 1u);
    EXPECT_EQ(savedSegments(home.path()).front().filename(), recorded[n - 2].file.filename())
        << "Later went forward in time";
    // Saved's green where Save was (the test picture has a green bar of its own elsewhere).
    const auto saysSaved = [&](const BgraImage& picture) {
        std::size_t green = 0;
        for (int y = buttonsTop; y < buttonsTop + 48; ++y) {
            for (int x = spans[6].first - 30; x < width; ++x) {
                const std::uint8_t* pixel =
                    picture.data() + (static_cast<std::size_t>(y) * picture.width() + x) * 4;
                green += isSavedGreen(pixel[2], pixel[1], pixel[0]) ? 1 : 0;
            }
        }
        return green >= 100;
    };
    const auto saved = waitFor(
        screen,
        [&](const BgraImage& picture) -> std::optional<ScreenRect> {
            return saysSaved(picture) ? std::optional(ScreenRect{}) : std::nullopt;
        },
        5, Picture::live);
    ASSERT_TRUE(saved) << "Save does not say Saved";
    ASSERT_TRUE(testing::writePng(artefact("800x480-playback-saved.png"), saved->first));

    // Nothing touched but the panel's blank middle (which keeps it up): at the segment's end
    // the newest one plays on, its start in the title.
    const BgraImage beforeEnd = screen.grab();
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(segmentSeconds + 8);
    bool ranOn = false;
    while (!ranOn && std::chrono::steady_clock::now() < deadline) {
        screen.click((spans[1].second + spans[2].first) / 2, buttonsY);
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        const BgraImage now = screen.grab();
        ranOn = differingPixels(now, beforeEnd, 200, 0, 600, 56) > 50 && !saysSaved(now);
    }
    ASSERT_TRUE(ranOn) << "playback stopped at the segment's end\n" << app.output();
    const BgraImage newestShown = screen.grab();
    ASSERT_TRUE(testing::writePng(artefact("800x480-playback-ran-on.png"), newestShown));
    // The newest: Later leads nowhere and is greyed, Earlier is white.
    const auto brightest = [&](std::size_t index) {
        return brightestIn(newestShown, spans[index].first, buttonsTop + 4, spans[index].second + 1,
                           buttonsTop + 44);
    };
    EXPECT_GE(brightest(2), 230) << "Earlier";
    EXPECT_LT(brightest(4), 160) << "Later, disabled";
    screen.click(saveX, buttonsY);
    ASSERT_TRUE(waitUntil([&] { return savedSegments(home.path()).size() == 2; }, 10))
        << app.output();
    const auto newest = home.path() / "Documents" / ".dc" / recorded[n - 1].file.filename();
    EXPECT_TRUE(std::filesystem::exists(newest)) << "it ran on into the newest";

    // Delete the newest, now saved: a question first; Cancel keeps it.
    screen.click(deleteX, buttonsY);
    const auto asked = waitFor(
        screen,
        [](const BgraImage& picture) { return testing::findPixels(picture, isAlertCard, 5000); },
        10);
    ASSERT_TRUE(asked) << "deleting a saved segment does not ask\n" << app.output();
    ASSERT_TRUE(testing::writePng(artefact("800x480-delete-saved.png"), asked->first));
    const ScreenRect card = asked->second;
    // Cancel above Delete, the card's last two rows of 52.
    screen.click(card.centerX(), card.y + card.height - 52 - 26);
    ASSERT_TRUE(waitFor(
        screen,
        [](const BgraImage& picture) -> std::optional<ScreenRect> {
            return testing::findPixels(picture, isAlertCard, 5000) ? std::nullopt
                                                                   : std::optional(ScreenRect{});
        },
        10));
    EXPECT_TRUE(std::filesystem::exists(newest)) << "Cancel keeps it";
    screen.click(deleteX, buttonsY);
    const auto askedAgain = waitFor(
        screen,
        [](const BgraImage& picture) { return testing::findPixels(picture, isAlertCard, 5000); },
        10);
    ASSERT_TRUE(askedAgain) << app.output();
    screen.click(askedAgain->second.centerX(),
                 askedAgain->second.y + askedAgain->second.height - 26);
    EXPECT_TRUE(waitUntil([&] { return !std::filesystem::exists(newest); }, 10))
        << "Delete removes it\n"
        << app.output();
    EXPECT_EQ(savedSegments(home.path()).size(), 1u);
    EXPECT_EQ(app.signalAndWait(SIGTERM), 0) << app.output();
}

// The amber a gap of lost footage is written in (a lasting fault's colour), give or take the
// text's smoothing.
bool isGapText(int red, int green, int blue) {
    return red >= 0xE0 && std::abs(green - 0xC1) <= 24 && blue <= 0x40;
}

// The real recorder killed as a power cut kills it and started again: Videos shows the time
// between as a row of its own, between the segments it lies between.
TEST(AppRecordsBrowserTest, APowerCutIsARowOfItsOwnInVideos) {
    XvfbServer x(1024, 600);
    if (!x.isUp()) {
        GTEST_SKIP() << "Xvfb did not start (scripts/install-deps installs it)";
    }
    XScreen screen(x.display());
    ASSERT_TRUE(screen.isOpen());
    TemporaryDirectory home;
    const std::vector<std::string> options{
        "--camera",   "test",     "--audio",           "none", "--gps", "none",
        "--renderer", "software", "--segment-seconds", "2"};
    {
        RecorderProcess killed(TROVIX_RECORD, home.path(), options);
        ASSERT_TRUE(killed.waitForOutput("segment 2 ", 30)) << killed.output();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        killed.signalAndWait(SIGKILL);
    }
    std::this_thread::sleep_for(std::chrono::seconds(4));
    {
        RecorderProcess again(TROVIX_RECORD, home.path(), options);
        ASSERT_TRUE(again.waitForOutput("segment 3 ", 30)) << again.output();
        EXPECT_EQ(again.signalAndWait(SIGINT), 0) << again.output();
    }
    markOnboarded(home.path());

    auto app = startApplication(home.path(), x);
    auto main = waitFor(screen, recordButton, 30, Picture::live);
    ASSERT_TRUE(main) << app.output();
    auto list = openFromThePanel(screen, main->second.centerY(), 170, listRows);
    ASSERT_TRUE(list) << app.output();
    const auto gap = waitFor(
        screen,
        [](const BgraImage& picture) { return testing::findPixels(picture, isGapText, 150); }, 10);
    ASSERT_TRUE(testing::writePng(artefact("records-list-gap.png"), screen.grab()));
    ASSERT_TRUE(gap) << "no gap row in Videos\n" << app.output();
    // One line of text, below the newest segment's row and above the older ones.
    EXPECT_LT(gap->second.height, 40);
    EXPECT_GT(gap->second.y, list->second.y + 40);
    EXPECT_LT(gap->second.y + gap->second.height, list->second.y + list->second.height);
    EXPECT_EQ(app.signalAndWait(SIGTERM), 0) << app.output();
}

// The storage bar's blue (other programs' share): the settings screen is up.
bool isStorageBar(int red, int green, int blue) {
    return std::abs(red - 0x2F) <= 6 && std::abs(green - 0x80) <= 6 && std::abs(blue - 0xED) <= 6;
}

// Where the settings screen's video section starts: navigation bar 56, storage header 56, the
// volume's chart 211, then the storage section's rows of 56 (card wear, read-back check, what
// the loop holds) and the video header 56. Rows below it are 56 each.
constexpr int kStorageRowsBelowChart = 3;
constexpr int kVideoRowsTop = 56 + 56 + 211 + kStorageRowsBelowChart * 56 + 56;

// Settings made on the settings screens reach the next recording: 720p, and no heading in the
// overlay's third line (the speed alone, much shorter than the coordinates line above it).
TEST(AppSettingsTest, QualityAndOverlayChosenOnScreenShapeTheNextRecording) {
    XvfbServer x(1024, 600);
    if (!x.isUp()) {
        GTEST_SKIP() << "Xvfb did not start (scripts/install-deps installs it)";
    }
    XScreen screen(x.display());
    ASSERT_TRUE(screen.isOpen());
    TemporaryDirectory home;
    storeOnboardedSettings(home.path(), VideoResolution::_1080p);
    const int phonePort = freeLoopbackPort();
    {
        auto domain = std::make_shared<PlistDefaultsDomain>(home.path() / "Preferences" /
                                                            PlistDefaultsDomain::kFileName);
        DefaultsStorage(domain, RecordingDefaultValues{}).setPhoneAccessPort(phonePort);
    }
    auto app = startApplication(home.path(), x);
    auto main = waitFor(screen, recordButton, 30, Picture::live);
    ASSERT_TRUE(main) << app.output();
    const int barY = main->second.centerY();
    const auto isSettings = [](const BgraImage& picture) {
        return testing::findPixels(picture, isStorageBar, 2000);
    };
    // Settings is the panel's third button.
    auto settingsShown = openFromThePanel(screen, barY, 275, isSettings);
    if (!settingsShown) {
        testing::writePng(artefact("settings-not-found.png"), screen.grab());
    }
    ASSERT_TRUE(settingsShown) << app.output();
    ASSERT_TRUE(testing::writePng(artefact("settings.png"), settingsShown->first));

    // On a 600-pixel screen the video section starts below the fold: the list is brought to
    // its top, then moved up by a drag held still at its end, which moves it by exactly that
    // much (the storage bar stays in sight).
    constexpr int kScrolled = 120;
    const auto showVideoRows = [&] {
        screen.drag(512, 120, 512, 580);
        screen.waitForSettledPicture(nullptr, 10);
        screen.dragAndHold(512, 500, 512, 500 - kScrolled);
        screen.waitForSettledPicture(nullptr, 10);
    };
    // The video section's rows: sound, video quality, segment length.
    showVideoRows();
    const BgraImage videoRows = screen.grab();
    screen.click(512, kVideoRowsTop - kScrolled + 56 + 28);
    auto quality = screen.waitForSettledPicture(&videoRows, 10);
    ASSERT_TRUE(quality);
    ASSERT_TRUE(testing::writePng(artefact("settings-video-quality.png"), *quality));
    // Each tap below changes what is shown (a tick moves, a screen slides in): the next one
    // waits until that has happened and the picture is still.
    const auto tapAndSettle = [&](int x, int y) {
        const BgraImage before = screen.grab();
        screen.click(x, y);
        return screen.waitForSettledPicture(&before, 10);
    };
    ASSERT_TRUE(tapAndSettle(512, 56 + 56 + 56 + 28));  // resolution header, 480p, then 720p
    screen.click(36, 28);
    ASSERT_TRUE(waitFor(screen, isSettings, 10));
    showVideoRows();
    ASSERT_TRUE(tapAndSettle(512, kVideoRowsTop - kScrolled + 2 * 56 + 28));  // segment length
    ASSERT_TRUE(tapAndSettle(512, 56 + 30 + 28));                             // 2 min, the first
    screen.click(36, 28);
    ASSERT_TRUE(waitFor(screen, isSettings, 10));
    // A flick to the end; from the bottom: About, Phone access, a gap, where the videos go
    // (two rows under their header), the preview switch, units, date and time, heading.
    const BgraImage beforeFlick = screen.grab();
    screen.drag(512, 560, 512, 80);
    ASSERT_TRUE(screen.waitForSettledPicture(&beforeFlick, 10));
    const auto switchedOff = tapAndSettle(512, 600 - 2 * 56 - 30 - 2 * 56 - 56 - 3 * 56 - 28);
    ASSERT_TRUE(switchedOff);
    const BgraImage overlaySettings = *switchedOff;
    ASSERT_TRUE(testing::writePng(artefact("settings-overlay.png"), overlaySettings));
    screen.click(512, 600 - 28);  // About, the last row
    auto about = screen.waitForSettledPicture(&overlaySettings, 10);
    ASSERT_TRUE(about);
    ASSERT_TRUE(testing::writePng(artefact("settings-about.png"), *about));
    screen.click(36, 28);
    const auto backFromAbout = screen.waitForSettledPicture(&*about, 10);
    ASSERT_TRUE(backFromAbout) << "back on the main settings";

    // Phone access, off until turned on: then the page answers on the stored port.
    const std::string page = "http://127.0.0.1:" + std::to_string(phonePort);
    EXPECT_EQ(testing::curl(page + "/").status, 0) << "nothing listens yet";
    screen.click(512, 600 - 56 - 28);
    const auto phoneAccess = screen.waitForSettledPicture(&*backFromAbout, 10);
    ASSERT_TRUE(phoneAccess);
    const auto phoneOn = tapAndSettle(512, 56 + 30 + 56 + 28);  // Off, then On
    ASSERT_TRUE(phoneOn);
    ASSERT_TRUE(testing::writePng(artefact("settings-phone-access.png"), *phoneOn));
    const auto served = testing::curl(page + "/");
    EXPECT_EQ(served.status, 200) << app.output();
    EXPECT_NE(served.body.find("Pair this phone"), std::string::npos);
    EXPECT_EQ(testing::curl(page + "/api/records").status, 401);
    // Pair a phone, the row after the page's addresses (a header of 30 above them): the QR
    // code comes to the top and reads as the first address with a one-time secret, which
    // pairs.
    const int addresses = static_cast<int>(reachableAddresses("0.0.0.0").size());
    const auto pairing = tapAndSettle(512, 56 + 30 + 2 * 56 + 30 + addresses * 56 + 28);
    ASSERT_TRUE(pairing);
    ASSERT_TRUE(testing::writePng(artefact("settings-phone-access-pairing.png"), *pairing));
    const std::string link = testing::decodeQrCodeIn(artefact("settings-phone-access-pairing.png"));
    std::smatch secret;
    ASSERT_TRUE(
        std::regex_match(link, secret,
                         std::regex("http://" +
                                    std::regex_replace(reachableAddresses("0.0.0.0").front(),
                                                       std::regex("\\."), "\\.") +
                                    ":" + std::to_string(phonePort) + "/#pair=([0-9a-f]{32})")))
        << "the QR code reads " << link;
    EXPECT_EQ(testing::curl("-c " + (home.path() / "cookies").string() +
                            " -d secret=" + secret[1].str() + " " + page + "/api/pair")
                  .status,
              200);
    EXPECT_EQ(testing::curl("-b " + (home.path() / "cookies").string() + " " + page + "/api/state")
                  .status,
              200);
    const auto paired = screen.waitForSettledPicture(&*pairing, 10);
    ASSERT_TRUE(paired) << "pairing closed on the screen once the phone paired";
    ASSERT_TRUE(testing::writePng(artefact("settings-phone-access-paired.png"), *paired));
    screen.click(36, 28);
    ASSERT_TRUE(screen.waitForSettledPicture(&*paired, 10)) << "back on the main settings";
    screen.click(36, 28);  // back to the recorder, once the settings have slid away
    auto recorder = waitFor(
        screen,
        [&](const BgraImage& picture) -> std::optional<ScreenRect> {
            return isSettings(picture) ? std::nullopt : recordButton(picture);
        },
        20, Picture::live);
    ASSERT_TRUE(recorder) << app.output();

    // Where the button was found before the settings: the new picture's red bar may join it.
    const ScreenRect button = main->second;
    screen.click(button.centerX(), button.centerY());
    const bool started = waitUntil([&] { return !segmentFiles(home.path()).empty(); }, 30);
    if (!started) {
        testing::writePng(artefact("settings-record-not-started.png"), screen.grab());
    }
    ASSERT_TRUE(started) << app.output();
    std::this_thread::sleep_for(std::chrono::seconds(5));
    screen.click(button.centerX(), button.centerY());
    EXPECT_EQ(app.signalAndWait(SIGTERM), 0) << app.output();
    // The recorder appeared again when the settings went: the camera took the new picture
    // then, not at the record tap.
    const std::string log = testing::readTextFile(home.path() / "Documents" / "Trovix.log");
    const auto newPicture = log.find("The camera delivers 1280x720");
    ASSERT_NE(newPicture, std::string::npos) << log;
    EXPECT_LT(newPicture, log.find("Recording started")) << log;

    {
        auto domain = std::make_shared<PlistDefaultsDomain>(home.path() / "Preferences" /
                                                            PlistDefaultsDomain::kFileName);
        DefaultsStorage stored(domain, RecordingDefaultValues{});
        EXPECT_EQ(stored.videoResolution(), VideoResolution::_720p);
        EXPECT_EQ(stored.segmentLength(), 120.0);
        EXPECT_FALSE(stored.showHeading());
        EXPECT_TRUE(stored.showSpeed());
        EXPECT_TRUE(stored.isPhoneAccessOn());
    }
    const auto segments = testing::temporarySegments(home.path());
    ASSERT_EQ(segments.size(), 1u);
    const auto movie = testing::inspectMovie(segments.front().file);
    EXPECT_TRUE(movie.playable);
    ASSERT_EQ(movie.videos.size(), 1u);
    EXPECT_EQ(movie.videos[0].width, 1280);
    EXPECT_EQ(movie.videos[0].height, 720);
    const auto frames = testing::decodeLumaFrames(segments.front().file, 60);
    ASSERT_FALSE(frames.empty());
    const auto lines = overlayLines(frames.back());
    std::string bands;
    for (const auto& line : lines) {
        bands += " [" + std::to_string(line.top) + "-" + std::to_string(line.bottom) + " to x " +
                 std::to_string(line.right) + "]";
    }
    ASSERT_EQ(lines.size(), 3u) << "time, coordinates, speed:" << bands;
    EXPECT_LT(lines[2].right, lines[1].right * 7 / 10) << "the speed alone, no heading before it";
}

// The settings say what the recorder watches with: here the ignition's power supply (on a tree
// laid out as the kernel does) and no accelerometer. Parking when standing still is chosen by
// clicks and stored. A screen tall enough for the window to show the video and sensors rows
// without a scroll.
TEST(AppSettingsTest, TheSensorsAreNamedAndParkingWhenStillIsChosenByClicks) {
    XvfbServer x(1024, 1600);
    if (!x.isUp()) {
        GTEST_SKIP() << "Xvfb did not start (scripts/install-deps installs it)";
    }
    XScreen screen(x.display());
    ASSERT_TRUE(screen.isOpen());
    TemporaryDirectory home;
    storeOnboardedSettings(home.path(), VideoResolution::_720p);
    const auto acad = home.path() / "sys" / "power_supply" / "ACAD";
    std::filesystem::create_directories(acad);
    std::ofstream(acad / "type") << "Mains\n";
    std::ofstream(acad / "online") << "1\n";
    auto app = startApplication(home.path(), x,
                                {"--ignition", "power:" + acad.string(), "--accel", "none"});
    auto main = waitFor(screen, recordButton, 30, Picture::live);
    ASSERT_TRUE(main) << app.output();
    const auto isSettings = [](const BgraImage& picture) {
        return testing::findPixels(picture, isStorageBar, 2000);
    };
    auto settingsShown = openFromThePanel(screen, main->second.centerY(), 275, isSettings);
    ASSERT_TRUE(settingsShown) << app.output();
    const auto settled = screen.waitForSettledPicture(&settingsShown->first, 10);
    ASSERT_TRUE(
        testing::writePng(artefact("settings-sensors.png"), settled ? *settled : screen.grab()));

    // The video section's rows: sound, quality, length, loop, impact, parking mode, parking when
    // standing still.
    const auto tapAndSettle = [&](int x, int y) {
        const BgraImage before = screen.grab();
        screen.click(x, y);
        return screen.waitForSettledPicture(&before, 10);
    };
    const auto choices = tapAndSettle(512, kVideoRowsTop + 6 * 56 + 28);
    ASSERT_TRUE(choices);
    ASSERT_TRUE(testing::writePng(artefact("settings-parking-when-still.png"), *choices));
    ASSERT_TRUE(tapAndSettle(512, 56 + 30 + 56 + 28));  // Off, then On
    screen.click(36, 28);
    const auto back = waitFor(screen, isSettings, 10);
    ASSERT_TRUE(back);
    ASSERT_TRUE(testing::writePng(artefact("settings-parking-when-still-on.png"), back->first));
    EXPECT_EQ(app.signalAndWait(SIGTERM), 0) << app.output();

    auto domain = std::make_shared<PlistDefaultsDomain>(home.path() / "Preferences" /
                                                        PlistDefaultsDomain::kFileName);
    EXPECT_TRUE(DefaultsStorage(domain, RecordingDefaultValues{}).isParkingWhenStillOn());
    const std::string log = testing::readTextFile(home.path() / "Documents" / "Trovix.log");
    EXPECT_NE(log.find("Ignition: power supply ACAD"), std::string::npos) << log;
}

// The recording state marks: the red "REC" pill, the grey "Not recording" box.
bool isRecordingMark(int red, int green, int blue) {
    return red == 0xC6 && green == 0x28 && blue == 0x28;
}
bool isIdleMark(int red, int green, int blue) {
    return red == 0x26 && green == 0x32 && blue == 0x38;
}
// The idle mark's light outline and letters; the paused mark has amber ones on the same grey.
bool isIdleMarkText(int red, int green, int blue) {
    return red == 0xEC && green == 0xEF && blue == 0xF1;
}
bool showsNotRecording(const BgraImage& picture) {
    return testing::findPixels(picture, isIdleMarkText, 150).has_value();
}
std::optional<ScreenRect> recordingMark(const BgraImage& picture) {
    return testing::findPixels(picture, isRecordingMark, 1000);
}
std::optional<ScreenRect> idleMark(const BgraImage& picture) {
    return testing::findPixels(picture, isIdleMark, 1000);
}

// A recording asked for and held by a fault: the banner, and no longer the idle mark.
std::optional<ScreenRect> pausedWithABanner(const BgraImage& picture) {
    return showsNotRecording(picture) ? std::nullopt : problemBanner(picture);
}

// The kept moment's mark: the lock's yellow edge while it waits, green once saved.
bool isKeptMarkEdge(int red, int green, int blue) {
    return std::abs(red - 0xFF) <= 8 && std::abs(green - 0xD5) <= 10 && std::abs(blue - 0x4F) <= 16;
}
bool isSavedMarkEdge(int red, int green, int blue) {
    return red == 0x66 && green == 0xE3 && blue == 0x8C;
}
// The solid card a window over the recorder is drawn on (its border's grey-blue).
bool isOverlayCard(int red, int green, int blue) {
    return red == 0x2A && green == 0x2F && blue == 0x3A;
}
// The QR code's white quiet zone.
bool isQrWhite(int red, int green, int blue) {
    return red == 0xFF && green == 0xFF && blue == 0xFF;
}

// Where the controls are at 800x480 (tests/ui measures them): Phone, the first tool beside the
// closed panel; Protect at the bar's right; a card's Close at its top right.
constexpr int kPhoneButtonX = 136;
constexpr int kProtectX = 724;
constexpr int kIncidentsButtonX = 16 + 84 + 12 + 56;  // Play, then Incidents, from the card's left
int kCloseX(const ScreenRect& card) {
    return card.x + card.width - 8 - 36;
}
int kCloseY(const ScreenRect& card) {
    return card.y + 8 + 28;
}

// While recording, by clicks at 800x480 on the real application started with --record: Phone
// opens the pairing window over the recorder, its QR code pairs; Protect shows "Kept" with its
// countdown under the recording mark, a tap on it opens the incident's card; after the boundary
// the mark says it is saved. The recording never stops: the segments follow one another by the
// test camera's frame counter with none missing between them.
TEST(AppRecorderWhileRecordingTest, PhoneAndTheKeptMomentWithoutStopping) {
    XvfbServer x(800, 480);
    if (!x.isUp()) {
        GTEST_SKIP() << "Xvfb did not start (scripts/install-deps installs it)";
    }
    XScreen screen(x.display());
    ASSERT_TRUE(screen.isOpen());
    TemporaryDirectory home;
    const int phonePort = freeLoopbackPort();
    {
        DefaultsStorage defaults = onboardedDefaults(home.path());
        defaults.setPhoneAccessPort(phonePort);
        defaults.setIsPhoneAccessOn(true);
    }
    const auto incidents = [&] {
        return IncidentStore(home.path() / "Documents" / ".dc" / IncidentStore::kFolderName,
                             nullptr)
            .incidents();
    };
    // The press keeps its own two segments only (no seconds around it), so that one boundary
    // ends the keeping.
    auto app = startApplication(home.path(), x,
                                {"--record", "--segment-seconds", "12", "--kept-seconds", "0"});
    const auto recording = waitFor(screen, recordingMark, 30, Picture::live);
    ASSERT_TRUE(recording) << app.output();
    const auto button = waitFor(screen, recordButton, 10, Picture::live);
    ASSERT_TRUE(button) << app.output();
    const int barY = button->second.centerY();
    // Into the second segment: the press keeps the one before it and this one.
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto loop = testing::temporarySegments(home.path());
            return std::any_of(loop.begin(), loop.end(),
                               [](const auto& segment) { return segment.duration > 0; });
        },
        40))
        << app.output();
    ASSERT_TRUE(testing::writePng(artefact("800x480-recorder-recording.png"), screen.grab()));

    // Phone, the first of the tools beside the closed panel: the pairing window, its QR code
    // the page's address with a one-time secret.
    screen.click(kPhoneButtonX, barY);
    const auto pairing = waitFor(
        screen,
        [](const BgraImage& picture) -> std::optional<ScreenRect> {
            // The QR code's white square on the window's card (the camera's bars hold white
            // too, elsewhere).
            const auto card = testing::findBlob(picture, isOverlayCard, 20000);
            const auto qr = testing::findBlob(picture, isQrWhite, 20000);
            const bool onCard = card && qr && qr->x > card->x && qr->y > card->y &&
                                qr->x + qr->width < card->x + card->width &&
                                qr->y + qr->height < card->y + card->height;
            return onCard && recordingMark(picture) ? qr : std::nullopt;
        },
        15, Picture::live);
    ASSERT_TRUE(testing::writePng(artefact("800x480-recorder-phone.png"), screen.grab()));
    ASSERT_TRUE(pairing) << "no QR code over the recorder\n" << app.output();
    ASSERT_TRUE(testing::writePng(artefact("800x480-recorder-phone.png"), pairing->first));
    EXPECT_LT(pairing->second.y + pairing->second.height, button->second.y)
        << "the record button stays in sight";
    const std::string link = testing::decodeQrCodeIn(artefact("800x480-recorder-phone.png"));
    std::smatch secret;
    ASSERT_TRUE(std::regex_match(
        link, secret,
        std::regex("http://[0-9.]+:" + std::to_string(phonePort) + "/#pair=([0-9a-f]{32})")))
        << "the QR code reads " << link;
    const std::string page = "http://127.0.0.1:" + std::to_string(phonePort);
    EXPECT_EQ(testing::curl("-c " + (home.path() / "cookies").string() +
                            " -d secret=" + secret[1].str() + " " + page + "/api/pair")
                  .status,
              200);
    // Close, at the card's top right.
    const auto pairingCard = testing::findBlob(pairing->first, isOverlayCard, 20000);
    ASSERT_TRUE(pairingCard);
    EXPECT_FALSE(recording->second.y + recording->second.height > pairingCard->y &&
                 recording->second.x < pairingCard->x + pairingCard->width &&
                 recording->second.x + recording->second.width > pairingCard->x)
        << "the recording mark stays in sight";
    screen.click(kCloseX(*pairingCard), kCloseY(*pairingCard));
    ASSERT_TRUE(waitFor(
        screen,
        [](const BgraImage& picture) -> std::optional<ScreenRect> {
            return testing::findBlob(picture, isOverlayCard, 20000) ? std::nullopt
                                                                    : recordingMark(picture);
        },
        10, Picture::live))
        << "the pairing window closes\n"
        << app.output();

    // Protect, at the bar's right: "Kept" under the recording mark, counting down.
    screen.click(kProtectX, barY);
    const auto kept = waitFor(
        screen,
        [](const BgraImage& picture) { return testing::findBlob(picture, isKeptMarkEdge, 150); },
        10, Picture::live);
    ASSERT_TRUE(testing::writePng(artefact("800x480-recorder-kept.png"), screen.grab()));
    ASSERT_TRUE(kept) << "no kept mark after Protect\n" << app.output();
    ASSERT_FALSE(incidents().empty());
    EXPECT_TRUE(incidents()[0].awaitsSegments());
    EXPECT_GT(kept->second.y, recording->second.y) << "under the recording mark";
    // A second press while the mark holds extends the same incident: one mark, one incident.
    screen.click(kProtectX, barY);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(incidents().size(), 1u) << "the second press extends the first";
    // Above the bar (the Incident button's lock is yellow too), the edge's rows span one mark.
    const BgraImage afterSecond = screen.grab();
    int top = afterSecond.height();
    int bottom = -1;
    for (int y = 0; y < button->second.y - 16; ++y) {
        for (int x = 0; x < afterSecond.width(); ++x) {
            const std::uint8_t* pixel =
                afterSecond.data() + (static_cast<std::size_t>(y) * afterSecond.width() + x) * 4;
            if (isKeptMarkEdge(pixel[2], pixel[1], pixel[0])) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    ASSERT_GE(bottom, top) << "the mark is there";
    EXPECT_LT(bottom - top, 100) << "still one mark: rows " << top << " to " << bottom;

    // The mark opens the incident's card; Close comes back to the recorder.
    screen.click(kept->second.centerX(), kept->second.centerY());
    const auto card = waitFor(
        screen,
        [](const BgraImage& picture) -> std::optional<ScreenRect> {
            auto found = testing::findBlob(picture, isOverlayCard, 20000);
            return found && recordingMark(picture) ? found : std::nullopt;
        },
        10, Picture::live);
    ASSERT_TRUE(testing::writePng(artefact("800x480-recorder-incident.png"), screen.grab()));
    ASSERT_TRUE(card) << "no incident card\n" << app.output();
    EXPECT_LT(card->second.y + card->second.height, button->second.y)
        << "the record button stays in sight";

    // Incidents, the card's second button: Videos over the recording, saying REC, the
    // incident on top; back to the recorder.
    screen.click(card->second.x + kIncidentsButtonX, card->second.y + card->second.height - 44);
    const auto videos = waitFor(
        screen,
        [](const BgraImage& picture) -> std::optional<ScreenRect> {
            const auto mark = testing::findBlob(picture, isRecordingMark, 1000);
            return mark && mark->y < 56 && listRows(picture) ? mark : std::nullopt;
        },
        15);
    ASSERT_TRUE(
        testing::writePng(artefact("800x480-recorder-videos-while-recording.png"), screen.grab()));
    ASSERT_TRUE(videos) << "no Videos with the REC mark over the recording\n" << app.output();
    EXPECT_GT(videos->second.x, 56) << "beside the back button";
    screen.click(36, 28);  // back
    const auto back = waitFor(
        screen,
        [](const BgraImage& picture) {
            return listRows(picture) ? std::nullopt
                                     : testing::findBlob(picture, isKeptMarkEdge, 150);
        },
        15, Picture::live);
    ASSERT_TRUE(back) << "back on the recorder with its kept mark\n" << app.output();

    screen.click(back->second.centerX(), back->second.centerY());
    const auto again = waitFor(
        screen,
        [](const BgraImage& picture) -> std::optional<ScreenRect> {
            auto found = testing::findBlob(picture, isOverlayCard, 20000);
            return found && recordingMark(picture) ? found : std::nullopt;
        },
        10, Picture::live);
    ASSERT_TRUE(again) << app.output();
    screen.click(kCloseX(again->second), kCloseY(again->second));
    ASSERT_TRUE(waitFor(
        screen,
        [](const BgraImage& picture) -> std::optional<ScreenRect> {
            return testing::findBlob(picture, isOverlayCard, 20000) ? std::nullopt
                                                                    : recordingMark(picture);
        },
        10, Picture::live));

    // After the boundary both segments are saved, and the mark says so.
    const auto saved = waitFor(
        screen,
        [](const BgraImage& picture) { return testing::findBlob(picture, isSavedMarkEdge, 150); },
        40, Picture::live);
    ASSERT_TRUE(testing::writePng(artefact("800x480-recorder-saved.png"), screen.grab()));
    ASSERT_TRUE(saved) << "the mark never said saved\n" << app.output();
    ASSERT_FALSE(incidents().empty());
    EXPECT_FALSE(incidents()[0].awaitsSegments());
    EXPECT_EQ(incidents()[0].keptSegments(), 2u);
    EXPECT_EQ(incidents().size(), 1u);

    EXPECT_EQ(app.signalAndWait(SIGTERM), 0) << app.output();
    // Recording all along: every segment, temporary or saved, in start order, continues the
    // one before by the camera's counter.
    std::vector<testing::Segment> all = testing::temporarySegments(home.path());
    for (auto& segment : testing::savedSegments(home.path())) {
        all.push_back(segment);
    }
    std::sort(all.begin(), all.end(),
              [](const auto& a, const auto& b) { return a.start < b.start; });
    ASSERT_GE(all.size(), 2u) << testing::readTextFile(home.path() / "Documents" / "Trovix.log");
    std::optional<std::uint32_t> previousLast;
    for (const auto& segment : all) {
        const auto counters = testing::frameCounters(segment.file);
        ASSERT_FALSE(counters.empty()) << segment.file;
        if (previousLast) {
            EXPECT_EQ(counters.front(), *previousLast + 1)
                << segment.file.filename() << " follows the segment before it";
        }
        previousLast = counters.back();
    }
}

class AppScreensTest : public ::testing::TestWithParam<ScreenSize> {
protected:
    std::string name(const std::string& state) const {
        return std::to_string(GetParam().width) + "x" + std::to_string(GetParam().height) + "-" +
               state + ".png";
    }
    void keep(const std::string& state, const BgraImage& picture) const {
        std::filesystem::create_directories(artefact("screens"));
        ASSERT_TRUE(testing::writePng(artefact("screens/" + name(state)), picture));
    }
    // The application on this screen, its main screen up; the record button's place.
    std::optional<ScreenRect> launch(std::optional<RecorderProcess>& app, const XScreen& screen,
                                     const XvfbServer& x, const std::filesystem::path& home,
                                     const std::string& camera) {
        app.emplace(TROVIX_APP, home,
                    std::vector<std::string>{"--camera", camera, "--audio", "none", "--gps",
                                             std::string("replay:") + TROVIX_DRIVE, "--renderer",
                                             "software", "--segment-seconds", "2"},
                    std::map<std::string, std::string>{{"DISPLAY", x.display()},
                                                       {"QT_QPA_PLATFORM", "xcb"}});
        auto main = waitFor(screen, recordButton, 30, Picture::live);
        return main ? std::optional<ScreenRect>(main->second) : std::nullopt;
    }
};

// Every state the driver meets, by clicks, at the car screens' sizes: pictures to look at (in
// the test artefacts' "screens" folder), each checked for the state's own mark.
TEST_P(AppScreensTest, EveryStateAtAGlance) {
    const ScreenSize size = GetParam();
    XvfbServer x(size.width, size.height);
    if (!x.isUp()) {
        GTEST_SKIP() << "Xvfb did not start (scripts/install-deps installs it)";
    }
    XScreen screen(x.display());
    ASSERT_TRUE(screen.isOpen());
    {
        TemporaryDirectory home;
        storeOnboardedSettings(home.path(), VideoResolution::_480p);
        std::optional<RecorderProcess> app;
        const auto record = launch(app, screen, x, home.path(), "test");
        ASSERT_TRUE(record) << app->output();
        const auto idle = waitFor(
            screen,
            [](const BgraImage& picture) {
                return showsNotRecording(picture) ? idleMark(picture) : std::nullopt;
            },
            10, Picture::live);
        ASSERT_TRUE(idle) << "Not recording, plainly";
        keep("idle", idle->first);
        const int barY = record->centerY();
        screen.click(66, barY);  // the panel's "more" button at the bar's left
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        keep("panel-open", screen.grab());
        screen.click(66, barY);
        std::this_thread::sleep_for(std::chrono::milliseconds(700));

        screen.click(record->centerX(), record->centerY());
        const auto first = waitFor(screen, recordingMark, 15, Picture::live);
        ASSERT_TRUE(first) << app->output();
        keep("recording", first->first);
        std::this_thread::sleep_for(std::chrono::milliseconds(800));  // half the ring's blink
        const BgraImage second = screen.grab();
        EXPECT_TRUE(recordingMark(second)) << "at the other end of the ring's blink";
        keep("recording-blink", second);
        ASSERT_TRUE(
            waitUntil([&] { return testing::temporarySegments(home.path()).size() >= 3; }, 30));
        screen.click(record->centerX(), record->centerY());
        ASSERT_TRUE(waitFor(screen, idleMark, 15, Picture::live)) << app->output();
        // The panel fades back in, then opens from "more" and offers Videos first.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const auto list = openFromThePanel(screen, barY, 170, listRows);
        if (!list) {
            keep("videos-not-found", screen.grab());
        }
        ASSERT_TRUE(list) << app->output();
        keep("videos", list->first);
        screen.click(list->second.centerX(), list->second.y + 56 + 28);  // a whole segment
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        keep("playback-hint", screen.grab());
        std::this_thread::sleep_for(std::chrono::milliseconds(2000));  // the hint has gone
        keep("playback", screen.grab());
        screen.click(12 + 16 + 56, size.height - 12 - 8 - 24);  // Export, the panel's left
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        keep("export-sheet", screen.grab());
        EXPECT_EQ(app->signalAndWait(SIGTERM), 0) << app->output();
    }
    {
        TemporaryDirectory home;
        storeOnboardedSettings(home.path(), VideoResolution::_480p);
        {
            auto domain = std::make_shared<PlistDefaultsDomain>(home.path() / "Preferences" /
                                                                PlistDefaultsDomain::kFileName);
            DefaultsStorage(domain, RecordingDefaultValues{}).setShowRecording(false);
        }
        std::optional<RecorderProcess> app;
        const auto record = launch(app, screen, x, home.path(), "test");
        ASSERT_TRUE(record) << app->output();
        screen.click(record->centerX(), record->centerY());
        // The preview fades once "Recording" has been said (3 s).
        std::this_thread::sleep_for(std::chrono::milliseconds(4500));
        const BgraImage hidden = screen.grab();
        EXPECT_TRUE(recordingMark(hidden)) << "recording, plainly, over the dark backdrop";
        keep("recording-preview-hidden", hidden);
        EXPECT_EQ(app->signalAndWait(SIGTERM), 0) << app->output();
    }
    {
        TemporaryDirectory home;
        storeOnboardedSettings(home.path(), VideoResolution::_480p);
        std::optional<RecorderProcess> app;
        const auto record =
            launch(app, screen, x, home.path(), "file:" + (home.path() / "none.mov").string());
        ASSERT_TRUE(record) << app->output();
        screen.click(record->centerX(), record->centerY());
        // Asked for and held: "Paused: not recording", no longer the idle mark.
        const auto banner = waitFor(screen, pausedWithABanner, 20, Picture::live);
        ASSERT_TRUE(banner) << app->output();
        EXPECT_TRUE(idleMark(banner->first)) << "the paused mark's grey box";
        keep("no-camera", banner->first);
        EXPECT_EQ(app->signalAndWait(SIGTERM), 0) << app->output();
    }
    if (::geteuid() == 0) {
        TemporaryDirectory home;
        storeOnboardedSettings(home.path(), VideoResolution::_480p);
        const auto documents = home.path() / "Documents";
        std::filesystem::create_directories(documents);
        if (std::system(("chattr +i '" + documents.string() + "' 2>/dev/null").c_str()) == 0) {
            std::optional<RecorderProcess> app;
            const auto record = launch(app, screen, x, home.path(), "test");
            if (record) {
                screen.click(record->centerX(), record->centerY());
                const auto banner = waitFor(screen, pausedWithABanner, 20, Picture::live);
                EXPECT_TRUE(banner) << app->output();
                if (banner) {
                    keep("unwritable-home", banner->first);
                }
            }
            EXPECT_EQ(app->signalAndWait(SIGTERM), 0) << app->output();
            [[maybe_unused]] const int unlocked =
                std::system(("chattr -i '" + documents.string() + "' 2>/dev/null").c_str());
            ASSERT_TRUE(record);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, AppScreensTest, ::testing::ValuesIn(kScreens),
                         [](const auto& info) {
                             return std::to_string(info.param.width) + "x" +
                                    std::to_string(info.param.height);
                         });

INSTANTIATE_TEST_SUITE_P(Screens, AppEndToEndTest, ::testing::ValuesIn(kScreens),
                         [](const auto& info) {
                             return std::to_string(info.param.width) + "x" +
                                    std::to_string(info.param.height);
                         });

}  // namespace
}  // namespace trovix
