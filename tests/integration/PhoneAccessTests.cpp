// The phone page of the real recorder (trovix-record --web on loopback), spoken to with curl
// as a phone's browser would and as a hostile one would: pairing, the list, downloads with
// ranges, save, delete and protect; requests that must be refused without changing
// anything; and clients that try to hold the server shut. An attacker on the car's network
// can take many addresses: here each is one of 127.0.0.0/8, which loopback takes whole.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <thread>

#include "Curl.h"
#include "MovieInspector.h"
#include "RecorderHarness.h"
#include "Services/RecordsExport/PeopleNames.h"
#include "TemporaryDirectory.h"

namespace trovix {
namespace {

using testing::RecorderProcess;
using testing::TemporaryDirectory;

using Reply = testing::CurlReply;
using testing::closedByPeer;
using testing::connectFrom;
using testing::curl;
using testing::curlFrom;
using testing::loopbackAddress;
using testing::readFor;
using testing::sendAll;

// A file that cannot be opened gives an empty string, so callers check for emptiness before they
// compare contents.
std::string fileBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class PhoneAccessTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::storeSettings(home_.path(), 20);
        // A protect keeps its own two segments only (no seconds around it): one boundary of
        // 2 s makes it whole.
        recorder_ = std::make_unique<RecorderProcess>(
            TROVIX_RECORD, home_.path(),
            std::vector<std::string>{"--camera", "test", "--audio", "test", "--gps", "none",
                                     "--renderer", "software", "--segment-seconds", "2",
                                     "--kept-seconds", "0", "--web", "127.0.0.1:0", "--web-name",
                                     "trovix.test"});
        ASSERT_TRUE(recorder_->waitForOutput("pairing a phone: ", 20)) << recorder_->output();
        const std::string output = recorder_->output();
        std::smatch match;
        ASSERT_TRUE(std::regex_search(output, match,
                                      std::regex(R"(phone page: http://127\.0\.0\.1:([0-9]+)/)")));
        base_ = "http://127.0.0.1:" + match[1].str();
        port_ = static_cast<std::uint16_t>(std::stoi(match[1].str()));
        jar_ = (home_.path() / "cookies").string();
    }

