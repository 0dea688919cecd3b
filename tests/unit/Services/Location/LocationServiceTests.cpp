#include <gtest/gtest.h>

#include <cmath>

#include "RecordingLogWriter.h"
#include "Services/Location/LocationService.h"

namespace trovix {
namespace {

TEST(CompassDirectionTest, CourseSectors) {
    struct Case {
        double course;
        CompassDirection direction;
    };
    const std::vector<Case> cases = {
        {0, CompassDirection::N},
        {22.0, CompassDirection::N},
        {22.5, CompassDirection::N},
        {23.0, CompassDirection::NE},
        {68.9, CompassDirection::NE},
        {69, CompassDirection::E},
        {114, CompassDirection::SE},
        {159, CompassDirection::S},
        {204, CompassDirection::SW},
        {249, CompassDirection::W},
        {294, CompassDirection::NW},
        {338.9, CompassDirection::NW},
        {339.0, CompassDirection::N},
        {360.0, CompassDirection::N},
        {-1.0, CompassDirection::unknown},
        {400, CompassDirection::unknown},
        {std::nan(""), CompassDirection::unknown},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(compassDirection(c.course), c.direction) << c.course;
    }
}

class FakeLocationManager final : public ILocationManager {
public:
    void setDelegate(Delegate value) override { delegate = std::move(value); }
    LocationAuthorization authorizationStatus() const override { return status; }
    void requestAlwaysAuthorization() override { calls.push_back("always"); }
    void requestWhenInUseAuthorization() override { calls.push_back("when in use"); }
    void startUpdatingLocation() override { calls.push_back("start"); }

    Delegate delegate;
    LocationAuthorization status = LocationAuthorization::notDetermined;
    std::vector<std::string> calls;
};

class LocationServiceTest : public ::testing::Test {
protected:
    void subscribe() {
        service_->locationObserver().subscribe(
            observer_, ObservableSubscriptionType::defaultType, false,
            Observable<Location>::Handler([this](const ObservableResult<Location>& result) {
                received_.push_back(result.value());
            }));
    }

    std::shared_ptr<testing::RecordingLogWriter> logger_ =
        std::make_shared<testing::RecordingLogWriter>();
    std::shared_ptr<FakeLocationManager> manager_ = std::make_shared<FakeLocationManager>();
    std::shared_ptr<LocationService> service_ =
        std::make_shared<LocationService>(logger_, manager_);
    std::shared_ptr<int> observer_ = std::make_shared<int>();
    std::vector<std::optional<Location>> received_;
};

TEST_F(LocationServiceTest, UndecidedAccessAsksAndStartsOnceGranted) {
    service_->startLocationTracking();
    EXPECT_EQ(manager_->calls, (std::vector<std::string>{"always", "when in use"}));
    manager_->status = LocationAuthorization::authorizedWhenInUse;
    manager_->delegate.didChangeAuthorization(manager_->status);
    EXPECT_EQ(manager_->calls.back(), "start");
}

TEST_F(LocationServiceTest, RefusedAccessBroadcastsNoLocationEachTime) {
    subscribe();
    manager_->status = LocationAuthorization::denied;
    service_->startLocationTracking();
    manager_->delegate.didChangeAuthorization(LocationAuthorization::denied);
    ASSERT_EQ(received_.size(), 2u);
    EXPECT_FALSE(received_[0]);
    EXPECT_FALSE(received_[1]);
    EXPECT_EQ(logger_->lines()[0].message, "Location authorization did restricted");
    EXPECT_EQ(logger_->lines()[0].level, LogLevel::info);
    EXPECT_EQ(std::count(manager_->calls.begin(), manager_->calls.end(), "start"), 0);
}

TEST_F(LocationServiceTest, FirstFixOfABatchBecomesTheLocation) {
    subscribe();
    manager_->status = LocationAuthorization::authorizedAlways;
    service_->startLocationTracking();
    manager_->delegate.didUpdateLocations({});
    EXPECT_TRUE(received_.empty());
    manager_->delegate.didUpdateLocations({{37.7749, -122.4194, 13.9, 45}, {1, 2, 3, 4}});
    ASSERT_EQ(received_.size(), 1u);
    ASSERT_TRUE(received_[0]);
    EXPECT_EQ(received_[0]->coordinate, (Coordinate{37.7749, -122.4194}));
    EXPECT_EQ(received_[0]->speed, 13.9);
    EXPECT_EQ(received_[0]->heading, CompassDirection::NE);
    EXPECT_EQ(logger_->lines().back().message,
              "Location update: coordinate: 37.7749 -122.4194\nspeed: 13.9\nheading: NE");
    EXPECT_EQ(logger_->lines().back().level, LogLevel::debug);

    struct Case {
        double speed;
        std::optional<double> kept;
    };
    for (const auto& c :
         std::vector<Case>{{0.0, std::nullopt}, {-1.0, std::nullopt}, {0.01, 0.01}}) {
        manager_->delegate.didUpdateLocations({{1, 2, c.speed, -1}});
        EXPECT_EQ(received_.back()->speed, c.kept) << c.speed;
        EXPECT_EQ(received_.back()->heading, CompassDirection::unknown);
    }
}

// What no car can do never reaches the footage: such fixes are skipped (the batch's first
// plausible one is used) and reported at most once a minute.
TEST_F(LocationServiceTest, ImplausibleFixesAreIgnoredWithARateLimitedWarning) {
    subscribe();
    manager_->status = LocationAuthorization::authorizedAlways;
    service_->startLocationTracking();
    const std::vector<LocationFix> implausible = {
        {99.99, 10, 3, 4},        {-90.5, 10, 3, 4},         {10, 999.99, 3, 4},
        {10, -180.01, 3, 4},      {10, 10, 5.1e17, 4},       {10, 10, 3, 361},
        {std::nan(""), 10, 3, 4}, {10, 10, std::nan(""), 4}, {10, 10, 3, std::nan("")},
    };
    for (const auto& fix : implausible) {
        manager_->delegate.didUpdateLocations({fix});
    }
    EXPECT_TRUE(received_.empty()) << "no location from any of them";
    const auto lines = logger_->lines();
    const auto warnings = std::count_if(lines.begin(), lines.end(), [](const auto& line) {
        return line.level == LogLevel::warning;
    });
    EXPECT_EQ(warnings, 1) << "one line, not one per fix";

    manager_->delegate.didUpdateLocations({implausible[0], {48.1, 11.5, 150, 0}});
    ASSERT_EQ(received_.size(), 1u);
    EXPECT_EQ(received_[0]->coordinate, (Coordinate{48.1, 11.5}));
    EXPECT_EQ(received_[0]->speed, 150.0);
}

TEST_F(LocationServiceTest, ErrorsAreLoggedAndTheLastValueStays) {
    subscribe();
    manager_->status = LocationAuthorization::authorizedAlways;
    service_->startLocationTracking();
    manager_->delegate.didUpdateLocations({{1, 2, 3, 4}});
    manager_->delegate.didFailWithError("gpsd went away");
    EXPECT_EQ(received_.size(), 1u);
    EXPECT_TRUE(service_->locationObserver().value().has_value());
    EXPECT_EQ(logger_->lines().back().message, "Location error: gpsd went away");
    EXPECT_EQ(logger_->lines().back().level, LogLevel::error);
}

}  // namespace
}  // namespace trovix
