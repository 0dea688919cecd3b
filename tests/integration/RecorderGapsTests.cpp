// The gaps in the real recorder's timeline: a power cut (kill -9, the machine off for 10 s), a
// camera whose stream ends and comes back, and the driver's stop, each found once, said in the
// log and listed by the phone page with its cause.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "Curl.h"
#include "MovieInspector.h"
#include "RecorderHarness.h"
#include "TemporaryDirectory.h"

namespace trovix {
namespace {

using namespace std::chrono_literals;
using testing::RecorderProcess;
using testing::TemporaryDirectory;

std::unique_ptr<RecorderProcess> recorder(const std::filesystem::path& home,
                                          const std::string& camera) {
    return std::make_unique<RecorderProcess>(
        TROVIX_RECORD, home,
        std::vector<std::string>{"--camera", camera, "--audio", "none", "--gps", "none",
                                 "--renderer", "software", "--segment-seconds", "2", "--web",
                                 "127.0.0.1:0"});
}

using testing::logOf;
using testing::occurrences;

bool eventually(const std::function<bool()>& condition, std::chrono::seconds within) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(200ms);
    }
    return true;
}

// What `/api/records` lists, asked as a freshly paired phone asks, once a gap with `cause` is
// among them (the page's snapshot follows the recorder within a second).
nlohmann::json listed(const RecorderProcess& process, const std::filesystem::path& home,
                      const std::string& cause) {
    const std::string output = process.output();
    std::smatch port;
    if (!std::regex_search(output, port,
                           std::regex(R"(phone page: http://127\.0\.0\.1:([0-9]+)/)"))) {
        return nullptr;
    }
    const std::string base = "http://127.0.0.1:" + port[1].str();
    const std::string jar = (home / "cookies").string();
    const testing::PairingOpening opening = testing::openPairing(TROVIX_RECORD, home);
    if (testing::curl("-c " + jar + " -d code=" + opening.code + " " + base + "/api/pair").status !=
        200) {
        return nullptr;
    }
    nlohmann::json list;
    eventually(
        [&] {
            const auto reply = testing::curl("-b " + jar + " " + base + "/api/records");
            list = nlohmann::json::parse(reply.body, nullptr, false);
            const auto& gaps = list["gaps"];
            return gaps.is_array() && std::any_of(gaps.begin(), gaps.end(), [&](const auto& gap) {
                       return gap["cause"] == cause;
                   });
        },
        5s);
    return list;
}

// One home, three runs: stopped by the driver, started again after 3 s, killed, and started
// again 10 s later, as a car that loses its power does.
TEST(RecorderGapsTest, APowerCutAndADriversStopAreEachOneGapWithItsCause) {
    TemporaryDirectory home;
    testing::storeSettings(home.path(), 20);
    {
        auto first = recorder(home.path(), "test");
        ASSERT_TRUE(first->waitForOutput("segment 2 ", 20)) << first->output();
        ASSERT_EQ(first->signalAndWait(SIGINT), 0) << first->output();
    }
    std::this_thread::sleep_for(3s);
    {
        auto second = recorder(home.path(), "test");
        ASSERT_TRUE(second->waitForOutput("segment 3 ", 20)) << second->output();
        std::this_thread::sleep_for(500ms);  // into the third segment
        second->signalAndWait(SIGKILL);
    }
    std::this_thread::sleep_for(10s);
    auto third = recorder(home.path(), "test");
    ASSERT_TRUE(third->waitForOutput("pairing a phone: ", 20)) << third->output();
    ASSERT_TRUE(
        eventually([&] { return logOf(home.path()).find("power cut") != std::string::npos; }, 20s))
        << logOf(home.path());

    const nlohmann::json list = listed(*third, home.path(), "power-cut");
    const nlohmann::json& gaps = list["gaps"];
    ASSERT_TRUE(gaps.is_array()) << third->output();
    ASSERT_EQ(gaps.size(), 2u) << gaps.dump();
    EXPECT_EQ(gaps[0]["cause"], "power-cut") << gaps.dump();
    EXPECT_EQ(gaps[0]["words"], "power cut");
    // The seconds the machine was off, the restart's own and what the cut left unwritten.
    EXPECT_GE(gaps[0]["seconds"].get<double>(), 9.5) << gaps.dump();
    EXPECT_LE(gaps[0]["seconds"].get<double>(), 15.0) << gaps.dump();
    EXPECT_EQ(gaps[1]["cause"], "stopped") << gaps.dump();
    EXPECT_GE(gaps[1]["seconds"].get<double>(), 2.5) << gaps.dump();
    EXPECT_LE(gaps[1]["seconds"].get<double>(), 8.0) << gaps.dump();
    EXPECT_LT(gaps[1]["to"].get<double>(), gaps[0]["from"].get<double>()) << "newest first";
    // Every segment tells the frames its length holds at 30 a second and those written.
    std::size_t counted = 0;
    for (const auto& record : list["records"]) {
        if (!record.contains("framesExpected")) {
            continue;  // the one the kill cut off, registered by the repair at start
        }
        ++counted;
        const double duration = record["duration"].get<double>();
        EXPECT_EQ(record["framesExpected"].get<long long>(), std::llround(duration * 30))
            << record.dump();
        EXPECT_GT(record["framesWritten"].get<long long>(), 0) << record.dump();
        EXPECT_LE(record["framesWritten"].get<long long>(),
                  record["framesExpected"].get<long long>() + 1)
            << record.dump();
    }
    EXPECT_GE(counted, 4u) << list.dump();

    ASSERT_EQ(third->signalAndWait(SIGINT), 0) << third->output();
    const std::string log = logOf(home.path());
    EXPECT_EQ(occurrences(log, "not recorded \u00B7 power cut"), 1u) << log;
    EXPECT_EQ(occurrences(log, ", stopped"), 1u) << log;
    EXPECT_EQ(occurrences(log, "Gap "), 2u) << "each gap said once, when found\n" << log;
}

// The file camera's stream ends (an unplugged camera) and is back 5 s later.
TEST(RecorderGapsTest, ACameraThatGoesAwayLeavesAGapToldAsCameraLost) {
    TemporaryDirectory home;
    testing::storeSettings(home.path(), 20, VideoResolution::_480p);
    const auto movie = home.path() / "drive.mov";
    ASSERT_TRUE(testing::makeTestMovie(movie, 30));  // 3 s at 10 fps
    auto process = recorder(home.path(), "file:" + movie.string());
    ASSERT_TRUE(process->waitForOutput("status: Camera lost", 15)) << process->output();
    const auto away = home.path() / "drive-unplugged.mov";
    std::filesystem::rename(movie, away);
    std::this_thread::sleep_for(5s);
    std::filesystem::rename(away, movie);
    ASSERT_TRUE(eventually(
        [&] { return logOf(home.path()).find("camera lost") != std::string::npos; }, 20s))
        << logOf(home.path());

    const nlohmann::json gaps = listed(*process, home.path(), "camera-lost")["gaps"];
    ASSERT_TRUE(gaps.is_array()) << process->output();
    ASSERT_GE(gaps.size(), 1u) << gaps.dump();
    EXPECT_EQ(gaps[gaps.size() - 1]["cause"], "camera-lost") << gaps.dump();
    EXPECT_GE(gaps[gaps.size() - 1]["seconds"].get<double>(), 5.0) << gaps.dump();
    ASSERT_EQ(process->signalAndWait(SIGINT), 0) << process->output();
    EXPECT_EQ(occurrences(logOf(home.path()), "not recorded \u00B7 camera lost"), 1u)
        << logOf(home.path());
}

}  // namespace
}  // namespace trovix
