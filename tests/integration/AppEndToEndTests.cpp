// The application in a real X server: started with a fresh home it shows onboarding, which is
// walked by clicking Continue three times; the main screen follows, records on a click of the
// record button, and the second launch goes straight to it. Screenshots of every page are kept
// in build/test-artefacts/.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "MovieInspector.h"
#include "Platform/Analytics/JsonLinesAnalyticsPlatform.h"
#include "RecorderHarness.h"
#include "TemporaryDirectory.h"
#include "TestPictures.h"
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
    return testing::findPixels(picture, isRecordButton, 800);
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

RecorderProcess startApplication(const std::filesystem::path& home, const XvfbServer& x) {
    return RecorderProcess(TROVIX_APP, home,
                           {"--camera", "test", "--audio", "none", "--gps",
                            std::string("replay:") + TROVIX_DRIVE, "--renderer", "software"},
                           {{"DISPLAY", x.display()}, {"QT_QPA_PLATFORM", "xcb"}});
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
    EXPECT_NEAR(movie.duration, segments.front().duration, 0.3);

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

INSTANTIATE_TEST_SUITE_P(Screens, AppEndToEndTest, ::testing::ValuesIn(kScreens),
                         [](const auto& info) {
                             return std::to_string(info.param.width) + "x" +
                                    std::to_string(info.param.height);
                         });

}  // namespace
}  // namespace trovix
