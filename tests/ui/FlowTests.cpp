// The application's flow from launch to the main screen, on a real launch (settings, logger,
// shared services in a home of the test's own) with a stand-in for the recorder screen.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <regex>

#include "Core/DIContainer/DIContainer.h"
#include "Flow/App/AppDelegate.h"
#include "Modules/Onboarding/Step/View/OnboardingStepViewController.h"
#include "PlaceholderFlowCoordinator.h"
#include "Platform/Analytics/JsonLinesAnalyticsPlatform.h"
#include "Platform/Dispatch/QtMainQueue.h"
#include "TemporaryDirectory.h"
#include "UI/GradientButton.h"
#include "UI/NavigationBar.h"
#include "Utils/UserSettings/IUserSettings.h"

namespace trovix {
namespace {

using testing::TemporaryDirectory;

// Builds a plain screen in the recorder's place and keeps its callbacks for the test to call.
class StandInMainFactory final : public IMainCoordinatorFactory {
public:
    BaseController* makeRecorder(RecorderCallbacks callbacks) override {
        // Kept so that a test can act as the recorder and call them through callbacks().
        callbacks_ = std::move(callbacks);
        auto* screen = new BaseController();
        // showsMainFlow() finds the recorder by this name.
        screen->setObjectName(QStringLiteral("StandInRecorder"));
        return screen;
    }
    std::shared_ptr<BaseCoordinator> makeRecords(BaseNavigationController* navigation) override {
        return std::make_shared<PlaceholderFlowCoordinator>(navigation, QStringLiteral("Videos"),
                                                            nullptr);
    }
    std::shared_ptr<BaseCoordinator> makeSettings(BaseNavigationController* navigation,
                                                  std::shared_ptr<IAnalyticsService>) override {
        return std::make_shared<PlaceholderFlowCoordinator>(navigation, QStringLiteral("Settings"),
                                                            nullptr);
    }
    const RecorderCallbacks& callbacks() const { return callbacks_; }

private:
    RecorderCallbacks callbacks_;
};

// All launches of one test share home_, so what one stores the next one reads. Each test gets a
// fresh home.
class AppFlowTest : public ::testing::Test {
protected:
    // Members are destroyed in reverse order: the delegate goes first, while the container it was
    // given as a raw pointer still exists.
    struct Launch {
        std::unique_ptr<DIContainer> container = std::make_unique<DIContainer>();
        std::shared_ptr<StandInMainFactory> factory = std::make_shared<StandInMainFactory>();
        std::unique_ptr<AppDelegate> delegate = std::make_unique<AppDelegate>();

        BaseController* root() const { return delegate->window()->rootController(); }
        std::shared_ptr<IUserSettings> settings() const {
            return container->resolve<IUserSettings>();
        }
    };

    // Launches the application in home_. When `before` is given, a complete earlier launch runs
    // first so that its settings can be changed; it is destroyed at the end of that block, before
    // the launch under test starts.
    std::unique_ptr<Launch> launch(const std::function<void(IUserSettings&)>& before = nullptr) {
        auto launched = std::make_unique<Launch>();
        RecorderOptions options;
        options.home = home_.path();
        options.gps = "none";
        if (before) {
            // The flags are set the way an earlier run leaves them: in the stored settings.
            auto earlier = std::make_unique<Launch>();
            earlier->delegate->didFinishLaunching(
                {options, {"trovix"}, earlier->container.get(), queue_, nullptr, earlier->factory});
            before(*earlier->settings());
        }
        launched->delegate->didFinishLaunching(
            {options, {"trovix"}, launched->container.get(), queue_, nullptr, launched->factory});
        return launched;
    }

