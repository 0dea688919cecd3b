/*
 * Runs the fleet uploader against a real Ceph object gateway over S3, then reads the bucket back
 * as the office would. The fixture gives a test its bucket, home folder and configuration; keep()
 * lays down an incident with clip, route and signed manifest, uploader() builds what sends them,
 * and office() and keysEnding() look from the store's side. Between passes the cases stop the
 * gateway, kill the process, delete files or spoil the credentials, then count parts and requests
 * to show what was not repeated. The ledger under the incidents folder carries progress from one
 * uploader to the next.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <thread>

#include "Platform/Network/S3Client.h"
#include "Platform/Security/FileDigest.h"
#include "RecordingLogWriter.h"
#include "S3Gateway.h"
#include "Services/Evidence/DeviceKey.h"
#include "Services/Evidence/EvidenceManifest.h"
#include "Services/FleetUpload/FleetConfig.h"
#include "Services/FleetUpload/FleetLedger.h"
#include "Services/FleetUpload/FleetUploader.h"
#include "Services/IncidentClip/IIncidentClips.h"
#include "Services/Incidents/IncidentStore.h"
#include "Services/Location/GpxTrack.h"
#include "Services/RecordsManager/Record.h"
#include "TemporaryDirectory.h"

namespace trovix {
namespace {

using ::testing::HasSubstr;
using testing::S3Gateway;

constexpr std::int64_t kMiB = 1024 * 1024;

// The same seed gives the same bytes, so each file of a test takes its own seed: a mix-up of two
// files then shows in their hashes.
void writeRandom(const std::filesystem::path& file, std::int64_t size, unsigned seed) {
    std::filesystem::create_directories(file.parent_path());
    std::mt19937_64 random(seed);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    // Only whole 8-byte words are filled, which keeps the copy inside the buffer. A remainder
    // stays zero: of 20 MiB + 12345 bytes, the last one.
    for (std::size_t at = 0; at + 8 <= bytes.size(); at += 8) {
        const std::uint64_t value = random();
        std::memcpy(bytes.data() + at, &value, 8);
    }
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file is complete before a caller reads it.
    std::ofstream(file, std::ios::binary) << bytes;
}

// The mode is set by path after the write, so it holds whatever the umask is and also when the
// file was there before.
void writeText(const std::filesystem::path& file, const std::string& text, mode_t mode = 0644) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
    ::chmod(file.c_str(), mode);
}

std::string sha256Of(const std::filesystem::path& file) {
    std::string error;
    const auto digest = digestOf(file, error);
    // A file that cannot be digested gives a text that is no hash, so a comparison with a real
    // hash fails and prints the reason.
    return digest ? digest->sha256 : "unreadable: " + error;
}

// A car's home with kept incidents, on the gateway's bucket of its own.
class FleetGatewayTest : public ::testing::Test {
protected:
    // The order matters: the bucket name must exist before useGateway() writes it into the
    // configuration, and sources_ must be set before the folders are made. A skip leaves bucket_
    // empty, which TearDown relies on.
    void SetUp() override {
        gateway_ = S3Gateway::shared();
        if (!gateway_->available()) {
            GTEST_SKIP() << "no Ceph object gateway: " << gateway_->unavailableReason();
        }
        bucket_ = S3Gateway::uniqueBucketName("fleet");
        ASSERT_TRUE(gateway_->createBucket(bucket_));
        // In order: incidents, saved, temporary. The incidents folder lies inside the saved one,
        // so creating it creates both.
        sources_ = {home_.path() / "Records" / IncidentStore::kFolderName, home_.path() / "Records",
                    home_.path() / "Temp"};
        std::filesystem::create_directories(sources_.incidentsFolder);
        std::filesystem::create_directories(sources_.temporaryFolder);
        useGateway(*gateway_, gateway_->secretKey());
    }

    // On a failure the uploaders' log lines are printed first, since they tell what the counters
    // alone do not.
    void TearDown() override {
        if (HasFailure()) {
            for (const auto& line : logger_->lines()) {
                std::fprintf(stderr, "log: %s\n", line.message.c_str());
            }
        }
        // GoogleTest calls TearDown after a skipped SetUp too; without a gateway or a bucket there
        // is nothing to ask.
        if (gateway_ && gateway_->available() && !bucket_.empty()) {
            // Whatever a test did, the bucket holds no upload begun and left: as the gateway
            // keeps it, and as S3's ListMultipartUploads says it.
            EXPECT_TRUE(gateway_->incompleteUploads(bucket_).empty()) << bucket_;
            const S3Reply listed = office(*gateway_).listMultipartUploads();
            EXPECT_TRUE(listed.ok()) << listed.describe();
            EXPECT_TRUE(S3Client::xmlValues(listed.body, "UploadId").empty()) << listed.body;
        }
    }

    // Writes both files anew, so a test can call it again to point the car at another gateway or
    // to change the secret under a running uploader.
    void useGateway(const S3Gateway& gateway, const std::string& secret) {
        writeText(home_.path() / "fleet.credentials",
                  "access-key = " + gateway.accessKey() + "\nsecret-key = " + secret + "\n", 0600);
        // The credentials are named relatively, so the two files travel as a pair: the second car
        // of the office test gets a copy of both in its own folder.
        writeText(home_.path() / "fleet.conf",
                  "endpoint = " + gateway.endpoint() + "\nbucket = " + bucket_ +
                      "\nregion = " + gateway.region() +
                      "\nvehicle = van-17\ncredentials = fleet.credentials\n"
                      "allow-plain-http = yes\n");
    }

    // Loads the configuration from disk at each call, so it must come after the useGateway() whose
    // settings are wanted. Tests with a local variable of the same name have to call it through
    // this.
    FleetUploader::Options options() {
        std::string error;
        auto config = FleetConfig::load(home_.path() / "fleet.conf", error);
        EXPECT_TRUE(config) << error;
        FleetUploader::Options options;
        options.config = *config;
        options.sources = sources_;
        // Pauses of fractions of a second let retries show up quickly: ten nudges 100 ms apart
        // span a second, five times the longest pause of 0.2 s.
        options.firstRetrySeconds = 0.05;
        options.longestRetrySeconds = 0.2;
        options.refusedCheckSeconds = 0.05;
        options.manifestGraceSeconds = 0;
        return options;
    }

    // All uploaders made here share logger_, so a test can count lines over the whole run and
    // TearDown can print them.
    std::unique_ptr<FleetUploader> uploader(FleetUploader::Options options) {
        std::string error;
        auto made = FleetUploader::create(std::move(options), logger_, error);
        EXPECT_TRUE(made) << error;
        return made;
    }

    // The office's view: the same store, the gateway's own keys.
    S3Client office(const S3Gateway& gateway) const {
        // The keys come from the gateway and not from fleet.credentials, so this view also works
        // while a test has a wrong secret written there.
        return S3Client({gateway.endpoint(), bucket_, gateway.region(), true},
                        {gateway.accessKey(), gateway.secretKey()});
    }

    // The id is derived from the moment, so two incidents of one test need different moments. The
    // incident's record goes into the store first, then the clip, its route and the manifest.
    Incident keep(double moment, Incident::Kind kind, std::int64_t clipSize, unsigned seed) {
        Incident incident;
        incident.id = Incident::idFor(Date{moment});
        incident.kind = kind;
        incident.moment = Date{moment};
        // Only an impact gets a peak here. The office test later finds the clip by the "impact 4.1
        // g" in its key, which a protect cannot match.
        if (kind == Incident::Kind::impact) {
            incident.peakG = 4.1;
        }
        // The office's list shows these rounded: the place to five decimals as 52.52001,13.40495,
        // and 13.9 m/s times 3.6 = 50.04 as 50 km/h.
        incident.place = Coordinate{52.520008, 13.404954};
        incident.speed = 13.9;
        incident.segments = {
            {Record::fileName(Date{moment - 10}, 60), IncidentSegment::State::kept}};
        EXPECT_TRUE(IncidentStore(sources_.incidentsFolder, nullptr).put(incident));
        const auto clip = IIncidentClips::clipFileOf(sources_.incidentsFolder, incident.id);
        writeRandom(clip, clipSize, seed);
        writeText(GpxTrack::fileFor(clip), "<gpx version=\"1.1\"><trk/></gpx>\n");
        std::string error;
        // Written last because it has to describe the clip already on disk. It is signed with
        // key_, whose fingerprint the office's verify is given.
        EXPECT_TRUE(EvidenceManifest(key_, home_.path() / "no-chain.jsonl", "0.1.0 (7)")
                        .write(clip, {},
                               {incident.moment, Incident::kindKey(kind), incident.place,
                                incident.speed, incident.peakG},
                               EvidenceManifest::fileFor(clip), error))
            << error;
        return incident;
    }

    std::filesystem::path clipOf(const Incident& incident) const {
        return IIncidentClips::clipFileOf(sources_.incidentsFolder, incident.id);
    }

    // The keys of the bucket's objects whose names end so.
    std::vector<std::string> keysEnding(const std::string& end) {
        // Asks the shared gateway for the stored keys, without the S3 client under test. The match
        // is on the very end, so ".mp4" does not count the manifests, which end in ".mp4.json".
        std::vector<std::string> found;
        for (const auto& object : gateway_->objects(bucket_)) {
            if (object.key.ends_with(end)) {
                found.push_back(object.key);
            }
        }
        return found;
    }

    std::unique_ptr<S3Gateway> gateway_;
    // Empty until SetUp has found the gateway available.
    std::string bucket_;
    testing::TemporaryDirectory home_;
    FleetPlan::Sources sources_;
    // Shared with the uploaders, so their lines can still be read after an uploader is gone.
    std::shared_ptr<testing::RecordingLogWriter> logger_ =
        std::make_shared<testing::RecordingLogWriter>();
    DeviceKey key_ = DeviceKey::generate();
};

TEST_F(FleetGatewayTest, IncidentsTracksManifestsAndSegmentsArriveByteIdenticalAndOnlyOnce) {
    // The only file here that goes up in parts: 8 MiB, 8 MiB and the remaining 4 MiB + 12345
    // bytes. The 300 KiB clip and the 2 MiB segment are sent whole and add nothing to partsSent.
    const auto big = keep(820605000, Incident::Kind::impact, 20 * kMiB + 12345, 1);
    const auto small = keep(820604000, Incident::Kind::protect, 300 * 1024, 2);
    const auto segment = sources_.savedFolder / Record::fileName(Date{820600000}, 60);
    writeRandom(segment, 2 * kMiB, 3);
    writeText(GpxTrack::fileFor(segment), "<gpx version=\"1.1\"/>\n");

    auto first = uploader(options());
    ASSERT_EQ(first->runPass(), FleetUploader::Pass::done);
    EXPECT_EQ(first->counters().partsSent, 3u);  // 8 + 8 + 4 MiB
    // Each incident's clip, route, manifest and event; the segment and its route.
    EXPECT_EQ(first->counters().objectsSent, 10u);

    auto client = office(*gateway_);
    std::vector<std::pair<std::filesystem::path, std::string>> expected;
    for (const Incident& incident : {big, small}) {
        EXPECT_TRUE(FleetLedger::incidentDelivered(sources_.incidentsFolder, incident.id));
        const auto events = keysEnding(".event.json");
        ASSERT_EQ(events.size(), 2u);
    }
    const auto events = keysEnding(".event.json");
    for (const auto& key : events) {
        const S3Reply reply = client.getObject(key);
        ASSERT_TRUE(reply.ok()) << reply.describe();
        const auto event = nlohmann::json::parse(reply.body);
        // The events come in the bucket's order, not in that of keep(), so each is matched by its
        // id. An id that is neither falls to the small incident and is caught by the next
        // assertion.
        const Incident& incident = event["id"] == big.id ? big : small;
        ASSERT_EQ(event["id"], incident.id);
        EXPECT_EQ(event["vehicle"], "van-17");
        EXPECT_EQ(event["reason"], Incident::kindKey(incident.kind));
        EXPECT_DOUBLE_EQ(event["lat"].get<double>(), 52.520008);
        ASSERT_EQ(event["files"].size(), 3u);
        EXPECT_TRUE(key.starts_with("van-17/"));
        const auto clip = clipOf(incident);
        // In the order of the event's "files" list: clip, route, manifest. The index below pairs
        // each key with its local file.
        const std::filesystem::path locals[] = {clip, GpxTrack::fileFor(clip),
                                                EvidenceManifest::fileFor(clip)};
        for (int index = 0; index < 3; ++index) {
            const auto fetched = home_.path() / ("fetched-" + std::to_string(index));
            const S3Reply got =
                client.getObjectToFile(event["files"][index].get<std::string>(), fetched);
            ASSERT_TRUE(got.ok()) << got.describe();
            EXPECT_EQ(sha256Of(fetched), sha256Of(locals[index])) << locals[index];
        }
    }
    const auto segments = keysEnding(".mov");
    ASSERT_EQ(segments.size(), 1u);
    ASSERT_TRUE(client.getObjectToFile(segments[0], home_.path() / "segment").ok());
    EXPECT_EQ(sha256Of(home_.path() / "segment"), sha256Of(segment));
    // The local copies stay until the driver deletes them.
    EXPECT_TRUE(std::filesystem::exists(clipOf(big)));
    EXPECT_TRUE(std::filesystem::exists(segment));

    // Again, after a restart: the ledger says all is in, nothing is asked.
    auto second = uploader(options());
    ASSERT_EQ(second->runPass(), FleetUploader::Pass::done);
    EXPECT_EQ(second->requestsMade(), 0u);

    // With the ledger lost, what is there with the same size and hash is not sent again.
    std::filesystem::remove_all(sources_.incidentsFolder / FleetLedger::kFolderName);
    auto third = uploader(options());
    ASSERT_EQ(third->runPass(), FleetUploader::Pass::done);
    // The ledger alone was removed, so this uploader has to learn from the bucket what has
    // arrived.
    EXPECT_EQ(third->counters().partsSent, 0u);
    // Three files for each of two incidents, plus the segment and its route: 3 * 2 + 2 = 8. With
    // the two events this makes up the ten of the first pass.
    EXPECT_EQ(third->counters().objectsAlreadyThere, 8u);
    EXPECT_EQ(third->counters().objectsSent, 2u);  // the event objects, made again
}

TEST_F(FleetGatewayTest, TheGatewayGoneInTheMiddleOfAnUploadLeavesOnlyTheMissingPartsToSend) {
    // A gateway of the test's own can be stopped without taking the shared one away. Both serve
    // the same buckets, so keysEnding() still sees through gateway_ what was sent through this
    // one.
    auto own = S3Gateway::own();
    ASSERT_TRUE(own->available()) << own->unavailableReason();
    useGateway(*own, own->secretKey());
    // Five parts, the last 100 bytes short of 8 MiB.
    const auto incident = keep(820605000, Incident::Kind::impact, 5 * 8 * kMiB - 100, 4);

    auto options = this->options();
    bool stopped = false;
    // Called after a part has gone in. The flag makes the stop happen once only, and both captured
    // variables are declared before the uploader, so they outlive it.
    options.partSent = [&](const std::string&, int part) {
        if (part == 2 && !stopped) {
            stopped = true;
            EXPECT_TRUE(own->stop());
        }
    };
    auto uploader = this->uploader(options);
    EXPECT_EQ(uploader->runPass(), FleetUploader::Pass::transient);
    // The counters add up over the passes of one uploader: 2 here, still 2 after the pass with the
    // gateway away, and 5 at the end. Had the last pass begun again from the first part, it would
    // be 7.
    EXPECT_EQ(uploader->counters().partsSent, 2u);
    EXPECT_FALSE(FleetLedger::incidentDelivered(sources_.incidentsFolder, incident.id));
    // While it is away: no route is missing, the store does not answer; tried again later.
    EXPECT_EQ(uploader->runPass(), FleetUploader::Pass::transient);
    EXPECT_EQ(uploader->counters().partsSent, 2u);

    ASSERT_TRUE(own->start());
    EXPECT_EQ(uploader->runPass(), FleetUploader::Pass::done);
    EXPECT_EQ(uploader->counters().partsSent, 5u);  // the three not in before
    EXPECT_TRUE(FleetLedger::incidentDelivered(sources_.incidentsFolder, incident.id));
    const auto clips = keysEnding(".mp4");
    ASSERT_EQ(clips.size(), 1u);
    ASSERT_TRUE(office(*own).getObjectToFile(clips[0], home_.path() / "fetched").ok());
    EXPECT_EQ(sha256Of(home_.path() / "fetched"), sha256Of(clipOf(incident)));
}

TEST_F(FleetGatewayTest, AnUploaderKilledInTheMiddleGoesOnWithoutSendingItsPartsAgain) {
    // Five parts, the last of 7 bytes.
    const auto incident = keep(820605000, Incident::Kind::impact, 4 * 8 * kMiB + 7, 5);
    // The uploader runs in a child process so that SIGKILL ends it with no destructor, flush or
    // clean stop, leaving only what it had already written to disk.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The recorder's process, killed as a power cut would end it, after its third part.
        auto options = this->options();
        options.partSent = [](const std::string&, int part) {
            if (part == 3) {
                ::raise(SIGKILL);
            }
        };
        std::string error;
        auto doomed = FleetUploader::create(options, nullptr, error);
        // Should the pass end without the kill, the child still leaves by _exit, so it runs
        // neither the rest of the test nor the fixture's teardown. The parent then sees a normal
        // exit and fails on WIFSIGNALED.
        if (doomed) {
            doomed->runPass();
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    // Read from disk by a new ledger object. The process died inside the callback of part 3 and
    // yet three parts must be recorded, so a part has to be in the ledger before partSent is
    // called.
    const auto state = FleetLedger(sources_.incidentsFolder).upload(clipOf(incident));
    ASSERT_TRUE(state);
    EXPECT_EQ(state->parts.size(), 3u);
    ASSERT_EQ(gateway_->incompleteUploads(bucket_).size(), 1u);
    EXPECT_EQ(gateway_->incompleteUploads(bucket_)[0].storedParts, 3);
    // The ledger and the bucket must name the same upload; with another id the parts already
    // stored could not be continued.
    EXPECT_EQ(S3Client::xmlValues(office(*gateway_).listMultipartUploads().body, "UploadId"),
              std::vector<std::string>{state->uploadId});

    auto restarted = uploader(options());
    ASSERT_EQ(restarted->runPass(), FleetUploader::Pass::done);
    // This is a new uploader whose counters start at zero, so only its own parts count: 5 - 3 = 2.
    EXPECT_EQ(restarted->counters().partsSent, 2u);  // of five
    const auto clips = keysEnding(".mp4");
    ASSERT_EQ(clips.size(), 1u);
    ASSERT_TRUE(office(*gateway_).getObjectToFile(clips[0], home_.path() / "fetched").ok());
    EXPECT_EQ(sha256Of(home_.path() / "fetched"), sha256Of(clipOf(incident)));
    // A completed upload leaves no entry in the ledger, so no later pass tries to resume it.
    EXPECT_FALSE(FleetLedger(sources_.incidentsFolder).upload(clipOf(incident)));
}

TEST_F(FleetGatewayTest, AnUploadWhoseFileTheDriverDeletedIsAbortedInTheBucket) {
    auto own = S3Gateway::own();
    ASSERT_TRUE(own->available()) << own->unavailableReason();
    useGateway(*own, own->secretKey());
    const auto incident = keep(820605000, Incident::Kind::protect, 3 * 8 * kMiB, 6);
    auto options = this->options();
    options.partSent = [&](const std::string&, int part) {
        if (part == 1) {
            EXPECT_TRUE(own->stop());
        }
    };
    auto uploader = this->uploader(options);
    EXPECT_EQ(uploader->runPass(), FleetUploader::Pass::transient);
    // Asked while the test's gateway is stopped: the upload begun with part 1 is still held in the
    // store.
    ASSERT_EQ(own->incompleteUploads(bucket_).size(), 1u);

    // The incident, its clip and the files beside it go while the gateway is away, so nothing can
    // be aborted yet. The ledger's own folder stays, and with it the record of the upload to
    // abort.
    IncidentStore(sources_.incidentsFolder, nullptr).remove(incident.id);
    std::filesystem::remove_all(sources_.incidentsFolder / IIncidentClips::kClipsFolderName);
    ASSERT_TRUE(own->start());
    EXPECT_EQ(uploader->runPass(), FleetUploader::Pass::done);
    EXPECT_EQ(uploader->counters().uploadsAborted, 1u);
    EXPECT_TRUE(own->incompleteUploads(bucket_).empty());
    EXPECT_TRUE(keysEnding(".mp4").empty());
}

TEST_F(FleetGatewayTest, WrongCredentialsGiveOneClearErrorAndNoStormAndLoseNothing) {
    useGateway(*gateway_, "not-the-secret-of-this-gateway");
    const auto incident = keep(820605000, Incident::Kind::impact, 3 * kMiB, 7);
    auto uploader = this->uploader(options());
    // Runs in the background from here on, unlike the runPass() of the other cases, so the test
    // has to poll for states.
    uploader->start();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The deadline turns a state that never comes into a failed assertion instead of a hang.
    while (uploader->status().state != FleetUploadStatus::State::refused &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(uploader->status().state, FleetUploadStatus::State::refused);
    // Nudged, and given time for dozens of retries at the test's short pauses: none comes.
    for (int nudge = 0; nudge < 10; ++nudge) {
        uploader->nudge();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Counted over the whole run: the first refused request is the only one, in spite of the ten
    // nudges.
    EXPECT_EQ(uploader->requestsMade(), 1u);
    EXPECT_THAT(uploader->status().problem, HasSubstr("403"));
    int errors = 0;
    for (const auto& line : logger_->lines()) {
        // The secret must not reach the log at any level, so this is checked on every line and not
        // just on the errors.
        EXPECT_THAT(line.message, ::testing::Not(HasSubstr("not-the-secret")));
        if (line.level == LogLevel::error) {
            ++errors;
            EXPECT_THAT(line.message, HasSubstr("refuses these credentials"));
        }
    }
    EXPECT_EQ(errors, 1);
    EXPECT_TRUE(std::filesystem::exists(clipOf(incident)));
    EXPECT_TRUE(IncidentStore(sources_.incidentsFolder, nullptr).find(incident.id));
    EXPECT_FALSE(FleetLedger::incidentDelivered(sources_.incidentsFolder, incident.id));
    EXPECT_TRUE(gateway_->objects(bucket_).empty());

    // Put right, the running uploader notices the files' change and everything goes.
    useGateway(*gateway_, gateway_->secretKey());
    // Delivery is read from the ledger on disk, so the wait needs nothing from the running
    // uploader's own state.
    const auto fixed = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!FleetLedger::incidentDelivered(sources_.incidentsFolder, incident.id) &&
           std::chrono::steady_clock::now() < fixed) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    uploader->stop();
    EXPECT_TRUE(FleetLedger::incidentDelivered(sources_.incidentsFolder, incident.id));
    EXPECT_EQ(keysEnding(".event.json").size(), 1u);
}

TEST_F(FleetGatewayTest, TheLoopsSegmentsGoOnlyWhileParkedAndOnlyWhereTheFleetKeepsAll) {
    const auto temporary = sources_.temporaryFolder / Record::fileName(Date{820600000}, 60);
    writeRandom(temporary, kMiB, 11);
    // A length of 0 in the name marks the segment as still open. It has the same size as the
    // finished one, so only the name can keep it out.
    const auto open = sources_.temporaryFolder / Record::fileName(Date{820600060}, 0);
    writeRandom(open, kMiB, 12);  // still being written: never
    // False has to come first: both rounds use one bucket, and a segment sent in the true round
    // would spoil the count of zero.
    for (const bool keepsAll : {false, true}) {
        auto options = this->options();
        options.config.temporariesWhileParked = keepsAll;
        auto uploader = this->uploader(options);
        ASSERT_EQ(uploader->runPass(), FleetUploader::Pass::done);
        EXPECT_TRUE(keysEnding(".mov").empty()) << "driving";
        // The pass before this call covers driving, as a new uploader does not count as parked
        // until told so.
        uploader->setParked(true);
        ASSERT_EQ(uploader->runPass(), FleetUploader::Pass::done);
        EXPECT_EQ(keysEnding(".mov").size(), keepsAll ? 1u : 0u) << keepsAll;
    }
    const auto sent = keysEnding(".mov");
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_TRUE(office(*gateway_).getObjectToFile(sent[0], home_.path() / "fetched").ok());
    EXPECT_EQ(sha256Of(home_.path() / "fetched"), sha256Of(temporary));
}

// The status is the program's exit code, or -1 when the command did not exit normally.
struct OfficeRun {
    int status = -1;
    std::string output;
};

// trovix-fleet with `arguments` (shell words), as the office runs it.
OfficeRun runOffice(const std::string& arguments, const std::filesystem::path& folder) {
    const auto output = folder / "office-output.txt";
    // The whole text goes through the shell, so a caller must quote an argument with spaces or
    // special characters. Standard error joins the output, so messages of failed runs can be
    // checked too.
    const std::string command =
        std::string(TROVIX_FLEET_PROGRAM) + " " + arguments + " > " + output.string() + " 2>&1";
    const int status = std::system(command.c_str());
    std::ifstream stream(output);
    std::ostringstream text;
    text << stream.rdbuf();
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text.str()};
}

TEST_F(FleetGatewayTest, TheOfficeListsFetchesAndVerifiesWhatTheCarsSent) {
    // The moment counts seconds from 2001-01-01 UTC: 820605000 is 9497 days and 64200 s, hence the
    // 2027-01-02T17:50:00 looked for in the list. The protect is 1000 s older and must come below
    // it.
    const auto impact = keep(820605000, Incident::Kind::impact, 9 * kMiB, 8);
    const auto pressed = keep(820604000, Incident::Kind::protect, 100 * 1024, 9);
    ASSERT_EQ(uploader(options())->runPass(), FleetUploader::Pass::done);
    // A second car of the fleet, in the same bucket.
    testing::TemporaryDirectory other;
    const std::string conf = (home_.path() / "fleet.conf").string();
    {
        std::string text;
        std::ifstream stream(conf);
        std::ostringstream read;
        read << stream.rdbuf();
        text = read.str();
        const auto at = text.find("van-17");
        // Replaces the six characters of the vehicle's name; endpoint, bucket and region stay, so
        // both cars send to one place.
        text.replace(at, 6, "taxi-3");
        writeText(other.path() / "fleet.conf", text);
        std::filesystem::copy_file(home_.path() / "fleet.credentials",
                                   other.path() / "fleet.credentials");
        FleetPlan::Sources sources{other.path() / "incidents", other.path() / "saved",
                                   other.path() / "temp"};
        // Has no place, so the list must say "no fix". Neither a route nor a manifest is written
        // for it, and its pass must still end as done.
        Incident incident;
        incident.id = Incident::idFor(Date{820606000});
        incident.kind = Incident::Kind::parkedImpact;
        incident.moment = Date{820606000};
        incident.peakG = 2.5;
        ASSERT_TRUE(IncidentStore(sources.incidentsFolder, nullptr).put(incident));
        writeRandom(IIncidentClips::clipFileOf(sources.incidentsFolder, incident.id), 1000, 10);
        std::string error;
        auto options = this->options();
        options.config = *FleetConfig::load(other.path() / "fleet.conf", error);
        options.sources = sources;
        ASSERT_EQ(uploader(options)->runPass(), FleetUploader::Pass::done);
    }

    const OfficeRun list = runOffice("--fleet " + conf + " list", home_.path());
    ASSERT_EQ(list.status, 0) << list.output;
    // The line break belongs to the search: it finds the vehicle's heading and not its name within
    // some other text.
    const auto taxi = list.output.find("taxi-3\n");
    const auto van = list.output.find("van-17\n");
    ASSERT_NE(taxi, std::string::npos) << list.output;
    ASSERT_NE(van, std::string::npos) << list.output;
    EXPECT_LT(taxi, van);  // by name
    // Newest first within a vehicle, with time, place, reason and peak.
    const auto impactRow = list.output.find(impact.id +
                                            "  2027-01-02T17:50:00.000Z  "
                                            "52.52001,13.40495  impact peak 4.1 g 50 km/h");
    const auto pressedRow = list.output.find(pressed.id);
    ASSERT_NE(impactRow, std::string::npos) << list.output;
    EXPECT_GT(impactRow, van);
    EXPECT_GT(pressedRow, impactRow);
    EXPECT_THAT(list.output, HasSubstr("no fix  parked-impact peak 2.5 g"));
    // The configuration is van-17's own, yet the plain list above shows both cars. Only the name
    // given as an argument narrows it.
    const OfficeRun vanOnly = runOffice("--fleet " + conf + " list van-17", home_.path());
    EXPECT_THAT(vanOnly.output, ::testing::Not(HasSubstr("taxi-3")));

    // A folder of its own, because runOffice() writes its output file into the home folder and the
    // files fetched are counted exactly.
    const auto fetched = home_.path() / "fetched";
    std::filesystem::create_directories(fetched);
    const OfficeRun fetch = runOffice(
        "--fleet " + conf + " fetch " + impact.id + " --to " + fetched.string(), home_.path());
    ASSERT_EQ(fetch.status, 0) << fetch.output;
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(fetched)) {
        ++files;
        const std::string name = entry.path().filename().string();
        const auto clip = clipOf(impact);
        // The clip is told from its manifest by the very end of the name; what is neither is taken
        // for the route, so a stray file fails on its hash.
        const auto local = name.ends_with(".mp4")        ? clip
                           : name.ends_with(".mp4.json") ? EvidenceManifest::fileFor(clip)
                                                         : GpxTrack::fileFor(clip);
        EXPECT_EQ(sha256Of(entry.path()), sha256Of(local)) << name;
    }
    EXPECT_EQ(files, 3);

    const OfficeRun verify = runOffice(
        "--fleet " + conf + " verify " + impact.id + " --device '" + key_.fingerprint() + "'",
        home_.path());
    EXPECT_EQ(verify.status, 0) << verify.output;
    EXPECT_THAT(verify.output, HasSubstr("intact: the incident " + impact.id + " from van-17"));

    // A clip changed in the bucket no longer matches its signed manifest.
    const auto clipKey = keysEnding(" impact 4.1 g.mp4");
    ASSERT_EQ(clipKey.size(), 1u);
    // Only the clip's object is replaced. The manifest in the bucket stays as signed, and its hash
    // no longer fits.
    ASSERT_TRUE(office(*gateway_).putObject(clipKey[0], "another clip", {}).ok());
    const OfficeRun tampered = runOffice("--fleet " + conf + " verify " + impact.id, home_.path());
    EXPECT_EQ(tampered.status, 1) << tampered.output;
    EXPECT_THAT(tampered.output, HasSubstr("not intact"));

    // An unknown id ends with the same status 1 as a changed clip, so the text has to tell the two
    // apart.
    const OfficeRun missing = runOffice("--fleet " + conf + " verify 1.5", home_.path());
    EXPECT_EQ(missing.status, 1);
    EXPECT_THAT(missing.output, HasSubstr("no incident 1.5"));
}

}  // namespace
}  // namespace trovix
