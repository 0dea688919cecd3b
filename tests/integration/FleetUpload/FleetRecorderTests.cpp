/*
 * Runs the recorder with fleet upload pointed at an S3 gateway and compares what reaches the
 * bucket with what the car keeps and says. Each test has its own bucket and home directory; the
 * set-up writes the settings and fleet.conf, and the test must call keys() before it starts the
 * recorder, since the mode of the credentials file decides whether uploading begins. The delivery
 * test protects a moment by signal, follows it through the ledger, the output and the phone page,
 * then stops the recorder and reads the bucket back. Without a gateway the tests are skipped.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <thread>

#include "Curl.h"
#include "Platform/Network/S3Client.h"
#include "Platform/Security/FileDigest.h"
#include "RecorderHarness.h"
#include "S3Gateway.h"
#include "Services/FleetUpload/FleetLedger.h"
#include "TemporaryDirectory.h"

namespace trovix {
namespace {

using ::testing::HasSubstr;
using testing::RecorderProcess;
using testing::S3Gateway;

// The mode is set by chmod after the stream has closed, so the umask has no say in it and the file
// has exactly the mode a test asks for.
void writeText(const std::filesystem::path& file, const std::string& text, mode_t mode) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
    ::chmod(file.c_str(), mode);
}

std::string sha256Of(const std::filesystem::path& file) {
    std::string error;
    const auto digest = digestOf(file, error);
    // An unreadable file gives its error as text instead of a digest, so a failed comparison shows
    // the reason.
    return digest ? digest->sha256 : "unreadable: " + error;
}

// The incidents folder below a recorder's home: where the fleet's ledger is.
std::optional<std::filesystem::path> incidentsFolder(const std::filesystem::path& home) {
    // The recorder changes these folders during the walk. With the error code a folder that
    // vanishes does not throw but ends the walk, and the caller gets nothing and asks again at its
    // next poll.
    std::error_code error;
    for (auto entry = std::filesystem::recursive_directory_iterator(home, error);
         entry != std::filesystem::recursive_directory_iterator(); entry.increment(error)) {
        if (entry->path().filename() == FleetLedger::kFolderName) {
            return entry->path().parent_path();
        }
    }
    return std::nullopt;
}

class FleetRecorderTest : public ::testing::Test {
protected:
    void SetUp() override {
        gateway_ = S3Gateway::shared();
        if (!gateway_->available()) {
            GTEST_SKIP() << "no Ceph object gateway: " << gateway_->unavailableReason();
        }
        bucket_ = S3Gateway::uniqueBucketName("car");
        ASSERT_TRUE(gateway_->createBucket(bucket_));
        testing::storeSettings(home_.path(), 20);
        writeText(home_.path() / "office" / "fleet.conf",
                  "endpoint = " + gateway_->endpoint() + "\nbucket = " + bucket_ +
                      "\nregion = " + gateway_->region() +
                      "\nvehicle = van-17\ncredentials = fleet.credentials\n"
                      "allow-plain-http = yes\n",
                  0644);
    }
    // The mode is what the tests vary: 0600 lets uploading start, 0644 turns it off. The file lies
    // beside fleet.conf, which names it without a folder.
    void keys(mode_t mode) {
        writeText(home_.path() / "office" / "fleet.credentials",
                  "access-key = " + gateway_->accessKey() +
                      "\nsecret-key = " + gateway_->secretKey() + "\n",
                  mode);
    }
    // A protect keeps its own two segments only (no seconds around it), so that the incident
    // is whole, and sent, after one boundary.
    std::vector<std::string> arguments() const {
        return {"--camera",
                "test",
                "--audio",
                "none",
                "--gps",
                "none",
                "--renderer",
                "software",
                "--segment-seconds",
                "2",
                "--kept-seconds",
                "0",
                "--fleet",
                (home_.path() / "office" / "fleet.conf").string()};
    }

    std::unique_ptr<S3Gateway> gateway_;
    std::string bucket_;
    testing::TemporaryDirectory home_;
};

TEST_F(FleetRecorderTest, AProtectedMomentLeavesTheCarByItselfAndSaysSo) {
    keys(0600);
    auto withPage = arguments();
    // Port 0 lets the system choose a free port, so the real one has to be read from the output
    // below.
    for (const char* more : {"--web", "127.0.0.1:0", "--web-name", "trovix.test"}) {
        withPage.push_back(more);
    }
    RecorderProcess recorder(TROVIX_RECORD, home_.path(), withPage);
    ASSERT_TRUE(recorder.waitForOutput("fleet upload: endpoint " + gateway_->endpoint(), 30))
        << recorder.output();
    ASSERT_TRUE(recorder.waitForOutput("pairing a phone: ", 20)) << recorder.output();
    std::smatch match;
    // Kept in a variable because the match points into this string and is read after the search.
    const std::string started = recorder.output();
    ASSERT_TRUE(std::regex_search(started, match,
                                  std::regex(R"(phone page: http://127\.0\.0\.1:([0-9]+)/)")));
    const std::string page = "http://127.0.0.1:" + match[1].str();
    const std::string jar = (home_.path() / "cookies").string();
    const testing::PairingOpening opening = testing::openPairing(TROVIX_RECORD, home_.path());
    ASSERT_FALSE(opening.code.empty());
    ASSERT_EQ(
        testing::curl("-c " + jar + " -d code=" + opening.code + " " + page + "/api/pair").status,
        200);
    ASSERT_TRUE(recorder.waitForFramesWritten(60, 60)) << recorder.output();
    recorder.signal(SIGUSR1);
    // The incident goes once its segments are kept and its clip made.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    std::optional<std::filesystem::path> folder;
    bool delivered = false;
    while (!delivered && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        folder = incidentsFolder(home_.path());
        std::error_code error;
        if (folder) {
            for (const auto& entry : std::filesystem::directory_iterator(
                     *folder / FleetLedger::kFolderName / "sent", error)) {
                // Only names starting with incident- count, and once one has been seen the result
                // stays true for the rest of the walk.
                delivered = delivered || entry.path().filename().string().starts_with("incident-");
            }
        }
    }
    ASSERT_TRUE(delivered) << recorder.output();
    // The ledger entry tells of the incident alone. Its saved segments follow it, so the bucket is
    // listed only after this message.
    ASSERT_TRUE(recorder.waitForOutput("Everything is in the office", 30)) << recorder.output();
    // The phone page says it too, once its list is made again (each segment makes it).
    nlohmann::json listed;
    const auto told = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The list may still be empty or old. Its size is tested first, so the entry is read only when
    // there is exactly one.
    do {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        listed = nlohmann::json::parse(
            testing::curl("-b " + jar + " " + page + "/api/incidents").body)["incidents"];
    } while ((listed.size() != 1 || listed[0]["office"] != "In the office") &&
             std::chrono::steady_clock::now() < told);
    ASSERT_EQ(listed.size(), 1u) << listed.dump();
    EXPECT_EQ(listed[0]["office"], "In the office") << listed.dump();
    // Stopped before the bucket is read, so nothing is added to it between the checks.
    ASSERT_EQ(recorder.signalAndWait(SIGINT), 0) << recorder.output();

    S3Client office({gateway_->endpoint(), bucket_, gateway_->region(), true},
                    {gateway_->accessKey(), gateway_->secretKey()});
    std::vector<std::string> keys;
    S3Reply reply;
    ASSERT_TRUE(office.listAllKeys("van-17/", keys, reply)) << reply.describe();
    std::string eventKey;
    // The recorder chose the incident's id, so the event is found by its ending; the id inside it
    // then gives the name of the car's clip.
    for (const auto& key : keys) {
        if (key.ends_with(".event.json")) {
            eventKey = key;
        }
    }
    ASSERT_FALSE(eventKey.empty()) << ::testing::PrintToString(keys);
    const S3Reply got = office.getObject(eventKey);
    ASSERT_TRUE(got.ok()) << got.describe();
    const auto event = nlohmann::json::parse(got.body);
    EXPECT_EQ(event["reason"], "protect");
    EXPECT_EQ(event["vehicle"], "van-17");
    const std::string id = event["id"];
    const auto clip = *folder / "clips" / (id + ".mp4");
    // The first file the event lists is the key of the clip, which has to match the car's copy
    // byte for byte.
    ASSERT_TRUE(office.getObjectToFile(event["files"][0], home_.path() / "fetched.mp4").ok());
    EXPECT_EQ(sha256Of(home_.path() / "fetched.mp4"), sha256Of(clip));
    EXPECT_TRUE(std::filesystem::exists(clip)) << "the car keeps its copy";
    // The saved segments the incident kept went after it.
    EXPECT_GE(std::count_if(keys.begin(), keys.end(),
                            [](const std::string& key) { return key.ends_with(".mov"); }),
              1);
    const std::string log = testing::logOf(home_.path());
    EXPECT_THAT(log, HasSubstr("Fleet upload to endpoint"));
    EXPECT_THAT(log, ::testing::Not(HasSubstr(gateway_->secretKey())));
    EXPECT_THAT(recorder.output(), ::testing::Not(HasSubstr(gateway_->secretKey())));
    // Uploads made in parts must be completed or given up, with none left open in the bucket.
    EXPECT_TRUE(gateway_->incompleteUploads(bucket_).empty());
}

TEST_F(FleetRecorderTest, CredentialsOthersMayReadAreRefusedAndRecordingGoesOn) {
    keys(0644);
    RecorderProcess recorder(TROVIX_RECORD, home_.path(), arguments());
    ASSERT_TRUE(recorder.waitForOutput("fleet upload off: ", 30)) << recorder.output();
    EXPECT_THAT(recorder.output(), HasSubstr("may be read by others (mode 0644)"));
    // Frames still have to be written with uploading off, and the recorder must end normally.
    ASSERT_TRUE(recorder.waitForFramesWritten(30, 60)) << recorder.output();
    ASSERT_EQ(recorder.signalAndWait(SIGINT), 0) << recorder.output();
    EXPECT_THAT(testing::logOf(home_.path()), HasSubstr("Fleet upload off: the credentials file"));
    // Looked at after the recorder has exited, so no late upload can slip past the check.
    EXPECT_TRUE(gateway_->objects(bucket_).empty());
}

}  // namespace
}  // namespace trovix
