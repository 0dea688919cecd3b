/*
 * Checks how the measure system is chosen, stored and turned into speeds and unit titles. A
 * provider built over storage without a usable choice takes one from the locale, writes it back
 * and logs it, while a stored choice wins over the locale without a log line. A representer
 * already handed out follows a later change of system, and one that meets the unknown system ends
 * the process.
 */
#include <gtest/gtest.h>

#include "RecordingLogWriter.h"
#include "Services/UnitsProvider/SpeedUnitRepresenter.h"
#include "Services/UnitsProvider/UnitsProvider.h"
#include "SettingsFixture.h"
#include "Utils/DefaultsStorage/DefaultsStorage.h"

namespace trovix {
namespace {

class FixedLocale final : public ILocaleInfo {
public:
    FixedLocale(bool metric, std::string identifier)
        : metric_(metric), identifier_(std::move(identifier)) {}
    bool usesMetricSystem() const override { return metric_; }
    std::string identifier() const override { return identifier_; }

private:
    bool metric_;
    std::string identifier_;
};

class UnitsProviderTest : public testing::SettingsFixture {
protected:
    std::shared_ptr<const StringTable> strings_ = std::make_shared<const StringTable>(
        StringTable::parse("\"Unit__Speed_Metric\" = \"km/h\";\n\"Unit__Speed_US\" = \"mph\";"));

    // Callers pass a temporary locale that is gone once their statement ends, so the tests rely on
    // the provider not reading that object after construction.
    UnitsProvider make(const FixedLocale& locale) {
        return UnitsProvider(storage_, logger_, locale, strings_);
    }
};

TEST_F(UnitsProviderTest, FirstLaunchFollowsTheLocaleAndStoresTheChoice) {
    struct Case {
        bool metric;
        const char* identifier;
        MeasureSystem expected;
        const char* line;
    };
    const std::vector<Case> cases = {
        {false, "en_US", MeasureSystem::US, "Initial setup US based on en_US"},
        {true, "en_GB", MeasureSystem::metric, "Initial setup metric based on en_GB"},
    };
    for (const auto& c : cases) {
        // The rows share one storage; without this reset the second row would find the US choice
        // stored by the first and keep it.
        storage_->setMeasureSystem(MeasureSystem::unknown);
        // A fresh writer has to be in place before make hands it on, so that the count of one line
        // below covers this row alone.
        logger_ = std::make_shared<testing::RecordingLogWriter>();
        auto provider = make(FixedLocale(c.metric, c.identifier));
        EXPECT_EQ(provider.measureSystem(), c.expected);
        EXPECT_EQ(storage_->measureSystem(), c.expected);
        ASSERT_EQ(logger_->lines().size(), 1u);
        EXPECT_EQ(logger_->lines()[0].level, LogLevel::debug);
        EXPECT_EQ(logger_->lines()[0].message, c.line);
    }
}

TEST_F(UnitsProviderTest, LaterLaunchesKeepTheStoredChoiceSilently) {
    storage_->setMeasureSystem(MeasureSystem::metric);
    auto provider = make(FixedLocale(false, "en_US"));
    EXPECT_EQ(provider.measureSystem(), MeasureSystem::metric);
    EXPECT_TRUE(logger_->lines().empty());
}

TEST_F(UnitsProviderTest, StoredValueOutOfRangeIsReplacedByTheLocaleRule) {
    // Written through the domain because the typed setter takes a MeasureSystem, and the point
    // here is a raw number that reads as unknown.
    domain_->setObject(DefaultsStorage::keyText(DefaultsStorage::Keys::measureSystem),
                       std::int64_t{7});
    auto provider = make(FixedLocale(false, "en_US"));
    EXPECT_EQ(provider.measureSystem(), MeasureSystem::US);
    EXPECT_EQ(storage_->measureSystem(), MeasureSystem::US);
}

TEST_F(UnitsProviderTest, RepresenterFollowsTheLatestChoice) {
    auto provider = make(FixedLocale(false, "en_US"));
    const auto speed = provider.speedRepresenter();
    EXPECT_EQ(provider.speedRepresenter(), speed) << "made once";
    // 10 m/s is 10 * 3600 / 1609.344 = 22.369 mph; after the switch below, the same object gives
    // 10 * 3.6 = 36 km/h.
    EXPECT_NEAR(speed->convertedSpeed(10), 22.369362920544, 1e-9);
    EXPECT_EQ(speed->unitTitle(), "mph");
    provider.setMeasureSystem(MeasureSystem::metric);
    EXPECT_DOUBLE_EQ(speed->convertedSpeed(10), 36.0);
    EXPECT_EQ(speed->unitTitle(), "km/h");
    EXPECT_EQ(provider.measureSystem(), MeasureSystem::metric);
}

TEST_F(UnitsProviderTest, UnknownSystemStopsTheRepresenter) {
    // This style starts the test binary afresh for the child process instead of carrying on from a
    // bare fork, which matters if other threads are running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Built directly, because making a provider would first replace the unknown system with the
    // locale's choice.
    SpeedUnitRepresenter speed(storage_, strings_);
    EXPECT_DEATH(speed.convertedSpeed(1), "Unknown measure system");
    EXPECT_DEATH(speed.unitTitle(), "Unknown measure system");
}

}  // namespace
}  // namespace trovix
