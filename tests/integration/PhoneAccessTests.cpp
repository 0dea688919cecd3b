// The phone page of the real recorder (trovix-record --web on loopback), spoken to with curl
// as a phone's browser would and as a hostile one would: pairing, the list, downloads with
// ranges, save, delete and protect; and requests that must be refused without changing
// anything.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <thread>

#include "Curl.h"
#include "MovieInspector.h"
#include "RecorderHarness.h"
#include "TemporaryDirectory.h"

namespace trovix {
namespace {

using testing::RecorderProcess;
using testing::TemporaryDirectory;

using Reply = testing::CurlReply;
using testing::curl;

std::string fileBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class PhoneAccessTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::storeSettings(home_.path(), 20);
        recorder_ = std::make_unique<RecorderProcess>(
            TROVIX_RECORD, home_.path(),
            std::vector<std::string>{"--camera", "test", "--audio", "test", "--gps", "none",
                                     "--renderer", "software", "--segment-seconds", "2", "--web",
                                     "127.0.0.1:0"});
        ASSERT_TRUE(recorder_->waitForOutput("pairing a phone: ", 20)) << recorder_->output();
        const std::string output = recorder_->output();
        std::smatch match;
        ASSERT_TRUE(std::regex_search(output, match,
                                      std::regex(R"(phone page: http://127\.0\.0\.1:([0-9]+)/)")));
        base_ = "http://127.0.0.1:" + match[1].str();
        jar_ = (home_.path() / "cookies").string();
    }

    void TearDown() override {
        if (recorder_) {
            recorder_->signalAndWait(SIGINT);
        }
    }

    Reply paired(const std::string& arguments) { return curl("-b " + jar_ + " " + arguments); }
    // The driver opens pairing; its code pairs the cookie jar `jar` (by default the test's).
    void pair(const std::string& jar = {}) {
        const testing::PairingOpening opening = openPairing();
        ASSERT_FALSE(opening.code.empty());
        const Reply reply = curl("-c " + (jar.empty() ? jar_ : jar) + " -d code=" + opening.code +
                                 " " + base_ + "/api/pair");
        ASSERT_EQ(reply.status, 200) << reply.body;
    }
    testing::PairingOpening openPairing() {
        testing::PairingOpening opening = testing::openPairing(TROVIX_RECORD, home_.path());
        EXPECT_FALSE(opening.code.empty()) << (opening.command ? opening.command->output() : "");
        return opening;
    }
    std::string changeToken() {
        return nlohmann::json::parse(paired(base_ + "/api/state").body)["changeToken"];
    }
    // The listed segments once at least `count` are finished.
    nlohmann::json records(std::size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        nlohmann::json list;
        do {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            list = nlohmann::json::parse(paired(base_ + "/api/records").body)["records"];
        } while (list.size() < count && std::chrono::steady_clock::now() < deadline);
        return list;
    }
    std::filesystem::path fileOf(const std::string& name, bool saved) const {
        return home_.path() / "Documents" / (saved ? ".dc" : ".dc_tmp") / name;
    }

    TemporaryDirectory home_;
    std::unique_ptr<RecorderProcess> recorder_;
    std::string base_;
    std::string jar_;
};

