#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>

#include "Platform/Bundle/MainBundle.h"
#include "Platform/Dispatch/ManualMainQueue.h"
#include "Platform/Location/NmeaReplayLocationManager.h"
#include "TemporaryDirectory.h"

namespace trovix {
namespace {

// "$" + body + "*" + the XOR checksum of the body.
std::string sentence(const std::string& body) {
    unsigned char sum = 0;
    for (const char c : body) {
        sum ^= static_cast<unsigned char>(c);
    }
    char checksum[4];
    std::snprintf(checksum, sizeof checksum, "%02X", sum);
    return "$" + body + "*" + checksum;
}

TEST(NmeaSentenceTest, RmcSentencesBecomeFixes) {
    const auto fix = parseRmcSentence(
        sentence("GPRMC,123519.00,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W") + "\r\n");
    ASSERT_TRUE(fix);
    EXPECT_NEAR(fix->fix.latitude, 48.1173, 1e-4);
    EXPECT_NEAR(fix->fix.longitude, 11.516667, 1e-6);
    EXPECT_NEAR(fix->fix.speed, 22.4 * 0.514444, 1e-6);
    EXPECT_DOUBLE_EQ(fix->fix.course, 84.4);
    EXPECT_DOUBLE_EQ(fix->secondsOfDay, 12 * 3600 + 35 * 60 + 19);

    const auto south =
        parseRmcSentence(sentence("GNRMC,000001,A,3352.128,S,15112.558,W,,,010124,,"));
    ASSERT_TRUE(south);
    EXPECT_LT(south->fix.latitude, 0);
    EXPECT_LT(south->fix.longitude, 0);
    EXPECT_LT(south->fix.speed, 0) << "no speed from the receiver: unknown";
    EXPECT_LT(south->fix.course, 0);

    const std::string good =
        sentence("GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W");
    std::string badSum = good;
    badSum[badSum.size() - 1] = badSum.back() == '0' ? '1' : '0';
    const std::vector<std::string> refused = {
        badSum,
        sentence("GPRMC,123519,V,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W"),
        sentence("GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"),
        sentence("GPRMC,123519,A,4807.038,X,01131.000,E,022.4,084.4,230394,003.1,W"),
        sentence("GPRMC,123519,A,48xx.038,N,01131.000,E,022.4,084.4,230394,003.1,W"),
        sentence("GPRMC,123519,A"),
        "GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W",
        "",
    };
    for (const auto& line : refused) {
        EXPECT_FALSE(parseRmcSentence(line)) << line;
    }
}

TEST(NmeaReplayTest, PlaysFixesAtTheirOwnPaceAndStartsOver) {
    testing::TemporaryDirectory home;
    const auto log = home.path() / "drive.nmea";
    {
        std::ofstream file(log);
        file << sentence("GPRMC,100000,A,4807.000,N,01131.000,E,010.0,090.0,230394,,") << "\n"
             << "garbage line\n"
             << sentence("GPRMC,100002,A,4807.100,N,01131.000,E,020.0,180.0,230394,,") << "\n";
    }
    auto queue = std::make_shared<ManualMainQueue>();
    auto manager = std::make_shared<NmeaReplayLocationManager>(log, queue);
    EXPECT_EQ(manager->fixCount(), 2u);
    EXPECT_EQ(manager->authorizationStatus(), LocationAuthorization::authorizedAlways);
    std::vector<double> courses;
    manager->setDelegate(
        {[&](const std::vector<LocationFix>& fixes) { courses.push_back(fixes[0].course); },
         {},
         {}});
    manager->startUpdatingLocation();
    queue->drain();
    EXPECT_EQ(courses, std::vector<double>{90});
    queue->advance(1.9);
    EXPECT_EQ(courses.size(), 1u) << "the second fix is two seconds later in the log";
    queue->advance(0.1);
    EXPECT_EQ(courses, (std::vector<double>{90, 180}));
    queue->advance(1.0);
    EXPECT_EQ(courses, (std::vector<double>{90, 180, 90})) << "starts over after the last fix";

    std::ofstream(home.path() / "empty.nmea") << "nothing here\n";
    NmeaReplayLocationManager empty(home.path() / "empty.nmea", queue);
    EXPECT_EQ(empty.authorizationStatus(), LocationAuthorization::denied);
}

// What is not a regular file is never read: a FIFO nobody writes to (opening it for reading
// would wait for a writer), a device that never ends, a folder. Each is "no location".
TEST(NmeaReplayTest, OnlyARegularFileIsReadAndNothingBlocks) {
    testing::TemporaryDirectory home;
    const auto fifo = home.path() / "gps.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directory(home.path() / "folder");
    std::filesystem::create_symlink("/dev/zero", home.path() / "zero.nmea");
    auto queue = std::make_shared<ManualMainQueue>();
    for (const auto& path :
         {fifo, home.path() / "folder", home.path() / "zero.nmea", home.path() / "missing.nmea"}) {
        NmeaReplayLocationManager replay(path, queue);
        EXPECT_EQ(replay.fixCount(), 0u) << path;
        EXPECT_EQ(replay.authorizationStatus(), LocationAuthorization::denied) << path;
        EXPECT_FALSE(replay.problem().empty()) << path;
    }
}

TEST(NmeaReplayTest, ShippedDriveIsFiveMinutesWithTurnsAndStops) {
    std::ifstream drive(MainBundle::resourcesDirectory() / "simulated-drive.nmea");
    std::string line;
    std::vector<LocationFix> fixes;
    while (std::getline(drive, line)) {
        const auto fix = parseRmcSentence(line);
        ASSERT_TRUE(fix) << line;
        fixes.push_back(fix->fix);
    }
    ASSERT_EQ(fixes.size(), 300u);
    const auto stopped = std::count_if(fixes.begin(), fixes.end(),
                                       [](const LocationFix& f) { return f.speed == 0; });
    EXPECT_GT(stopped, 10);
    double fastest = 0;
    double turned = 0;
    for (std::size_t i = 1; i < fixes.size(); ++i) {
        fastest = std::max(fastest, fixes[i].speed);
        turned += std::fabs(std::remainder(fixes[i].course - fixes[i - 1].course, 360.0));
    }
    EXPECT_GT(fastest, 15.0);
    EXPECT_LT(fastest, 25.0) << "town speeds";
    EXPECT_GT(turned, 180.0);
}

}  // namespace
}  // namespace trovix
