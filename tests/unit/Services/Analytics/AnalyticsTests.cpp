#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "FixedWallClock.h"
#include "Platform/Analytics/JsonLinesAnalyticsPlatform.h"
#include "RecordingLogWriter.h"
#include "Services/Analytics/FirebaseAnalyticsService.h"
#include "Services/StoreReview/StoreReviewService.h"
#include "TemporaryDirectory.h"

namespace trovix {
namespace {

using Entry = JsonLinesAnalyticsPlatform::Entry;

class AnalyticsTest : public ::testing::Test {
protected:
    std::filesystem::path file() const { return home_.path() / "Documents" / "analytics.jsonl"; }
    std::vector<Entry> entries() const { return JsonLinesAnalyticsPlatform::read(file()); }
    std::vector<std::pair<std::string, std::string>> properties() const {
        std::vector<std::pair<std::string, std::string>> result;
        for (const auto& entry : entries()) {
            if (entry.type == "user_property") {
                result.emplace_back(entry.name, entry.value);
            }
        }
        return result;
    }

    testing::TemporaryDirectory home_;
    // 2026-12-13 19:20:00.250 UTC
    std::shared_ptr<testing::FixedWallClock> clock_ =
        std::make_shared<testing::FixedWallClock>(1797189600.25 - kReferenceDateUnixSeconds);
    std::shared_ptr<JsonLinesAnalyticsPlatform> platform_ = [this] {
        auto platform = std::make_shared<JsonLinesAnalyticsPlatform>(file(), clock_);
        platform->configure();
        return platform;
    }();
    std::shared_ptr<FirebaseAnalyticsService> analytics_ =
        std::make_shared<FirebaseAnalyticsService>(platform_);
};

TEST_F(AnalyticsTest, SettingsPropertiesAreWrittenInOrder) {
    RecordingConfiguration configuration;
    configuration.video = {true, VideoResolution::_2160p, VideoCompression::medium, 60, 3900, 10};
    configuration.display = {true, false, true, false, false};
    analytics_->setSettingsProperties(configuration, MeasureSystem::US, true);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"audio_rec", "on"},     {"resolution", "4K"},     {"compression", "medium"},
        {"frame_rate", "60"},    {"seg_lenght", "5"},      {"seg_loop", "10"},
        {"display_speed", "on"}, {"display_coord", "off"}, {"display_heading", "on"},
        {"display_time", "off"}, {"screen_off", "off"},    {"units", "english"},
        {"focus_lock", "on"},
    };
    EXPECT_EQ(properties(), expected);
    EXPECT_EQ(entries().front().time, "2026-12-13T19:20:00.250Z");
}

TEST_F(AnalyticsTest, SettingsPropertiesFollowTheirValues) {
    RecordingConfiguration configuration;  // defaults: all on, 1080p, high, 30, 300 s, 5
    analytics_->setSettingsProperties(configuration, MeasureSystem::metric, false);
    const auto written = properties();
    ASSERT_EQ(written.size(), 13u);
    EXPECT_EQ(written[1].second, "1080p HD");
    EXPECT_EQ(written[4].second, "5");
    EXPECT_EQ(written[10], (std::pair<std::string, std::string>{"screen_off", "on"}));
    EXPECT_EQ(written[11].second, "metric");
    EXPECT_EQ(written[12].second, "off");
}

TEST(FirebaseAnalyticsServiceTest, SegmentLengthKeepsTheMinutesPastTheHour) {
    struct Case {
        double seconds;
        const char* minutes;
    };
    const std::vector<Case> cases = {{120, "2"},  {300, "5"},  {1800, "30"},  {3600, "0"},
                                     {3900, "5"}, {59.9, "0"}, {179.99, "2"}, {std::nan(""), "0"}};
    for (const auto& c : cases) {
        EXPECT_EQ(FirebaseAnalyticsService::segmentLengthMinutes(c.seconds), c.minutes)
            << c.seconds;
    }
}

TEST_F(AnalyticsTest, EventsAndCounts) {
    using Keys = IAnalyticsService::EventKeys;
    using Action = IAnalyticsService::EventAction;
    analytics_->logEvent(Keys::seg, Action::save);
    analytics_->logEvent(Keys::seg, Action::exportRecord);
    analytics_->logEvent(Keys::record, Action::start);
    analytics_->logSegmentDelete(false);
    analytics_->logSegmentDelete(true);
    analytics_->logOnboardingStep(0);
    analytics_->logOnboardingStep(2);
    analytics_->setSegmentCounts(0, 0);
    const auto written = entries();
    ASSERT_EQ(written.size(), 9u);
    const std::vector<std::string> names = {"seg_save",   "seg_export", "record_start",
                                            "seg_delete", "seg_delete", "onb1_show",
                                            "onb3_show",  "temp_seg",   "saved_seg"};
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(written[i].name, names[i]);
    }
    EXPECT_EQ(written[3].parameters, (IAnalyticsPlatform::Parameters{{"segment", "saved"}}));
    EXPECT_EQ(written[4].parameters, (IAnalyticsPlatform::Parameters{{"segment", "temporary"}}));
    EXPECT_TRUE(written[0].parameters.empty());
    EXPECT_EQ(written[7].value, "0");
    EXPECT_EQ(written[8].value, "0");
}

TEST_F(AnalyticsTest, DamagedLinesAreSkippedAndNeverSwallowTheNextOne) {
    analytics_->logEvent(IAnalyticsService::EventKeys::rate,
                         IAnalyticsService::EventAction::action);
    {
        std::ofstream damage(file(), std::ios::app);
        damage << "not json\n{\"type\":\"event\"}\n{\"time\":\"t\",\"type\":\"event\",\"na";
    }
    // A new process appends after the cut-off line.
    auto again = std::make_shared<JsonLinesAnalyticsPlatform>(file(), clock_);
    FirebaseAnalyticsService(again).setSegmentCounts(3, 1);
    const auto written = entries();
    ASSERT_EQ(written.size(), 3u) << testing::readTextFile(file());
    EXPECT_EQ(written[0].name, "rate_action");
    EXPECT_EQ(written[1].name, "temp_seg");
    EXPECT_EQ(written[1].value, "3");
    EXPECT_EQ(written[2].value, "1");
}

TEST_F(AnalyticsTest, EveryReviewRequestIsLoggedAndCounted) {
    auto logger = std::make_shared<testing::RecordingLogWriter>();
    StoreReviewService review(analytics_, logger);
    review.askForReview();
    review.askForReview();
    ASSERT_EQ(logger->lines().size(), 2u);
    EXPECT_EQ(logger->lines()[0].message, "Store review requested");
    EXPECT_EQ(logger->lines()[0].level, LogLevel::info);
    EXPECT_EQ(logger->lines()[0].function, "askForReview()");
    const auto written = entries();
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[1].name, "review_prompt");
}

TEST(FirebaseAnalyticsServiceDeathTest, UnknownUnitsAreAProgrammingError) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    testing::TemporaryDirectory home;
    auto platform = std::make_shared<JsonLinesAnalyticsPlatform>(
        home.path() / "a.jsonl", std::make_shared<testing::FixedWallClock>());
    FirebaseAnalyticsService analytics(platform);
    EXPECT_DEATH(analytics.setSettingsProperties({}, MeasureSystem::unknown, true), "No reachable");
}

}  // namespace
}  // namespace trovix