TEST_F(PhoneAccessTest, APairedPhoneListsDownloadsSavesDeletesAndProtects) {
    EXPECT_EQ(curl(base_ + "/api/records").status, 401);
    pair();
    const Reply page = paired(base_ + "/");
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("Pair this phone"), std::string::npos);

    const nlohmann::json list = records(2);
    ASSERT_GE(list.size(), 2u);
    const std::string newest = list[0]["name"];
    const std::string older = list[1]["name"];
    EXPECT_GT(list[0]["start"].get<double>(), list[1]["start"].get<double>()) << "newest first";
    const std::string onDisk = fileBytes(fileOf(newest, false));
    ASSERT_FALSE(onDisk.empty());
    EXPECT_EQ(list[0]["size"].get<std::size_t>(), onDisk.size());

    const Reply whole = paired(base_ + "/records/" + newest);
    EXPECT_EQ(whole.status, 200);
    EXPECT_TRUE(whole.body == onDisk) << "the download is the file, byte for byte";
    const Reply part = paired("-H 'Range: bytes=100-1099' " + base_ + "/records/" + newest);
    EXPECT_EQ(part.status, 206);
    EXPECT_TRUE(part.body == onDisk.substr(100, 1000));

    // A change needs the session's token.
    EXPECT_EQ(paired("-X POST " + base_ + "/api/records/" + newest + "/save").status, 403);
    const std::string token = "-H 'X-Trovix-Change: " + changeToken() + "' ";
    EXPECT_EQ(paired(token + "-X POST " + base_ + "/api/records/" + newest + "/save").status, 200);
    EXPECT_TRUE(std::filesystem::exists(fileOf(newest, true)));
    EXPECT_FALSE(std::filesystem::exists(fileOf(newest, false)));

    EXPECT_EQ(paired(token + "-X DELETE " + base_ + "/api/records/" + older).status, 200);
    EXPECT_FALSE(std::filesystem::exists(fileOf(older, false)));
    EXPECT_EQ(paired(token + "-X DELETE " + base_ + "/api/records/" + older).status, 404);

    EXPECT_EQ(paired(token + "-X POST " + base_ + "/api/protect").status, 200);
    EXPECT_TRUE(recorder_->waitForOutput("status: Kept in saved segments", 10));
}

TEST_F(PhoneAccessTest, HostileRequestsAreRefusedAndChangeNothing) {
    // A connection that sends half a request line and nothing more is dropped.
    const int slow = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(std::stoi(base_.substr(17))));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(slow, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_GT(write(slow, "GET / HT", 8), 0);
    const auto slowStart = std::chrono::steady_clock::now();

    pair();
    const nlohmann::json list = records(1);
    ASSERT_FALSE(list.empty());
    const std::string name = list[0]["name"];
    const std::string token = changeToken();
    const std::string path = base_ + "/records/" + name;
    const std::string longValue(40000, 'a');

    struct Case {
        const char* what;
        std::string arguments;
        int status;
    };
    const std::vector<Case> cases = {
        {"no session", "-b /dev/null " + base_ + "/api/records", 401},
        {"forged session",
         "-H 'Cookie: trovix_session=" + std::string(64, 'f') + "' " + base_ + "/api/state", 401},
        {"traversal", "--path-as-is -b " + jar_ + " " + base_ + "/records/../../etc/passwd", 404},
        {"encoded traversal",
         "-b " + jar_ + " " + base_ + "/records/%2e%2e%2f%2e%2e%2fetc%2fpasswd", 400},
        {"absolute path", "-b " + jar_ + " " + base_ + "/records//etc/passwd", 404},
        {"a file the recorder does not list", "-b " + jar_ + " " + base_ + "/records/Trovix.log",
         404},
        {"long header", "-b " + jar_ + " -H 'X-Long: " + longValue + "' " + base_ + "/", 431},
        {"long URL", "-b " + jar_ + " " + base_ + "/" + longValue, 414},
        {"range past the end", "-b " + jar_ + " -H 'Range: bytes=999999999-' " + path, 416},
        {"backwards range", "-b " + jar_ + " -H 'Range: bytes=50-10' " + path, 416},
        {"malformed range", "-b " + jar_ + " -H 'Range: bytes=abc' " + path, 416},
        {"several ranges", "-b " + jar_ + " -H 'Range: bytes=0-1,5-6' " + path, 416},
        {"delete without token", "-b " + jar_ + " -X DELETE " + base_ + "/api/records/" + name,
         403},
        {"delete with a forged token",
         "-b " + jar_ + " -H 'X-Trovix-Change: " + std::string(64, '0') + "' -X DELETE " + base_ +
             "/api/records/" + name,
         403},
        {"unknown method", "-b " + jar_ + " -X BREW " + base_ + "/api/state", 405},
        {"a segment that is not there",
         "-b " + jar_ + " -H 'X-Trovix-Change: " + token + "' -X DELETE " + base_ +
             "/api/records/1.000000-=-1.000000.mov",
         404},
        {"body too large", "-d code=" + std::string(10000, '1') + " " + base_ + "/api/pair", 413},
    };
    for (const Case& item : cases) {
        EXPECT_EQ(curl(item.arguments).status, item.status) << item.what;
    }
    EXPECT_TRUE(std::filesystem::exists(fileOf(name, false)) ||
                std::filesystem::exists(fileOf(name, true)))
        << "nothing was deleted";

    char byte = 0;
    EXPECT_EQ(read(slow, &byte, 1), 0) << "the slow sender's connection was closed";
    EXPECT_LT(std::chrono::steady_clock::now() - slowStart, std::chrono::seconds(30));
    close(slow);
}