    // Runs after a failed SetUp as well, when there may be no recorder yet. The process is stopped
    // here, before the home directory it writes to goes away.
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
    // The session's cookie as a header: curl takes a jar's cookies for the name in a Host
    // header given, not for the address asked.
    std::string sessionHeader() {
        const std::string jar = fileBytes(jar_);
        const std::string field = "trovix_session\t";
        const auto line = jar.rfind(field);
        if (line == std::string::npos) {
            return {};
        }
        const auto value = line + field.size();
        return "Cookie: trovix_session=" + jar.substr(value, jar.find('\n', value) - value);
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
    std::uint16_t port_ = 0;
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
    // Saved on the phone under a name a person reads, the local time the segment began.
    const Reply head = paired("-D - -H 'Range: bytes=0-0' " + base_ + "/records/" + newest);
    EXPECT_NE(head.body.find("Content-Disposition: inline; filename=\"" +
                             PeopleNames::forFile(fileOf(newest, false)) + "\""),
              std::string::npos)
        << head.body.substr(0, 600);
    EXPECT_EQ(PeopleNames::forFile(fileOf(newest, false)).rfind("Trovix 20", 0), 0u);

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

// The kept moments for a paired phone: a protect from the page is an incident naming the two
// segments it kept, its first one downloaded from the card's link as the file it is, and a
// restart lists it as it was.
// What the recorder wrote to the card shows on the page as its wear, counted by segment as the
// chain hashed it, and is kept on the internal disk beside the settings, not on the card.
TEST_F(PhoneAccessTest, TheCardsWearIsOnThePageAndKeptBesideTheSettings) {
    pair();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    nlohmann::json card;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto state = nlohmann::json::parse(paired(base_ + "/api/state").body);
        ASSERT_TRUE(state.contains("card")) << state.dump();
        card = state["card"];
        if (card["known"].get<bool>() && card["bytesWritten"].get<long long>() > 0) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ASSERT_TRUE(card["known"].get<bool>()) << card.dump();
    long long onDisk = 0;
    for (const auto& segment : testing::temporarySegments(home_.path())) {
        onDisk += static_cast<long long>(std::filesystem::file_size(segment.file));
    }
    EXPECT_GT(card["bytesWritten"].get<long long>(), 0);
    EXPECT_LE(card["bytesWritten"].get<long long>(), onDisk) << "only finished segments count";
    EXPECT_GT(card["capacity"].get<long long>(), 0);
    EXPECT_DOUBLE_EQ(card["endurance"].get<double>(), 500) << "the cautious default";
    EXPECT_GT(card["wearPercent"].get<double>(), 0);
    EXPECT_LT(card["wearPercent"].get<double>(), 1);
    ASSERT_FALSE(card["replaceBy"].is_null()) << "something is being written";
    EXPECT_GT(
        card["replaceBy"].get<double>(),
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count());
    EXPECT_TRUE(card["check"].is_null()) << "not ten segments yet";
    EXPECT_TRUE(recorder_->waitForOutput("| card wear 0.", 10)) << "and on the status line";
    const auto page = paired(base_ + "/");
    EXPECT_NE(page.body.find("aria-label=\"Memory card\""), std::string::npos);

    recorder_->signalAndWait(SIGINT);
    recorder_.reset();
    bool inSettings = false;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home_.path())) {
        if (entry.path().filename() == "card-wear.json") {
            inSettings = entry.path().parent_path().filename() != ".dc" &&
                         fileBytes(entry.path()).find("\"written\"") != std::string::npos;
        }
    }
    EXPECT_TRUE(inSettings);
}

TEST_F(PhoneAccessTest, IncidentsAreListedForAPairedPhoneAndSurviveARestart) {
    EXPECT_EQ(curl(base_ + "/api/incidents").status, 401);
    pair();
    EXPECT_EQ(paired("-X POST " + base_ + "/api/incidents").status, 405);
    EXPECT_TRUE(nlohmann::json::parse(paired(base_ + "/api/incidents").body)["incidents"].empty());
    ASSERT_GE(records(2).size(), 2u);
    const std::string token = "-H 'X-Trovix-Change: " + changeToken() + "' ";
    ASSERT_EQ(paired(token + "-X POST " + base_ + "/api/protect").status, 200);
    const auto incidents = [&] {
        return nlohmann::json::parse(paired(base_ + "/api/incidents").body)["incidents"];
    };
    nlohmann::json listed;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    do {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        listed = incidents();
    } while ((listed.size() != 1 || listed[0]["kept"] != "2 segments kept") &&
             std::chrono::steady_clock::now() < deadline);
    ASSERT_EQ(listed.size(), 1u) << listed.dump();
    const nlohmann::json incident = listed[0];
    EXPECT_EQ(incident["kind"], "protect");
    EXPECT_EQ(incident["reason"], "Protected");
    EXPECT_EQ(incident["kept"], "2 segments kept") << incident.dump();
    ASSERT_EQ(incident["segments"].size(), 2u);
    for (const auto& segment : incident["segments"]) {
        EXPECT_EQ(segment["state"], "kept");
        EXPECT_TRUE(std::filesystem::exists(fileOf(segment["name"], true))) << segment.dump();
    }
    ASSERT_EQ(incident["first"], incident["segments"][0]["name"]) << "the oldest";
    const std::string first = incident["first"];
    const Reply clip = paired(base_ + "/records/" + first);
    EXPECT_EQ(clip.status, 200);
    EXPECT_TRUE(clip.body == fileBytes(fileOf(first, true))) << "the card's download";
    const Reply page = paired(base_ + "/");
    EXPECT_NE(page.body.find("id=\"incident\""), std::string::npos);
    EXPECT_NE(page.body.find("Download clip"), std::string::npos);

    ASSERT_EQ(recorder_->signalAndWait(SIGINT), 0) << recorder_->output();
    recorder_ = std::make_unique<RecorderProcess>(
        TROVIX_RECORD, home_.path(),
        std::vector<std::string>{"--camera", "test", "--audio", "test", "--gps", "none",
                                 "--renderer", "software", "--segment-seconds", "2",
                                 "--kept-seconds", "0", "--web", "127.0.0.1:0", "--web-name",
                                 "trovix.test"});
    ASSERT_TRUE(recorder_->waitForOutput("pairing a phone: ", 20)) << recorder_->output();
    std::smatch match;
    const std::string output = recorder_->output();
    ASSERT_TRUE(std::regex_search(output, match,
                                  std::regex(R"(phone page: http://127\.0\.0\.1:([0-9]+)/)")));
    base_ = "http://127.0.0.1:" + match[1].str();
    if (curl("-b " + jar_ + " " + base_ + "/api/incidents").status == 401) {
        pair();
    }
    const nlohmann::json again = incidents();
    ASSERT_EQ(again.size(), 1u) << again.dump();
    EXPECT_EQ(again[0], incident) << "a restart lists it as it was";
}