    // Reads the file anew on each call and covers all launches in this home. A file that does not
    // exist yet reads as empty text.
    std::string analytics() const {
        return testing::readTextFile(home_.path() / "Documents" /
                                     JsonLinesAnalyticsPlatform::kFileName);
    }
    static std::size_t count(const std::string& text, const std::string& what) {
        std::size_t found = 0;
        // The search resumes one character further on, so overlapping matches count too: "aa" is
        // found twice in "aaa".
        for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
            ++found;
        }
        return found;
    }
    // Gives nullptr at whichever link is missing: no root, nothing presented, or a top screen of
    // another type. Tests can therefore poll it while the screens are still changing.
    static OnboardingStepViewController* onboardingPage(const Launch& app) {
        auto* navigation = dynamic_cast<BaseNavigationController*>(
            app.root() ? app.root()->presentedController() : nullptr);
        return navigation ? dynamic_cast<OnboardingStepViewController*>(navigation->topController())
                          : nullptr;
    }
    // Asks for both the coordinator and its screen under the root, as either alone would not show
    // that the flow is on display.
    static bool showsMainFlow(const Launch& app) {
        return app.delegate->appCoordinator()->mainCoordinator() != nullptr && app.root() &&
               app.root()->findChild<BaseController*>(QStringLiteral("StandInRecorder"));
    }