TEST_F(PhoneAccessTest, ASegmentDeletedWhileDownloadingStillArrivesWhole) {
    pair();
    const nlohmann::json list = records(1);
    ASSERT_FALSE(list.empty());
    const std::string name = list[0]["name"];
    const std::string onDisk = fileBytes(fileOf(name, false));
    const std::string copy = (home_.path() / "download.mov").string();
    // Slowly: about four seconds for a two-second segment.
    const std::string command = "curl -s -b " + jar_ + " --limit-rate " +
                                std::to_string(onDisk.size() / 4) + " -o " + copy + " " + base_ +
                                "/records/" + name;
    // Its own status does not count: the file it reads may be deleted under it.
    std::thread download(
        [command] { [[maybe_unused]] const int status = std::system(command.c_str()); });
    // The delete comes once the download has begun (its first bytes arrived), however slowly
    // the machine started it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::error_code missing;
    while ((std::filesystem::file_size(copy, missing) == 0 || missing) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const std::string token = "-H 'X-Trovix-Change: " + changeToken() + "' ";
    EXPECT_EQ(paired(token + "-X DELETE " + base_ + "/api/records/" + name).status, 200);
    EXPECT_FALSE(std::filesystem::exists(fileOf(name, false)));
    download.join();
    EXPECT_TRUE(fileBytes(copy) == onDisk);
}

// The page's Stop is the driver's stop: the open segment is finished and kept, the program
// stays (its status lines go on and say why nothing records) and the page's Start records
// again; only a signal ends it, and then as a success.
TEST_F(PhoneAccessTest, ThePagesStopKeepsTheRecorderForThePagesStart) {
    pair();
    ASSERT_FALSE(records(1).empty());
    const std::string token = "-H 'X-Trovix-Change: " + changeToken() + "' ";
    ASSERT_EQ(paired(token + "-X POST " + base_ + "/api/stop").status, 200);
    ASSERT_TRUE(recorder_->waitForOutput("status: Recording stopped from the phone", 20))
        << recorder_->output();
    const std::size_t linesAtStop = testing::occurrences(recorder_->output(), "\nsegment ");
    // Status lines after the stop: the program lived through the ticks that used to end it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (testing::occurrences(recorder_->output(), "| stopped from the phone\n") < 3 &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::string output = recorder_->output();
    EXPECT_GE(testing::occurrences(output, "| stopped from the phone\n"), 3u) << output;
    EXPECT_GT(testing::occurrences(output, "\nsegment "), linesAtStop);
    EXPECT_EQ(output.find("recording cannot go on"), std::string::npos) << output;
    EXPECT_FALSE(nlohmann::json::parse(paired(base_ + "/api/state").body)["recording"]);

    const auto atStop = testing::temporarySegments(home_.path());
    ASSERT_FALSE(atStop.empty());
    const testing::Segment& stopped = atStop.back();
    EXPECT_GT(stopped.duration, 0) << stopped.file << " was renamed with its length";
    const auto movie = testing::inspectMovie(stopped.file);
    EXPECT_TRUE(movie.playable) << stopped.file;
    EXPECT_NEAR(movie.duration, stopped.duration, 0.1);
    EXPECT_EQ(paired(token + "-X POST " + base_ + "/api/stop").status, 409) << "nothing records";

    ASSERT_EQ(paired(token + "-X POST " + base_ + "/api/start").status, 200);
    EXPECT_TRUE(nlohmann::json::parse(paired(base_ + "/api/state").body)["recording"]);
    // A segment begun after the stopped one is finished (segments last two seconds).
    const auto later = [&] {
        for (const auto& segment : testing::temporarySegments(home_.path())) {
            if (segment.start > stopped.start + stopped.duration - 0.5 && segment.duration > 0) {
                return true;
            }
        }
        return false;
    };
    const auto recorded = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!later() && std::chrono::steady_clock::now() < recorded) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(later()) << recorder_->output();
    output = recorder_->output();
    EXPECT_EQ(testing::occurrences(output, "status: Recording\n"), 2u) << output;

    EXPECT_EQ(recorder_->signalAndWait(SIGINT), 0) << recorder_->output();
    recorder_.reset();
}