// A protect's clip, once its segments are kept and it is made, is listed with the incident
// and downloads as the one MP4 on disk, under its people's name.
TEST_F(PhoneAccessTest, AnIncidentsClipDownloadsAsOneFileNamedForPeople) {
    pair();
    records(1);
    const std::string token = "-H 'X-Trovix-Change: " + changeToken() + "' ";
    ASSERT_EQ(paired(token + "-X POST " + base_ + "/api/protect").status, 200);
    nlohmann::json incident;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        const auto listed = nlohmann::json::parse(paired(base_ + "/api/incidents").body);
        if (!listed["incidents"].empty() && listed["incidents"][0].contains("clip")) {
            incident = listed["incidents"][0];
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    ASSERT_TRUE(incident.contains("clip")) << "no clip listed";
    const std::string id = incident["id"];
    EXPECT_EQ(incident["clip"], id + ".mp4");
    const auto onDisk =
        fileBytes(home_.path() / "Documents" / ".dc" / "incidents" / "clips" / (id + ".mp4"));
    ASSERT_FALSE(onDisk.empty());
    const Reply whole = paired(base_ + "/records/" + id + ".mp4");
    EXPECT_EQ(whole.status, 200);
    EXPECT_TRUE(whole.body == onDisk) << "the download is the clip, byte for byte";
    const Reply head = paired("-D - -H 'Range: bytes=0-0' " + base_ + "/records/" + id + ".mp4");
    EXPECT_NE(head.body.find("Content-Type: video/mp4"), std::string::npos) << head.body;
    EXPECT_TRUE(std::regex_search(
        head.body,
        std::regex("Content-Disposition: attachment; filename=\"Trovix "
                   "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}-[0-9]{2}-[0-9]{2} protected\\.mp4\"")))
        << head.body.substr(0, 600);
    EXPECT_EQ(paired(base_ + "/records/" + id + "0.mp4").status, 404) << "no other incident's";

    // Its signed manifest comes beside it, under the clip's name.
    const auto manifestDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!incident.contains("manifest") && std::chrono::steady_clock::now() < manifestDeadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        incident = nlohmann::json::parse(paired(base_ + "/api/incidents").body)["incidents"][0];
    }
    ASSERT_EQ(incident["manifest"], id + ".mp4.json") << testing::logOf(home_.path());
    const Reply manifest = paired("-D - " + base_ + "/records/" + id + ".mp4.json");
    EXPECT_NE(manifest.body.find("Content-Type: application/json"), std::string::npos);
    EXPECT_TRUE(std::regex_search(
        manifest.body, std::regex("filename=\"Trovix [0-9 -]+ protected\\.mp4\\.json\"")))
        << manifest.body.substr(0, 600);
    EXPECT_NE(manifest.body.find(fileBytes(home_.path() / "Documents" / ".dc" / "incidents" /
                                           "clips" / (id + ".mp4.json"))),
              std::string::npos)
        << "the manifest on disk";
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

// One line sent on the recorder's control socket, and what it answered until it hung up.
std::string askControlSocket(const std::filesystem::path& socket, const std::string& sent) {
    const int client = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
    if (connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(client);
        return "(no connection)";
    }
    // A socket that turned the line away may be closed before it is written.
    [[maybe_unused]] const ssize_t written = send(client, sent.data(), sent.size(), MSG_NOSIGNAL);
    std::string answer;
    char buffer[256];
    for (ssize_t count; (count = read(client, buffer, sizeof buffer)) > 0;) {
        answer.append(buffer, static_cast<std::size_t>(count));
    }
    close(client);
    return answer;
}

// The control socket is the recorder's user's alone, and anything but a command it knows is
// answered with an error line, changing nothing.
TEST_F(PhoneAccessTest, TheControlSocketAnswersOnlyItsUserAndOnlyItsCommands) {
    const auto socket = home_.path() / "Preferences" / "trovix-record.socket";
    struct stat status {};
    ASSERT_EQ(lstat(socket.c_str(), &status), 0);
    EXPECT_TRUE(S_ISSOCK(status.st_mode));
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    struct Case {
        const char* what;
        std::string sent;
        std::string answer;
    };
    const std::vector<Case> cases = {
        {"an unknown command", "open-the-door\n", "error unknown command open-the-door"},
        {"capitals", "PAIR\n", "error a command is one word"},
        {"a second word", "pair now\n", "error a command is one word"},
        {"control characters", std::string("pa\0ir\n", 6), "error a command is one word"},
        {"a line too long", std::string(4096, 'a') + "\n", "error a command is one word"},
        {"an empty line", "\n", "error a command is one word"},
        {"nothing at all (hung up)", "", "error no command came"},
    };
    for (const Case& item : cases) {
        EXPECT_EQ(askControlSocket(socket, item.sent).substr(0, item.answer.size()), item.answer)
            << item.what;
    }
    EXPECT_TRUE(saysClosed(curl("-d code=000000 " + base_ + "/api/pair")))
        << "nothing opened pairing";

    // Another user, even let through by the file's mode, is turned away by its credentials.
    if (getuid() != 0) {
        GTEST_SKIP() << "another user is tried as root only";
    }
    for (const auto& folder : {home_.path(), socket.parent_path()}) {
        ASSERT_EQ(chmod(folder.c_str(), 0711), 0);
    }
    ASSERT_EQ(chmod(socket.c_str(), 0666), 0);
    const pid_t child = fork();
    if (child == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) {
            _exit(3);
        }
        const std::string answer = askControlSocket(socket, "pair\n");
        _exit(answer.rfind("error only the recorder's user", 0) == 0 ? 0 : 1);
    }
    int childStatus = 0;
    ASSERT_EQ(waitpid(child, &childStatus, 0), child);
    EXPECT_TRUE(WIFEXITED(childStatus) && WEXITSTATUS(childStatus) == 0) << childStatus;
    EXPECT_TRUE(saysClosed(curl("-d code=000000 " + base_ + "/api/pair")))
        << "the other user opened nothing";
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

TEST_F(PhoneAccessTest,
       NamesWithNulsControlCharactersOrEncodedSeparatorsAreRefusedAndChangeNothing) {
    pair();
    const nlohmann::json list = records(2);
    ASSERT_GE(list.size(), 2u);
    const std::string temporary = list[0]["name"];
    const std::string saved = list[1]["name"];
    const std::string token = "-H 'X-Trovix-Change: " + changeToken() + "' ";
    ASSERT_EQ(paired(token + "-X POST " + base_ + "/api/records/" + saved + "/save").status, 200);
    ASSERT_TRUE(std::filesystem::exists(fileOf(saved, true)));
    const std::string base = temporary.substr(0, temporary.rfind('.'));

    struct Case {
        const char* what;
        std::string request;
    };
    // Each would act on a listed segment were the name cut at its NUL or split at its
    // separator; every one is refused.
    const std::vector<Case> cases = {
        {"a NUL turning a save into a delete", "-X DELETE /api/records/" + saved + "%00/save"},
        {"a NUL before a save", "-X POST /api/records/" + temporary + "%00/save"},
        {"a NUL after a name", "-X DELETE /api/records/" + temporary + "%00"},
        {"a NUL after a name and more", "-X DELETE /api/records/" + temporary + "%00.jpg"},
        {"a line feed", "-X DELETE /api/records/" + temporary + "%0a"},
        {"a carriage return", "-X DELETE /api/records/" + temporary + "%0d"},
        {"an escape", "-X DELETE /api/records/" + temporary + "%1b"},
        {"a delete character", "-X DELETE /api/records/" + temporary + "%7f"},
        {"an encoded slash", "-X DELETE /api/records/..%2f.dc%2f" + saved},
        {"an encoded backslash", "-X DELETE /api/records/" + temporary + "%5c"},
        {"a backslash", "-X DELETE '/api/records/" + temporary + "\\'"},
        {"a bad escape", "-X DELETE /api/records/" + temporary + "%zz"},
        {"a movie asked as a picture", "/records/" + temporary + "%00.jpg"},
        {"a movie's thumbnail with a NUL", "/thumbnails/" + temporary + "%00.jpg"},
        {"a track with a NUL", "/records/" + base + ".gpx%00"},
        {"a saved movie by an encoded path", "/records/%2e%2e%2f.dc%2f" + saved},
        {"a tab in a name", "/records/" + temporary + "%09"},
    };
    int source = 10;
    for (const Case& item : cases) {
        const std::string request = item.request;
        const bool change = request.rfind("-X", 0) == 0;
        const std::string method = change ? request.substr(0, request.find(' ', 3) + 1) : "";
        const std::string target = request.substr(method.size());
        const std::string quoted =
            target.front() == '\'' ? "'" + base_ + target.substr(1) : base_ + target;
        const Reply reply =
            curlFrom(loopbackAddress(source++),
                     "--path-as-is --max-time 10 -b " + jar_ + " " + token + method + quoted);
        EXPECT_EQ(reply.status, 400) << item.what;
        EXPECT_EQ(reply.body.find("ftyp"), std::string::npos) << item.what << ": no movie";
    }
    EXPECT_TRUE(std::filesystem::exists(fileOf(saved, true))) << "the saved segment is kept";
    EXPECT_TRUE(std::filesystem::exists(fileOf(temporary, false))) << "nor is another deleted";
    EXPECT_FALSE(std::filesystem::exists(fileOf(temporary, true))) << "nor saved";
}

TEST_F(PhoneAccessTest, ALinkOrAFifoInASegmentsPlaceIsRefusedAtOnce) {
    pair();
    const nlohmann::json list = records(4);
    ASSERT_GE(list.size(), 4u);
    const auto nameAt = [&list](std::size_t i) { return list[i]["name"].get<std::string>(); };
    const auto trackOf = [this](const std::string& name) {
        auto track = fileOf(name, false);
        return track.replace_extension(".gpx");
    };
    const auto replaceWithLink = [](const std::filesystem::path& file) {
        std::filesystem::remove(file);
        std::filesystem::create_symlink("/etc/passwd", file);
    };
    const auto replaceWithFifo = [](const std::filesystem::path& file) {
        std::filesystem::remove(file);
        ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
    };
    struct Case {
        const char* what;
        std::function<void()> replace;
        std::string target;
    };
    const std::string a = nameAt(0);
    const std::string b = nameAt(1);
    const std::string c = nameAt(2);
    const std::string d = nameAt(3);
    const auto trackName = [](const std::string& name) {
        return name.substr(0, name.rfind('.')) + ".gpx";
    };
    const std::vector<Case> cases = {
        {"a track linked to /etc/passwd", [&] { replaceWithLink(trackOf(a)); },
         "/records/" + trackName(a)},
        {"a FIFO for a track", [&] { replaceWithFifo(trackOf(b)); }, "/records/" + trackName(b)},
        {"a FIFO for a movie", [&] { replaceWithFifo(fileOf(c, false)); }, "/records/" + c},
        {"a FIFO for a movie's thumbnail", [] {}, "/thumbnails/" + c + ".jpg"},
        {"a movie linked to /etc/passwd", [&] { replaceWithLink(fileOf(d, false)); },
         "/records/" + d},
        {"a linked movie's thumbnail", [] {}, "/thumbnails/" + d + ".jpg"},
    };
    int source = 40;
    for (const Case& item : cases) {
        item.replace();
        const Reply reply = curlFrom(loopbackAddress(source++),
                                     "--max-time 10 -b " + jar_ + " " + base_ + item.target);
        EXPECT_TRUE(reply.status == 404 || reply.status == 403)
            << item.what << ": " << reply.status;
        EXPECT_EQ(reply.body.find("root:"), std::string::npos) << item.what;
        // The handler returned: the next request, which reads every listed track, is answered.
        const Reply after = curlFrom(loopbackAddress(source++),
                                     "--max-time 10 -b " + jar_ + " " + base_ + "/api/records");
        EXPECT_EQ(after.status, 200) << "after " << item.what;
    }
    const nlohmann::json now =
        nlohmann::json::parse(paired(base_ + "/api/records").body)["records"];
    std::size_t listed = 0;
    for (const auto& record : now) {
        listed += record["name"] == a || record["name"] == b || record["name"] == c ||
                  record["name"] == d;
        if (record["name"] == a || record["name"] == b) {
            EXPECT_FALSE(record["track"].get<bool>()) << "a link or a FIFO is no track";
        }
        if (record["name"] == d) {
            EXPECT_EQ(record["size"].get<std::size_t>(), 0u) << "a link's target is not measured";
        }
    }
    EXPECT_EQ(listed, 4u) << "the names refused are still listed: only their files changed";
}

TEST_F(PhoneAccessTest, OnlyThisComputersNamesAreAnsweredAndOnlyItsOwnPageChangesAnything) {
    pair();
    const nlohmann::json list = records(1);
    ASSERT_FALSE(list.empty());
    const std::string name = list[0]["name"];
    const std::string token = "-H 'X-Trovix-Change: " + changeToken() + "' ";
    const std::string port = std::to_string(port_);
    // Pairing open again, with the right code: refused all the same.
    const testing::PairingOpening opening = openPairing();
    const std::string code = opening.code;
    struct Case {
        const char* what;
        std::string arguments;
        int status;
    };
    const std::vector<Case> cases = {
        {"the page under another name", "-H 'Host: evil.example' " + base_ + "/", 421},
        {"the list under another name, with a port",
         "-H 'Host: evil.example:" + port + "' " + base_ + "/api/records", 421},
        {"pairing under another name",
         "-H 'Host: evil.example' -d code=" + code + " " + base_ + "/api/pair", 421},
        {"another computer's address", "-H 'Host: 10.254.254.254:" + port + "' " + base_ + "/",
         421},
        {"an address spelt as no address is", "-H 'Host: 127.1:" + port + "' " + base_ + "/", 421},
        {"the address without its port", "-H 'Host: 127.0.0.1' " + base_ + "/api/state", 200},
        {"localhost", "-H 'Host: localhost:" + port + "' " + base_ + "/api/state", 200},
        {"a name it was given", "-H 'Host: TROVIX.test:" + port + "' " + base_ + "/api/state", 200},
        {"protect asked by another site",
         token + "-H 'Origin: http://evil.example' -X POST " + base_ + "/api/protect", 403},
        {"protect asked by a page of no origin",
         token + "-H 'Origin: null' -X POST " + base_ + "/api/protect", 403},
        {"a delete asked from another site's page",
         token + "-H 'Referer: http://evil.example/car' -X DELETE " + base_ + "/api/records/" +
             name,
         403},
        {"pairing asked by another site",
         "-H 'Origin: http://evil.example' -d code=" + code + " " + base_ + "/api/pair", 403},
        {"protect asked by its own page",
         token + "-H 'Origin: http://127.0.0.1:" + port + "' -X POST " + base_ + "/api/protect",
         200},
    };
    int source = 80;
    for (const Case& item : cases) {
        EXPECT_EQ(
            curlFrom(loopbackAddress(source++), "-H '" + sessionHeader() + "' " + item.arguments)
                .status,
            item.status)
            << item.what;
    }
    EXPECT_TRUE(std::filesystem::exists(fileOf(name, false)) ||
                std::filesystem::exists(fileOf(name, true)))
        << "nothing was deleted";
}

TEST_F(PhoneAccessTest, ABodyDeclaredTooLargeIsRefusedBeforeItIsSent) {
    pair();
    const std::string cookie = sessionHeader();
    struct Case {
        const char* what;
        std::string headers;
    };
    const std::string host = "Host: 127.0.0.1:" + std::to_string(port_) + "\r\n";
    const std::vector<Case> cases = {
        {"pairing", "POST /api/pair HTTP/1.1\r\n" + host +
                        "Content-Type: application/x-www-form-urlencoded\r\n"
                        "Content-Length: 104857600\r\n\r\n"},
        {"pairing that waits to be told to go on",
         "POST /api/pair HTTP/1.1\r\n" + host +
             "Expect: 100-continue\r\nContent-Length: 104857600\r\n\r\n"},
        {"a paired change", "POST /api/protect HTTP/1.1\r\n" + host + cookie +
                                "\r\nContent-Length: 104857600\r\n\r\n"},
        {"a length beyond any number",
         "PUT /api/state HTTP/1.1\r\n" + host + "Content-Length: 99999999999999999999999\r\n\r\n"},
    };
    int source = 120;
    for (const Case& item : cases) {
        const int connection = connectFrom(loopbackAddress(source++), port_);
        ASSERT_GE(connection, 0) << item.what;
        ASSERT_TRUE(sendAll(connection, item.headers)) << item.what;
        // Only the headers were sent: the answer comes without the body.
        const std::string reply = readFor(connection, 20);
        EXPECT_EQ(reply.substr(0, 12), "HTTP/1.1 413") << item.what << ": " << reply;
        EXPECT_TRUE(closedByPeer(connection, 20)) << item.what;
        close(connection);
    }
}

// Clients that open connections and never finish a request: `addresses` × `perAddress`
// connections, each sending a byte every `interval` of a request line and headers that never
// end, of a body that never ends, or asking once and then holding the connection idle. A
// connection the server cuts is opened again (at most once a second), as an attacker would.
class Trickler {
public:
    Trickler(std::uint16_t port, int firstAddress, int addresses, int perAddress,
             std::chrono::milliseconds interval)
        : port_(port), interval_(interval) {
        for (int address = 0; address < addresses; ++address) {
            for (int i = 0; i < perAddress; ++i) {
                Slot slot;
                slot.source = loopbackAddress(firstAddress + address);
                slots_.push_back(std::move(slot));
            }
        }
        thread_ = std::thread([this] { run(); });
    }
    ~Trickler() {
        stop_ = true;
        thread_.join();
        for (Slot& slot : slots_) {
            if (slot.socket >= 0) {
                close(slot.socket);
            }
        }
    }
    // The most connections it held open at once, each for a second at least (the server
    // kept them: one it refuses, or has not yet taken from its backlog, does not count).
    int mostOpen() const { return mostOpen_; }

private:
    struct Slot {
        std::string source;
        int socket = -1;
        std::string request;
        std::size_t sent = 0;
        std::chrono::steady_clock::time_point next{};
        std::chrono::steady_clock::time_point opened{};
    };

    void run() {
        const std::string host = "Host: 127.0.0.1:" + std::to_string(port_) + "\r\n";
        const std::string kinds[] = {
            "GET / HTTP/1.1\r\n" + host + "X-Padding: " + std::string(20000, 'a'),
            "POST /api/pair HTTP/1.1\r\n" + host + "Content-Length: 1000\r\n\r\n" +
                std::string(1000, '1'),
            "GET / HTTP/1.1\r\n" + host + "\r\n",
        };
        std::size_t index = 0;
        while (!stop_) {
            const auto now = std::chrono::steady_clock::now();
            int open = 0;
            for (Slot& slot : slots_) {
                if (slot.socket < 0 && now >= slot.next) {
                    slot.opened = now;
                    slot.socket = connectFrom(slot.source, port_);
                    slot.request = kinds[index++ % 3];
                    // The headers of a body or of a whole request go at once; the rest by bytes.
                    const auto blank = slot.request.find("\r\n\r\n");
                    slot.sent = blank == std::string::npos ? 0 : blank + 4;
                    if (slot.socket >= 0 && slot.sent > 0 &&
                        !sendAll(slot.socket, slot.request.substr(0, slot.sent))) {
                        close(slot.socket);
                        slot.socket = -1;
                    }
                    slot.next = now + std::chrono::seconds(1);
                }
                if (slot.socket >= 0 && now >= slot.next && slot.sent < slot.request.size()) {
                    if (!sendAll(slot.socket, slot.request.substr(slot.sent++, 1))) {
                        close(slot.socket);
                        slot.socket = -1;
                        slot.next = now + std::chrono::seconds(1);
                        continue;
                    }
                    slot.next = now + interval_;
                }
                if (slot.socket >= 0 && closedByPeer(slot.socket, 0)) {
                    close(slot.socket);
                    slot.socket = -1;
                    slot.next = now + std::chrono::seconds(1);
                }
                open += slot.socket >= 0 && now - slot.opened >= std::chrono::seconds(1) ? 1 : 0;
            }
            mostOpen_ = std::max(mostOpen_.load(), open);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    std::uint16_t port_;
    std::chrono::milliseconds interval_;
    std::vector<Slot> slots_;
    std::atomic<bool> stop_{false};
    std::atomic<int> mostOpen_{0};
    std::thread thread_;
};

TEST_F(PhoneAccessTest, APairedPhoneLoadsThePageWhileStrangersHoldConnectionsOpen) {
    pair();
    ASSERT_EQ(paired(base_ + "/api/records").status, 200);
    struct Case {
        const char* what;
        int addresses;
        int perAddress;
        std::chrono::milliseconds interval;
    };
    const Case cases[] = {
        {"16 addresses, a connection each, a byte every 14 s", 16, 1, std::chrono::seconds(14)},
        {"200 addresses, a connection each, a byte a second", 200, 1, std::chrono::seconds(1)},
        {"240 addresses taking all the connections strangers may have", 240, 2,
         std::chrono::seconds(1)},
    };
    for (const Case& item : cases) {
        Trickler attack(port_, 2, item.addresses, item.perAddress, item.interval);
        // The attack is under way once it holds what it opened.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        const int wanted = std::min(item.addresses * item.perAddress, 200);
        while (attack.mostOpen() < wanted && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        EXPECT_GE(attack.mostOpen(), wanted) << item.what;
        for (int load = 0; load < 10; ++load) {
            EXPECT_EQ(paired("--max-time 10 " + base_ + "/").status, 200) << item.what;
            EXPECT_EQ(paired("--max-time 10 " + base_ + "/api/records").status, 200) << item.what;
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
    }
}

}  // namespace
}  // namespace trovix