    TemporaryDirectory home_;
    std::shared_ptr<QtMainQueue> queue_ = std::make_shared<QtMainQueue>();
};

TEST_F(AppFlowTest, FirstLaunchWalksThreeOnboardingPagesIntoTheMainFlow) {
    auto app = launch();
    // The QTRY macros keep the event loop running while they poll, so queued work and screen
    // changes can proceed.
    QTRY_VERIFY_WITH_TIMEOUT(onboardingPage(*app) != nullptr, 5000);
    EXPECT_FALSE(showsMainFlow(*app));
    std::vector<QString> titles;
    for (int page = 0; page < 3; ++page) {
        OnboardingStepViewController* shown = nullptr;
        // The condition is evaluated repeatedly and fetches the page each time. After a click the
        // old page may still be on top, so the title has to differ from the last one; otherwise
        // the same page could be clicked and recorded twice.
        QTRY_VERIFY_WITH_TIMEOUT((shown = onboardingPage(*app)) != nullptr &&
                                     (titles.empty() || shown->titleText() != titles.back()),
                                 5000);
        titles.push_back(shown->titleText());
        EXPECT_EQ(shown->nextButton()->accessibleName(), QStringLiteral("Continue"));
        QTest::mouseClick(shown->nextButton(), Qt::LeftButton);
    }
    QTRY_VERIFY_WITH_TIMEOUT(showsMainFlow(*app), 5000);
    EXPECT_EQ(app->root()->presentedController(), nullptr) << "onboarding dismissed";
    EXPECT_TRUE(app->settings()->isOnboardingShowed());
    EXPECT_TRUE(app->delegate->appCoordinator()->currentOptions().contains(
        AppCoordinator::Options::launchFinished));
    EXPECT_EQ(titles.size(), 3u);

    const std::string events = analytics();
    const auto first = events.find("onb1_show");
    const auto second = events.find("onb2_show");
    const auto third = events.find("onb3_show");
    // Checking `third` is enough: npos is the largest value, so a missing first or second event
    // fails one of the two comparisons below.
    ASSERT_NE(third, std::string::npos) << events;
    EXPECT_LT(first, second);
    EXPECT_LT(second, third);
    // The opening quote limits the count to strings that begin with onb.
    EXPECT_EQ(count(events, "\"onb"), 3u) << "each page once";
    // The user properties are refreshed once, after onboarding, before the main flow.
    EXPECT_EQ(count(events, "\"temp_seg\""), 1u);
    EXPECT_GT(events.find("\"temp_seg\""), third);
}

TEST_F(AppFlowTest, LaterLaunchesAndMigratedUsersGoStraightToTheMainFlow) {
    struct Case {
        const char* name;
        std::function<void(IUserSettings&)> before;
    };
    const std::vector<Case> cases{
        {"onboarding seen", [](IUserSettings& s) { s.setIsOnboardingShowed(true); }},
        {"settings carried over from the earlier release, onboarding never seen",
         [](IUserSettings& s) {
             // Both cases use the same home, where the first has stored true, so the flag has to
             // be put back to false here.
             s.setIsOnboardingShowed(false);
             s.setIsSettingsMigratedFromV1(true);
         }},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        auto app = launch(test.before);
        QTRY_VERIFY_WITH_TIMEOUT(showsMainFlow(*app), 5000);
        EXPECT_EQ(onboardingPage(*app), nullptr);
        // For the migrated user false was stored, so a true here was set by the launch itself.
        EXPECT_TRUE(app->settings()->isOnboardingShowed());
    }
    // One look after the loop covers both cases, and also the earlier launches that only prepared
    // the settings.
    EXPECT_EQ(analytics().find("onb1_show"), std::string::npos);
}

TEST_F(AppFlowTest, EveryStoppedRecordingAsksForAReview) {
    auto app = launch([](IUserSettings& s) { s.setIsOnboardingShowed(true); });
    QTRY_VERIFY_WITH_TIMEOUT(showsMainFlow(*app), 5000);
    // Called twice in one launch, so a request made only for the first recording would fail the
    // count.
    app->factory->callbacks().onRecorded();
    app->factory->callbacks().onRecorded();
    EXPECT_EQ(count(analytics(), "review_prompt"), 2u);
}

TEST_F(AppFlowTest, RecordsAndSettingsArePresentedOneAtATimeAndCloseWithDone) {
    auto app = launch([](IUserSettings& s) { s.setIsOnboardingShowed(true); });
    QTRY_VERIFY_WITH_TIMEOUT(showsMainFlow(*app), 5000);
    const auto main = app->delegate->appCoordinator()->mainCoordinator();

    app->factory->callbacks().onVideos();
    auto* records = dynamic_cast<BaseNavigationController*>(app->root()->presentedController());
    ASSERT_NE(records, nullptr);
    EXPECT_EQ(records->navigationBar().title(), QStringLiteral("Videos"));
    EXPECT_EQ(main->children().size(), 1u);
    // Asking for the settings while the records are shown has to change nothing: the same
    // controller stays presented and no second child is added.
    app->factory->callbacks().onSettings();
    EXPECT_EQ(app->root()->presentedController(), records) << "the records flow covers it";
    EXPECT_EQ(main->children().size(), 1u);

    QTest::mouseClick(records->navigationBar().rightButton(), Qt::LeftButton);
    // Dismissed first; the flow's coordinator goes once the screens are off.
    EXPECT_EQ(main->children().size(), 1u);
    // The expected value is written as std::size_t because the comparison macro wants the same
    // type on both sides.
    QTRY_COMPARE_WITH_TIMEOUT(main->children().size(), std::size_t{0}, 5000);
    EXPECT_EQ(app->root()->presentedController(), nullptr);

    // The callback that had no effect above presents its flow now that the first one is gone.
    app->factory->callbacks().onSettings();
    auto* settings = dynamic_cast<BaseNavigationController*>(app->root()->presentedController());
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->navigationBar().title(), QStringLiteral("Settings"));
}

TEST_F(AppFlowTest, ActivationTracksReturnsFromTheBackgroundOnly) {
    auto app = launch([](IUserSettings& s) { s.setIsOnboardingShowed(true); });
    AppDelegate& delegate = *app->delegate;
    delegate.didBecomeActive();
    EXPECT_TRUE(delegate.currentOptions().contains(AppDelegate::Options::becomeActive));
    delegate.didBecomeActive();  // after a system prompt: no new insertion
    // Still one option after two activations in a row, so the repeat added nothing.
    EXPECT_EQ(delegate.currentOptions().options().size(), 1u);
    // Coming back from the background swaps active for inactive until the next activation.
    delegate.willEnterForeground();
    EXPECT_TRUE(delegate.currentOptions().contains(AppDelegate::Options::becomeInactive));
    EXPECT_FALSE(delegate.currentOptions().contains(AppDelegate::Options::becomeActive));
    delegate.didBecomeActive();
    // Comparing the whole set also proves that becomeInactive was taken out again, which a
    // contains() check on becomeActive would miss.
    EXPECT_EQ(delegate.currentOptions().options(),
              std::set<AppDelegate::Options>{AppDelegate::Options::becomeActive});
}

}  // namespace
}  // namespace trovix