// The page says the current status with its time: a protect's outcome is said until the
// segment it kept is finished, then the recorder's state again, so that a phone opening the
// page later never reads a stale outcome.
TEST_F(PhoneAccessTest, TheStatusIsTheCurrentOneWithItsTime) {
    pair();
    ASSERT_FALSE(records(1).empty());
    const auto state = [this] { return nlohmann::json::parse(paired(base_ + "/api/state").body); };
    const auto now = [] {
        return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
    const nlohmann::json recording = state();
    EXPECT_EQ(recording["status"], "Recording");
    EXPECT_LE(recording["statusTime"].get<double>(), now()) << "since recording began";

    const std::string token = "-H 'X-Trovix-Change: " + changeToken() + "' ";
    const double asked = now();
    ASSERT_EQ(paired(token + "-X POST " + base_ + "/api/protect").status, 200);
    const double answered = now();
    const nlohmann::json kept = state();
    EXPECT_EQ(kept["status"], "Kept in saved segments");
    const double keptAt = kept["statusTime"].get<double>();
    EXPECT_GE(keptAt, asked - 0.01);
    EXPECT_LE(keptAt, answered + 0.01);

    // Segments last two seconds: the kept one is finished and a new one records. The outcome
    // is replaced by the state, with its own time, never said again.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    nlohmann::json later = state();
    while (later["status"] == "Kept in saved segments" &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        later = state();
    }
    EXPECT_EQ(later["status"], "Recording") << later.dump();
    EXPECT_NE(later["statusTime"].get<double>(), keptAt);
    std::size_t keptMovies = 0;
    for (const auto& entry : std::filesystem::directory_iterator(fileOf("", true))) {
        keptMovies += entry.path().extension() == ".mov" ? 1 : 0;
    }
    EXPECT_GE(keptMovies, 1u) << "the protect kept its segments";

    // The page's stop is said with its time too.
    const double stopAsked = now();
    ASSERT_EQ(paired(token + "-X POST " + base_ + "/api/stop").status, 200);
    ASSERT_TRUE(recorder_->waitForOutput("status: Recording stopped from the phone", 20));
    const nlohmann::json stopped = state();
    EXPECT_EQ(stopped["status"], "Recording stopped");
    EXPECT_GE(stopped["statusTime"].get<double>(), stopAsked - 0.01);
}

// Stopped from the page, the recorder still ends on a signal at once, as a success.
TEST_F(PhoneAccessTest, ASignalWhileStoppedFromThePageEndsItAsASuccess) {
    pair();
    const std::string token = "-H 'X-Trovix-Change: " + changeToken() + "' ";
    ASSERT_EQ(paired(token + "-X POST " + base_ + "/api/stop").status, 200);
    ASSERT_TRUE(recorder_->waitForOutput("status: Recording stopped from the phone", 20))
        << recorder_->output();
    // A protect pressed now keeps nothing later: the next start is the driver's, not this.
    recorder_->signal(SIGUSR1);
    ASSERT_EQ(paired(token + "-X POST " + base_ + "/api/start").status, 200);
    const auto said = [this](const std::string& text, std::size_t times) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (testing::occurrences(recorder_->output(), text) < times &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return testing::occurrences(recorder_->output(), text) >= times;
    };
    ASSERT_TRUE(said("status: Recording\n", 2)) << recorder_->output();
    ASSERT_EQ(paired(token + "-X POST " + base_ + "/api/stop").status, 200);
    ASSERT_TRUE(said("status: Recording stopped from the phone", 2)) << recorder_->output();
    const int status = recorder_->signalAndWait(SIGINT);
    const std::string output = recorder_->output();
    EXPECT_EQ(status, 0) << output;
    EXPECT_EQ(output.find("status: Kept in saved segments"), std::string::npos) << output;
    EXPECT_NE(output.find("\nstopped: "), std::string::npos) << output;
    recorder_.reset();
}

// From 127.0.0.N: loopback answers every address of 127.0.0.0/8, as a hotspot gives a guesser
// as many addresses as it likes.
std::string from(int n) {
    return "--interface 127.0.0." + std::to_string(n) + " ";
}

bool saysClosed(const Reply& reply) {
    const auto body = nlohmann::json::parse(reply.body, nullptr, false);
    return reply.status == 403 && body.is_object() && body.value("pairing", "") == "closed";
}

// The window the driver opens is the only door: shut, no code pairs (not even the right one);
// open, a handful of wrong codes in all, from as many addresses, shuts it; its QR code's
// secret pairs once.
TEST_F(PhoneAccessTest, APhonePairsOnlyWhileTheDriverHoldsPairingOpen) {
    // Never opened: guesses from many addresses are refused unread.
    for (int n = 2; n < 12; ++n) {
        const Reply reply =
            curl(from(n) + "-d code=" + std::to_string(100000 + n) + " " + base_ + "/api/pair");
        EXPECT_TRUE(saysClosed(reply)) << reply.status << " " << reply.body;
    }

    // Closed by the driver (its command ended): the code it showed no longer pairs.
    {
        testing::PairingOpening opening = openPairing();
        ASSERT_TRUE(recorder_->waitForOutput("phone pairing opened", 10)) << recorder_->output();
        opening.command->signalAndWait(SIGINT);
        ASSERT_TRUE(recorder_->waitForOutput("phone pairing closed: its command ended", 10))
            << recorder_->output();
        EXPECT_TRUE(
            saysClosed(curl(from(12) + "-d code=" + opening.code + " " + base_ + "/api/pair")));
    }

    // Open: wrong codes from that many addresses close it, and the right one then comes too
    // late; the driver's command says so.
    {
        testing::PairingOpening opening = openPairing();
        const std::string wrong = opening.code == "000000" ? "111111" : "000000";
        for (int n = 1; n <= 5; ++n) {
            const Reply reply = curl(from(20 + n) + "-d code=" + wrong + " " + base_ + "/api/pair");
            EXPECT_EQ(reply.status, 403) << n;
            EXPECT_EQ(saysClosed(reply), n == 5) << n << ": " << reply.body;
        }
        EXPECT_TRUE(
            saysClosed(curl(from(30) + "-d code=" + opening.code + " " + base_ + "/api/pair")));
        EXPECT_EQ(opening.command->waitForExit(10), 1);
        EXPECT_NE(opening.command->output().find("too many wrong codes"), std::string::npos);
        EXPECT_EQ(paired(base_ + "/api/state").status, 401) << "nothing paired";
    }

    // The QR code: the page's address, its secret in the fragment; it pairs once, and the
    // window with it.
    {
        testing::PairingOpening opening = openPairing();
        std::smatch link;
        ASSERT_TRUE(std::regex_match(
            opening.link, link, std::regex("(http://127\\.0\\.0\\.1:[0-9]+/)#pair=([0-9a-f]{32})")))
            << "the QR code reads " << opening.link;
        EXPECT_EQ(link[1].str(), base_ + "/");
        const std::string secret = link[2].str();
        const std::string body = "-H 'Content-Type: application/json' -d '{\"secret\":\"" + secret +
                                 "\"}' " + base_ + "/api/pair";
        EXPECT_EQ(curl(from(40) + "-c " + jar_ + " " + body).status, 200);
        EXPECT_EQ(paired(base_ + "/api/state").status, 200);
        EXPECT_EQ(opening.command->waitForExit(10), 0);
        EXPECT_NE(opening.command->output().find("a phone paired"), std::string::npos);
        EXPECT_TRUE(saysClosed(curl(from(41) + body))) << "used once";
        testing::PairingOpening next = openPairing();
        const Reply again = curl(from(42) + body);
        EXPECT_EQ(again.status, 403);
        EXPECT_FALSE(saysClosed(again)) << "a wrong secret in the new window: " << again.body;
        EXPECT_EQ(curl(from(43) + "-d code=" + next.code + " " + base_ + "/api/pair").status, 200);
    }
    EXPECT_EQ(curl("-d code=12345 " + base_ + "/api/pair").status, 400) << "not a code at all";
}

// A phone leaves (log out), the driver forgets every phone (trovix-record --forget-phones),
// or the sessions' file goes: each ends what it should, open streams included.
TEST_F(PhoneAccessTest, LoggingOutForgettingAndDeletingTheSessionsEndSessions) {
    const std::string otherJar = (home_.path() / "other-cookies").string();
    pair();
    pair(otherJar);
    const std::string token = "-H 'X-Trovix-Change: " + changeToken() + "' ";
    EXPECT_EQ(paired("-X POST " + base_ + "/api/logout").status, 403) << "no change token";
    EXPECT_EQ(paired(token + "-X POST " + base_ + "/api/logout").status, 200);
    EXPECT_EQ(paired(base_ + "/api/state").status, 401) << "logged out";
    EXPECT_EQ(curl("-b " + otherJar + " " + base_ + "/api/state").status, 200)
        << "the other phone stays";

    // Forgetting ends the live stream the other phone watches.
    const std::string stream = (home_.path() / "live.mjpg").string();
    int streamExit = -1;
    std::thread watching([&] {
        streamExit = std::system(("curl -s -N --max-time 60 -b " + otherJar + " -o " + stream +
                                  " " + base_ + "/live.mjpg")
                                     .c_str());
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::error_code missing;
    while ((std::filesystem::file_size(stream, missing) == 0 || missing) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_GT(std::filesystem::file_size(stream, missing), 0u) << "the stream began";
    RecorderProcess forget(TROVIX_RECORD, home_.path(), {"--forget-phones"});
    EXPECT_EQ(forget.waitForExit(20), 0);
    EXPECT_NE(forget.output().find("paired phones forgotten"), std::string::npos);
    watching.join();
    EXPECT_TRUE(WIFEXITED(streamExit) && WEXITSTATUS(streamExit) == 0)
        << "ended by the recorder, not by curl's own time limit: " << streamExit;
    EXPECT_EQ(curl("-b " + otherJar + " " + base_ + "/api/state").status, 401);

    // The sessions' file deleted: revoked at once, and not written back by the next pairing.
    pair();
    const auto sessions = home_.path() / "Preferences" / "phone-sessions";
    ASSERT_TRUE(std::filesystem::exists(sessions));
    std::filesystem::remove(sessions);
    EXPECT_EQ(paired(base_ + "/api/state").status, 401);
    pair(otherJar);
    EXPECT_EQ(curl("-b " + otherJar + " " + base_ + "/api/state").status, 200);
    EXPECT_EQ(paired(base_ + "/api/state").status, 401);
    EXPECT_EQ(testing::occurrences(fileBytes(sessions), "\n"), 1u) << "only the new session";
}

// The session token a curl cookie jar holds (its last field on the cookie's line).
std::string sessionIn(const std::string& jar) {
    std::istringstream lines(fileBytes(jar));
    std::string line;
    while (std::getline(lines, line)) {
        const auto name = line.find("\ttrovix_session\t");
        if (name != std::string::npos) {
            return line.substr(name + std::string("\ttrovix_session\t").size());
        }
    }
    return {};
}

// A download read slowly (a receive buffer of a few kilobytes, read only after the forgetting)
// is cut short: the rest of the file is not sent once its phone is forgotten.
TEST_F(PhoneAccessTest, ForgettingEndsADownloadUnderWay) {
    pair();
    const nlohmann::json list = records(1);
    ASSERT_FALSE(list.empty());
    const std::string name = list[0]["name"];
    // Made larger than the sockets' buffers can hold (the kernel's send buffer grows to 4 MiB):
    // what is served is what the file holds when opened.
    {
        std::ofstream grow(fileOf(name, false), std::ios::binary | std::ios::app);
        grow << std::string(32u << 20, '\0');
    }
    const std::size_t whole = std::filesystem::file_size(fileOf(name, false));

    const int client = socket(AF_INET, SOCK_STREAM, 0);
    const int small = 4096;
    ASSERT_EQ(setsockopt(client, SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(std::stoi(base_.substr(17))));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::string request = "GET /records/" + name + " HTTP/1.1\r\nHost: " + base_.substr(7) +
                                "\r\nCookie: trovix_session=" + sessionIn(jar_) +
                                "\r\nConnection: close\r\n\r\n";
    ASSERT_EQ(write(client, request.data(), request.size()), static_cast<ssize_t>(request.size()));
    std::string received;
    char buffer[1024];
    while (received.find("\r\n\r\n") == std::string::npos) {
        const ssize_t count = read(client, buffer, sizeof buffer);
        ASSERT_GT(count, 0) << received;
        received.append(buffer, static_cast<std::size_t>(count));
    }
    ASSERT_EQ(received.rfind("HTTP/1.1 200", 0), 0u) << received;
    std::size_t body = received.size() - (received.find("\r\n\r\n") + 4);

    RecorderProcess forget(TROVIX_RECORD, home_.path(), {"--forget-phones"});
    EXPECT_EQ(forget.waitForExit(20), 0);
    for (ssize_t count; (count = read(client, buffer, sizeof buffer)) > 0;) {
        body += static_cast<std::size_t>(count);
    }
    close(client);
    EXPECT_LT(body, whole) << "the download went on to its end";
}

// With no recorder running, --forget-phones forgets in the stored file.
TEST(PhoneAccessCommandsTest, ForgettingWithNoRecorderRunningEmptiesTheStoredSessions) {
    TemporaryDirectory home;
    const auto sessions = home.path() / "Preferences" / "phone-sessions";
    std::filesystem::create_directories(sessions.parent_path());
    {
        std::ofstream out(sessions);
        out << std::string(64, 'a') << " 4000000000\n";
    }
    RecorderProcess forget(TROVIX_RECORD, home.path(), {"--forget-phones"});
    EXPECT_EQ(forget.waitForExit(20), 0);
    EXPECT_EQ(fileBytes(sessions), "");
    RecorderProcess pairing(TROVIX_RECORD, home.path(), {"--pair"});
    EXPECT_EQ(pairing.waitForExit(20), 1) << "nothing to open pairing on";
}

}  // namespace
}  // namespace trovix
