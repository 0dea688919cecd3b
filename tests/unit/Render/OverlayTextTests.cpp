#include <gtest/gtest.h>

#include <cmath>

#include "Render/OverlayText.h"
#include "Services/UnitsProvider/SpeedUnitRepresenter.h"
#include "SettingsFixture.h"

namespace trovix {
namespace {

// 2024-01-15 15:45:12 UTC
constexpr double kUnixMoment = 1705333512;
const Date kMoment{kUnixMoment - kReferenceDateUnixSeconds};

class OverlayTextTest : public testing::SettingsFixture {
protected:
    OverlayText overlay(const std::string& locale = "en_US") {
        storage_->setMeasureSystem(MeasureSystem::metric);
        return OverlayText(
            makeDateFormatter(locale, "UTC"), makeNumberFormatter(locale),
            std::make_shared<SpeedUnitRepresenter>(
                storage_,
                std::make_shared<const StringTable>(StringTable::parse(
                    "\"Unit__Speed_Metric\" = \"km/h\";\n\"Unit__Speed_US\" = \"mph\";"))));
    }
    static DisplayConfiguration only(bool speed, bool coordinates, bool heading, bool time) {
        return {speed, coordinates, heading, time, true};
    }
    static Location sanFrancisco() {
        return {{37.7749, -122.4194}, 13.9, CompassDirection::NE, 45.0};
    }
};

TEST_F(OverlayTextTest, LinesFollowTheSwitchesInOrder) {
    const auto all = overlay().lines(DisplayConfiguration{}, sanFrancisco(), kMoment);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0], "1/15/24 3:45:12\xE2\x80\xAFPM") << "short date, medium time, no comma";
    EXPECT_EQ(all[1],
              "37 46\xE2\x80\x99"
              "29\xE2\x80\x9DN 122 25\xE2\x80\x99"
              "9\xE2\x80\x9DW");
    EXPECT_EQ(all[2], "NE          50.0 km/h");
    EXPECT_EQ(overlay().text(DisplayConfiguration{}, sanFrancisco(), kMoment),
              all[0] + "\n" + all[1] + "\n" + all[2]);

    struct Case {
        const char* description;
        DisplayConfiguration display;
        std::optional<Location> location;
        std::vector<std::string> expected;
    };
    Location noSpeed = sanFrancisco();
    noSpeed.speed.reset();
    Location unknownHeading = sanFrancisco();
    unknownHeading.heading = CompassDirection::unknown;
    const std::vector<Case> cases = {
        {"all off", only(false, false, false, false), sanFrancisco(), {}},
        {"speed only, no speed in the fix", only(true, false, false, false), noSpeed, {"-"}},
        {"heading only, heading unknown", only(false, false, true, false), unknownHeading, {"-"}},
        {"heading only", only(false, false, true, false), sanFrancisco(), {"NE"}},
        {"no fix: coordinates, heading and speed vanish",
         only(true, true, true, false),
         std::nullopt,
         {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(overlay().lines(c.display, c.location, kMoment), c.expected) << c.description;
    }
}

TEST_F(OverlayTextTest, CoordinatesInDegreesMinutesSeconds) {
    struct Case {
        double angle;
        bool latitude;
        const char* text;
    };
    const std::vector<Case> cases = {
        {0, true,
         "0 0\xE2\x80\x99"
         "0\xE2\x80\x9DN"},
        {0, false,
         "0 0\xE2\x80\x99"
         "0\xE2\x80\x9D"
         "E"},
        {-33.8688, true,
         "33 52\xE2\x80\x99"
         "7\xE2\x80\x9DS"},
        {-122.4194, false,
         "122 25\xE2\x80\x99"
         "9\xE2\x80\x9DW"},
        {std::nan(""), true, "-"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(OverlayText::coordinateText(c.angle, c.latitude), c.text) << c.angle;
    }
}

TEST_F(OverlayTextTest, LocaleDecidesSeparatorsAndCommasAreDropped) {
    const auto german =
        overlay("de_DE").lines(only(true, false, false, true), sanFrancisco(), kMoment);
    ASSERT_EQ(german.size(), 2u);
    EXPECT_EQ(german[0], "15.01.24 15:45:12") << "the comma between date and time is gone";
    EXPECT_EQ(german[1], "50,0 km/h");
    storage_->setMeasureSystem(MeasureSystem::US);
    auto us = OverlayText(makeDateFormatter("en_US", "UTC"), makeNumberFormatter("en_US"),
                          std::make_shared<SpeedUnitRepresenter>(
                              storage_, std::make_shared<const StringTable>(
                                            StringTable::parse("\"Unit__Speed_US\" = \"mph\";"))));
    storage_->setMeasureSystem(MeasureSystem::US);
    EXPECT_EQ(us.speedText(13.9), "31.1 mph");
    EXPECT_EQ(us.speedText(1000), "2,236.9 mph") << "grouping of the locale";
}

}  // namespace
}  // namespace trovix
