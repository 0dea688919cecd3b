/*
 * Tests the upload of footage to an S3 store from its settings to the texts shown about it,
 * without a store that answers. Settings and credentials are parsed first; FleetPlan then turns
 * the car's folders and the ledger into an ordered list of work, and FleetUploader runs through
 * it. The ledger is the state they share: its marks take finished work out of the next plan and
 * decide what an incident's text says. The one upload pass goes to a local port that refuses
 * connections, so it shows failure, retry and logging. The signing-style encoding and the retry
 * rules are checked on plain values.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <nlohmann/json.hpp>

#include "Platform/Network/S3Client.h"
#include "RecordingLogWriter.h"
#include "Services/Evidence/EvidenceManifest.h"
#include "Services/FleetUpload/FleetConfig.h"
#include "Services/FleetUpload/FleetLedger.h"
#include "Services/FleetUpload/FleetPlan.h"
#include "Services/FleetUpload/FleetText.h"
#include "Services/FleetUpload/FleetUploader.h"
#include "Services/IncidentClip/IIncidentClips.h"
#include "Services/Incidents/IncidentStore.h"
#include "Services/Location/GpxTrack.h"
#include "Services/RecordsManager/Record.h"
#include "TemporaryDirectory.h"

namespace trovix {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

void write(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// Object names carry the local date: the tests' is UTC whatever the machine's.
class InUtc {
public:
    InUtc() {
        const char* zone = std::getenv("TZ");
        // The value is copied into saved_ because setenv may make the pointer from getenv invalid.
        // An unset zone leaves saved_ empty, which is not the same as a zone set to an empty text.
        if (zone != nullptr) {
            saved_ = zone;
        }
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }
    ~InUtc() {
        // A zone that was not set is removed again and not left as an empty one; tzset then makes
        // the C library read the change.
        if (saved_) {
            ::setenv("TZ", saved_->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

private:
    std::optional<std::string> saved_;
};

// Holds what parsing has to tidy up: a comment line, a slash after the port that is dropped, a
// credentials name relative to the settings file, and a rate in which 2M means 2 * 1024 * 1024
// bytes.
constexpr const char* kGoodConfig =
    "# the depot's gateway\n"
    "endpoint = https://objects.example.com:8443/\n"
    "bucket = company-footage\n"
    "region = eu-west-1\n"
    "vehicle = van-17\n"
    "credentials = fleet.credentials\n"
    "max-upload-rate = 2M\n"
    "temporaries-while-parked = yes\n";

TEST(FleetConfigTest, ReadsEveryKeyAndResolvesTheCredentialsBesideTheFile) {
    std::string error;
    const auto config = FleetConfig::parse(kGoodConfig, "/etc/trovix/fleet.conf", error);
    ASSERT_TRUE(config) << error;
    EXPECT_EQ(config->endpoint, "https://objects.example.com:8443");
    EXPECT_EQ(config->bucket, "company-footage");
    EXPECT_EQ(config->region, "eu-west-1");
    EXPECT_EQ(config->vehicle, "van-17");
    EXPECT_EQ(config->credentialsFile, "/etc/trovix/fleet.credentials");
    EXPECT_EQ(config->maxBytesPerSecond, 2 * 1024 * 1024);
    EXPECT_TRUE(config->temporariesWhileParked);
    // The settings do not mention this key, so this is its default: plain http has to be asked
    // for.
    EXPECT_FALSE(config->allowPlainHttp);
}

TEST(FleetConfigTest, RefusesWhatWouldBeUnsafeOrWrongWithTheLineSaid) {
    const std::string base =
        "endpoint = https://objects.example.com\nbucket = footage\nvehicle = van\n"
        "credentials = /k\n";
    const struct {
        std::string text;
        std::string said;
    } cases[] = {
        {"bucket = footage\nvehicle = van\ncredentials = /k\n", "\"endpoint\" is missing"},
        {"endpoint = http://10.0.0.5:7480\nbucket = footage\nvehicle = van\ncredentials = /k\n",
         "plain http"},
        {"endpoint = ftp://x\nbucket = footage\nvehicle = van\ncredentials = /k\n", "https://"},
        {"endpoint = https://x/path?q\nbucket = footage\nvehicle = van\ncredentials = /k\n",
         "without a path"},
        {base + "bucket = again\n", "line 5 sets \"bucket\" again"},
        {"endpoint = https://x\nbucket = Footage\nvehicle = van\ncredentials = /k\n", "bucket"},
        {"endpoint = https://x\nbucket = footage\nvehicle = ../other\ncredentials = /k\n",
         "vehicle"},
        {"endpoint = https://x\nbucket = footage\nvehicle = a/b\ncredentials = /k\n", "vehicle"},
        {base + "max-upload-rate = fast\n", "line 5: max-upload-rate"},
        {base + "allow-plain-http = maybe\n", "yes or no"},
        {base + "colour = red\n", "unknown key \"colour\""},
        {base + "just words\n", "line 5 is not"},
    };
    for (const auto& example : cases) {
        std::string error;
        EXPECT_FALSE(FleetConfig::parse(example.text, "/c/fleet.conf", error)) << example.text;
        EXPECT_THAT(error, HasSubstr(example.said)) << example.text;
        // The message names the settings file as well, whichever rule was broken.
        EXPECT_THAT(error, HasSubstr("/c/fleet.conf"));
    }
    std::string error;
    // The same kind of endpoint that is refused above is accepted once allow-plain-http says yes.
    const auto plain = FleetConfig::parse(
        "endpoint = http://127.0.0.1:7480\nbucket = footage\nvehicle = van\ncredentials = /k\n"
        "allow-plain-http = yes\n",
        "/c/fleet.conf", error);
    ASSERT_TRUE(plain) << error;
    EXPECT_TRUE(plain->allowPlainHttp);
}

TEST(FleetCredentialsTest, OnlyAFileOfTheUsersOwnThatNobodyElseReads) {
    testing::TemporaryDirectory home;
    const auto file = home.path() / "fleet.credentials";
    write(file,
          "access-key = AKIDEXAMPLE\nsecret-key = wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY\n");
    // What counts is whether group or others have any right: 0400 passes although the owner cannot
    // write, and 0604 fails for the single read bit of others.
    const struct {
        mode_t mode;
        bool accepted;
    } cases[] = {{0600, true}, {0400, true}, {0644, false}, {0640, false}, {0604, false}};
    for (const auto& example : cases) {
        ASSERT_EQ(::chmod(file.c_str(), example.mode), 0);
        std::string error;
        const auto credentials = FleetCredentials::load(file, error);
        EXPECT_EQ(credentials.has_value(), example.accepted) << std::oct << example.mode;
        if (credentials) {
            EXPECT_EQ(credentials->accessKey, "AKIDEXAMPLE");
            EXPECT_EQ(credentials->secretKey, "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY");
        } else {
            EXPECT_THAT(error, HasSubstr("chmod 600"));
            // A refusal explains the rights and how to mend them, but may not quote the file it
            // refused.
            EXPECT_THAT(error, Not(HasSubstr("wJalrXUtnFEMI")));
        }
    }
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", 0644u);
    ::chmod(file.c_str(), 0644);
    std::string error;
    FleetCredentials::load(file, error);
    // The mode is said in octal with four digits, in the form chmod takes.
    EXPECT_THAT(error, HasSubstr(std::string("mode ") + mode));

    // Through a link the check would judge another file than the one read.
    const auto link = home.path() / "link";
    ::chmod(file.c_str(), 0600);
    std::filesystem::create_symlink(file, link);
    EXPECT_FALSE(FleetCredentials::load(link, error));

    const auto half = home.path() / "half";
    // The second key is misspelt on purpose. A parser that quotes the line it does not know would
    // put a secret into the message, so the text may say only that both keys are needed.
    write(half, "access-key = AKIDEXAMPLE\nsecret-kee = wJalrXUtnFEMIK7MDENG\n");
    ::chmod(half.c_str(), 0600);
    EXPECT_FALSE(FleetCredentials::load(half, error));
    EXPECT_THAT(error, HasSubstr("needs both"));
    EXPECT_THAT(error, Not(HasSubstr("wJalrXUtnFEMI")));
}

TEST(FleetLedgerTest, AnUploadsStateComesBackAsWrittenAndGarbageIsNone) {
    testing::TemporaryDirectory home;
    std::filesystem::create_directory(home.path() / "incidents");
    FleetLedger ledger(home.path() / "incidents");
    FleetLedger::Upload upload;
    upload.file = home.path() / "clip.mp4";
    upload.key = "van/2027/01/02/Trovix 2027-01-02 18-00-47 protected.mp4";
    upload.uploadId = "2~x7Z-abc";
    upload.size = 30 * 1024 * 1024;
    // Nanoseconds of this size are beyond 2^53, where a double no longer holds every integer, so
    // the value comes back equal only if it is written and read as an integer.
    upload.modified = 1767225600123456789;
    upload.sha256 = std::string(64, 'a');
    upload.partSize = 8 * 1024 * 1024;
    // 30 MiB in parts of 8 MiB makes four parts, the last one shorter. Parts 1 and 3 are done
    // while 2 and 4 are not, so the list must allow gaps and keep the numbers, not rely on
    // positions.
    upload.parts = {{1, "\"e1\""}, {3, "\"e3\""}};
    ASSERT_TRUE(ledger.saveUpload(upload));
    EXPECT_EQ(ledger.upload(upload.file), upload);
    ASSERT_EQ(ledger.uploads().size(), 1u);
    // Nothing half-written is left beside it.
    for (const auto& entry :
         std::filesystem::directory_iterator(ledger.uploadFileFor(upload.file).parent_path())) {
        // A name starting with a dot would be a file on its way to being complete, which must be
        // gone when saveUpload() returns.
        EXPECT_FALSE(entry.path().filename().string().starts_with("."));
    }
    // From an empty text to a record with every key but an empty uploadId: decode() gives nothing
    // for any of them and does not throw.
    for (const std::string text :
         {"", "{", "[]", "{\"file\":\"x\"}",
          "{\"file\":\"x\",\"key\":\"k\",\"uploadId\":\"\",\"size\":1,"
          "\"modified\":1,\"sha256\":\"s\",\"partSize\":1,\"parts\":[]}"}) {
        EXPECT_FALSE(FleetLedger::Upload::decode(text)) << text;
    }
    ledger.removeUpload(upload.file);
    EXPECT_FALSE(ledger.upload(upload.file));

    // The static check reads the same folder the ledger writes to, so other code can ask about an
    // incident without holding a ledger.
    EXPECT_FALSE(FleetLedger::incidentDelivered(home.path() / "incidents", "5.5"));
    ASSERT_TRUE(ledger.markSent(FleetLedger::incidentMark("5.5"), "{}"));
    EXPECT_TRUE(FleetLedger::incidentDelivered(home.path() / "incidents", "5.5"));
}

// A car's folders: incidents with their clips, saved segments, the loop.
class FleetPlanTest : public ::testing::Test {
protected:
    FleetPlanTest() {
        // The incidents folder lies inside the folder of saved segments, so a plan that searched
        // the latter too deeply would take clips for segments.
        sources_ = {home_.path() / "Records" / IncidentStore::kFolderName, home_.path() / "Records",
                    home_.path() / "Temp"};
        std::filesystem::create_directories(sources_.incidentsFolder);
        std::filesystem::create_directories(sources_.temporaryFolder);
    }

    // Stores an incident as the car would, with files only where asked. A manifest comes only with
    // a clip, and the segment is entered by name alone: its file is not written, since the plan
    // goes by the state given here. Just an impact has a peak.
    Incident keep(double moment, Incident::Kind kind, IncidentSegment::State state, bool withClip,
                  bool withManifest) {
        Incident incident;
        incident.id = Incident::idFor(Date{moment});
        incident.kind = kind;
        incident.moment = Date{moment};
        // 4.1 comes back in the object names below as "impact 4.1 g".
        incident.peakG = kind == Incident::Kind::impact ? std::optional<double>(4.1) : std::nullopt;
        incident.place = Coordinate{52.5, 13.4};
        incident.speed = 13.9;
        incident.segments = {{Record::fileName(Date{moment - 10}, 60), state}};
        IncidentStore(sources_.incidentsFolder, nullptr).put(incident);
        if (withClip) {
            const auto clip = IIncidentClips::clipFileOf(sources_.incidentsFolder, incident.id);
            write(clip, std::string(1000, 'c'));
            write(GpxTrack::fileFor(clip), "<gpx/>");
            if (withManifest) {
                write(EvidenceManifest::fileFor(clip), "{}");
            }
        }
        return incident;
    }
    // A duration of 0 stands for a segment still being recorded; it gets no track, and the plan
    // has to leave it out.
    void segment(const std::filesystem::path& folder, double start, double duration) {
        const auto file = folder / Record::fileName(Date{start}, duration);
        write(file, std::string(500, 's'));
        if (duration > 0) {
            write(GpxTrack::fileFor(file), "<gpx/>");
        }
    }

    // Declared first, so the zone is set before the other members are built and put back after
    // they are gone.
    InUtc utc_;
    testing::TemporaryDirectory home_;
    FleetPlan::Sources sources_;
};

TEST_F(FleetPlanTest, IncidentsNewestFirstThenSavedThenTheLoopOnlyWhenAsked) {
    // 852206400: 2028-01-03 12:00:00 UTC.
    keep(852206400, Incident::Kind::protect, IncidentSegment::State::kept, true, true);
    const auto newest =
        keep(852206400 + 3600, Incident::Kind::impact, IncidentSegment::State::kept, true, true);
    // The newest of all, with clip and manifest, but its segment is still awaited, so it may not
    // be planned; otherwise it would come first below.
    keep(852206400 + 7200, Incident::Kind::protect, IncidentSegment::State::awaited, true, true);
    const auto unsigned_ =
        keep(852206400 - 60, Incident::Kind::protect, IncidentSegment::State::kept, true, false);
    keep(852206400 - 120, Incident::Kind::protect, IncidentSegment::State::kept, false, false);
    segment(sources_.savedFolder, 852200000, 60);
    segment(sources_.savedFolder, 852210000, 60);
    segment(sources_.temporaryFolder, 852220000, 60);
    segment(sources_.temporaryFolder, 852220060, 0);  // still recorded

    // Empty at first, so nothing counts as sent. The same ledger serves all the plans of this
    // test, and the marks set near the end affect only the last one.
    FleetLedger ledger(sources_.incidentsFolder);
    // The flag says whether the loop is wanted as well, and the last number is how many seconds a
    // clip may wait for its manifest. The files were written just now, so with 3600 the clip
    // without a manifest is held back.
    const auto plan = FleetPlan::make(sources_, "van-17", ledger, false, 3600);
    // Two incidents are ready and two segments are saved. Left out are the awaited incident, the
    // one without a manifest, the one without a clip, and the loop.
    ASSERT_EQ(plan.work.size(), 4u);
    EXPECT_EQ(plan.work[0].incidentId, newest.id);
    EXPECT_EQ(plan.work[1].incidentId, Incident::idFor(Date{852206400}));
    EXPECT_EQ(plan.work[2].kind, FleetWork::Kind::savedSegment);
    EXPECT_EQ(plan.work[2].files[0].file.filename(), Record::fileName(Date{852210000}, 60));
    EXPECT_EQ(plan.work[3].files[0].file.filename(), Record::fileName(Date{852200000}, 60));
    // Waiting: every incident not yet in, ready or not.
    EXPECT_EQ(plan.incidentsWaiting, 5);

    const auto& first = plan.work[0];
    ASSERT_EQ(first.files.size(), 3u);
    // The name uses the incident's own moment, one hour after noon, and the folders before it are
    // the vehicle and the local day. The files of one incident share this stem and so lie side by
    // side in the store.
    EXPECT_EQ(first.files[0].key, "van-17/2028/01/03/Trovix 2028-01-03 13-00-00 impact 4.1 g.mp4");
    EXPECT_EQ(first.files[1].key, "van-17/2028/01/03/Trovix 2028-01-03 13-00-00 impact 4.1 g.gpx");
    EXPECT_EQ(first.files[2].key,
              "van-17/2028/01/03/Trovix 2028-01-03 13-00-00 impact 4.1 g.mp4.json");
    EXPECT_EQ(first.eventKey,
              "van-17/2028/01/03/Trovix 2028-01-03 13-00-00 impact 4.1 g.event.json");
    EXPECT_EQ(first.files[0].size, 1000);
    const auto event = nlohmann::json::parse(first.eventBody);
    EXPECT_EQ(event["id"], newest.id);
    EXPECT_EQ(event["vehicle"], "van-17");
    EXPECT_EQ(event["reason"], "impact");
    EXPECT_EQ(event["time"], "2028-01-03T13:00:00.000Z");
    EXPECT_DOUBLE_EQ(event["lat"].get<double>(), 52.5);
    EXPECT_DOUBLE_EQ(event["lon"].get<double>(), 13.4);
    EXPECT_DOUBLE_EQ(event["speed"].get<double>(), 13.9);
    EXPECT_DOUBLE_EQ(event["peakG"].get<double>(), 4.1);
    // Counts the clip, its track and its manifest; the event does not list itself.
    EXPECT_EQ(event["files"].size(), 3u);
    EXPECT_TRUE(nlohmann::json::parse(plan.work[1].eventBody)["peakG"].is_null());

    // Without a manifest the clip waits for one a while, then goes without it.
    const auto late = FleetPlan::make(sources_, "van-17", ledger, false, 0);
    // With a wait of 0 the clip goes at once, with its track as the second file. It is a minute
    // older than the incident at noon, so it comes third, still before the saved segments.
    ASSERT_EQ(late.work.size(), 5u);
    EXPECT_EQ(late.work[2].incidentId, unsigned_.id);
    EXPECT_EQ(late.work[2].files.size(), 2u);

    // Parked, with the fleet keeping all: the loop's finished segments after the rest.
    const auto parked = FleetPlan::make(sources_, "van-17", ledger, true, 3600);
    // Four items as in the first plan and one from the loop, because its second segment has no
    // duration yet.
    ASSERT_EQ(parked.work.size(), 5u);
    EXPECT_EQ(parked.work[4].kind, FleetWork::Kind::temporarySegment);
    EXPECT_EQ(parked.work[4].files.size(), 2u);

    // What is marked sent is not planned again.
    ledger.markSent(FleetLedger::incidentMark(newest.id), "{}");
    // Incidents are marked by their id, other work by the mark its plan entry carries. The newest
    // incident and the newer saved segment drop out, which leaves one of each, and the waiting
    // count falls from 5 to 4.
    ledger.markSent(plan.work[2].mark, "{}");
    const auto after = FleetPlan::make(sources_, "van-17", ledger, false, 3600);
    ASSERT_EQ(after.work.size(), 2u);
    EXPECT_EQ(after.work[0].incidentId, Incident::idFor(Date{852206400}));
    EXPECT_EQ(after.incidentsWaiting, 4);
}

// The status alone does not decide. A 400 is worth another try for RequestTimeout but not for
// EntityTooSmall, and a 200 can carry an error in its body. Wrong keys or a missing bucket stay
// wrong until someone changes the settings.
TEST(FleetUploaderRulesTest, OnlyTheStoresTroubleAndNoAnswerAreTriedAgainSoon) {
    const struct {
        long status;
        std::string body;
        bool transient;
    } cases[] = {
        {0, "", true},
        {500, "", true},
        {503, "<Error><Code>ServiceUnavailable</Code></Error>", true},
        {429, "", true},
        {400, "<Error><Code>RequestTimeout</Code></Error>", true},
        {200, "<Error><Code>InternalError</Code></Error>", true},
        {403, "<Error><Code>InvalidAccessKeyId</Code></Error>", false},
        {403, "<Error><Code>SignatureDoesNotMatch</Code></Error>", false},
        {404, "<Error><Code>NoSuchBucket</Code></Error>", false},
        {400, "<Error><Code>EntityTooSmall</Code></Error>", false},
    };
    for (const auto& example : cases) {
        S3Reply reply;
        reply.status = example.status;
        reply.body = example.body;
        // Status 0 means that no reply came at all, so the reason can only come from the
        // transport.
        reply.transportError = example.status == 0 ? "Connection refused" : "";
        EXPECT_EQ(fleetFailureIsTransient(reply), example.transient)
            << example.status << " " << example.body;
    }
    // The pause starts at 2 s and doubles with each failure up to 300 s: 8 failures give 2 * 2^7 =
    // 256, while 9 would give 512 and are held at 300. With 100 failures the doubling must not
    // overflow and still end at the limit.
    const struct {
        int failures;
        double pause;
    } pauses[] = {{0, 0}, {1, 2}, {2, 4}, {3, 8}, {8, 256}, {9, 300}, {100, 300}};
    for (const auto& example : pauses) {
        EXPECT_DOUBLE_EQ(fleetBackoffSeconds(example.failures, 2, 300), example.pause)
            << example.failures;
    }
}

// The signature covers the encoded path, so client and store must encode alike: a space is %20 and
// not a plus, letters outside ASCII are encoded byte by byte in upper-case hex, and ~ _ . stay. A
// slash stays in a path but is encoded in a query value.
TEST(S3ClientTest, KeysAreEncodedAsV4SignsThemAndXmlIsRead) {
    const struct {
        std::string key;
        std::string path;
    } cases[] = {
        {"van-17/2027/01/02/Trovix 2027-01-02 18-00-47 impact 4.1 g.mp4",
         "van-17/2027/01/02/Trovix%202027-01-02%2018-00-47%20impact%204.1%20g.mp4"},
        {"a+b=c&d", "a%2Bb%3Dc%26d"},
        {"caf\xc3\xa9~_.", "caf%C3%A9~_."},
    };
    for (const auto& example : cases) {
        EXPECT_EQ(S3Client::encodePath(example.key), example.path);
    }
    EXPECT_EQ(S3Client::encodeQueryValue("van-17/2027/"), "van-17%2F2027%2F");

    const std::string xml =
        "<ListBucketResult><Contents><Key>a &amp; b</Key></Contents><Contents><Key>c&lt;d"
        "</Key></Contents><IsTruncated>false</IsTruncated></ListBucketResult>";
    // Every Key in the answer is returned, in document order and with its entities decoded.
    EXPECT_EQ(S3Client::xmlValues(xml, "Key"), (std::vector<std::string>{"a & b", "c<d"}));
    S3Reply refused;
    refused.status = 403;
    refused.body =
        "<?xml version=\"1.0\"?><Error><Code>InvalidAccessKeyId</Code><Message>The "
        "key is not known</Message></Error>";
    EXPECT_EQ(refused.errorCode(), "InvalidAccessKeyId");
    EXPECT_EQ(refused.describe(), "403 InvalidAccessKeyId: The key is not known");
    EXPECT_FALSE(refused.ok());
    // S3 can start an answer with 200 and still report a failure in the body, so ok() has to look
    // for an error there too.
    S3Reply completedWithError = refused;
    completedWithError.status = 200;
    EXPECT_FALSE(completedWithError.ok());
    EXPECT_EQ(S3Client::sha256Hex(""),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

// A loopback port nothing listens on: bound, never listening, so connections are refused.
class RefusingPort {
public:
    RefusingPort() {
        socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The port stays 0 in the zeroed address, which lets the system choose a free one;
        // getsockname then tells which it was.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    // The socket is held until the test ends, so no other program can be given the port and start
    // to answer on it.
    ~RefusingPort() { ::close(socket_); }
    int port() const { return port_; }

private:
    int socket_ = -1;
    int port_ = 0;
};

TEST_F(FleetPlanTest, NoAnswerIsTriedAgainLaterAndNothingSecretIsLogged) {
    // Clip and manifest are there and the segment is kept, so the pass has something to send and
    // really tries to connect.
    keep(852206400, Incident::Kind::protect, IncidentSegment::State::kept, true, true);
    RefusingPort port;
    const auto credentials = home_.path() / "fleet.credentials";
    write(credentials, "access-key = AKIDTESTKEY\nsecret-key = s3cr3tV4lueThatMustNotLeak\n");
    ::chmod(credentials.c_str(), 0600);
    const auto conf = home_.path() / "fleet.conf";
    write(conf, "endpoint = http://127.0.0.1:" + std::to_string(port.port()) +
                    "\nbucket = footage\nvehicle = van\ncredentials = fleet.credentials\n"
                    "allow-plain-http = yes\n");
    std::string error;
    auto config = FleetConfig::load(conf, error);
    ASSERT_TRUE(config) << error;
    auto logger = std::make_shared<testing::RecordingLogWriter>();
    FleetUploader::Options options;
    options.config = *config;
    options.sources = sources_;
    // Options hold the settings with the path of the credentials, and a null result comes with its
    // reason in error.
    auto uploader = FleetUploader::create(options, logger, error);
    ASSERT_TRUE(uploader) << error;
    // A refused connection ends the pass as transient: the incident still counts as waiting and
    // gets no mark, so the next plan takes it up again.
    EXPECT_EQ(uploader->runPass(), FleetUploader::Pass::transient);
    EXPECT_EQ(uploader->status().state, FleetUploadStatus::State::retrying);
    EXPECT_EQ(uploader->status().incidentsWaiting, 1);
    EXPECT_FALSE(
        FleetLedger::incidentDelivered(sources_.incidentsFolder, Incident::idFor(Date{852206400})));
    const auto lines = logger->lines();
    // Without this an empty log would pass the two checks for secrets in the loop below.
    ASSERT_FALSE(lines.empty());
    bool saidWhy = false;
    for (const auto& line : lines) {
        EXPECT_THAT(line.message, Not(HasSubstr("s3cr3tV4lue")));
        EXPECT_THAT(line.message, Not(HasSubstr("AKIDTESTKEY")));
        saidWhy = saidWhy || line.message.find("again later") != std::string::npos;
    }
    EXPECT_TRUE(saidWhy);

    std::string why;
    // A route is there although nothing listens, so this asks only whether the host can be reached
    // by the network, not whether a store answers. Names ending in .invalid are reserved and never
    // resolve, so the second call fails on any machine.
    EXPECT_TRUE(fleetRouteExists("http://127.0.0.1:" + std::to_string(port.port()), why)) << why;
    EXPECT_FALSE(fleetRouteExists("https://no-such-host.invalid", why));
    EXPECT_THAT(why, HasSubstr("no-such-host.invalid"));
}

}  // namespace
}  // namespace trovix

namespace trovix {
namespace {

TEST(FleetTextTest, AnIncidentSaysWhetherItIsInTheOfficeOnlyWhereTheCarUploads) {
    testing::TemporaryDirectory home;
    // Short texts make the choice visible. %1 takes the number of incidents and %2 the amount of
    // data; the text for a single incident has its number built in and uses only %2.
    const auto strings = StringTable::parse(
        "\"Fleet__InTheOffice\" = \"in\";\n\"Fleet__NotYetInTheOffice\" = \"out\";\n"
        "\"Fleet__OneIncidentWaiting\" = \"1 waits · %2\";\n"
        "\"Fleet__IncidentsWaiting\" = \"%1 wait · %2\";\n");
    const auto folder = home.path() / "incidents";
    std::filesystem::create_directory(folder);  // the car has kept incidents
    // There is no ledger in the folder yet, so the car is taken as one that does not upload, and
    // the incident says nothing about the office, not even that it is missing there.
    EXPECT_EQ(incidentOfficeText(folder, "5.5", strings), "");
    FleetLedger ledger(folder);
    // Another incident's mark is enough for "5.5" to say that it is not in yet.
    ledger.markSent(FleetLedger::incidentMark("6.5"), "{}");
    EXPECT_EQ(incidentOfficeText(folder, "5.5", strings), "out");
    EXPECT_EQ(incidentOfficeText(folder, "6.5", strings), "in");

    // Sizes are in decimal megabytes, so 3'000'000 bytes are 3 MB, and with no incident waiting
    // the text is empty.
    const struct {
        int incidents;
        std::int64_t bytes;
        std::string text;
    } cases[] = {{0, 0, ""}, {1, 3'000'000, "1 waits · 3 MB"}, {2, 140'000'000, "2 wait · 140 MB"}};
    for (const auto& example : cases) {
        EXPECT_EQ(fleetWaitingText(example.incidents, example.bytes, strings), example.text);
    }
    const auto words = StringTable::parse(
        "\"Fleet__State_Idle\" = \"all in\";\n"
        "\"Fleet__State_WaitingForClips\" = \"clips\";\n"
        "\"Fleet__State_Uploading\" = \"sending\";\n");
    FleetUploadStatus status;
    status.state = FleetUploadStatus::State::idle;
    EXPECT_EQ(fleetStateText(status, words), "all in");
    // Idle with an incident still open is not "all in": the uploader has nothing to send only
    // because the clip is not ready. The waiting count changes the text only while idle, as the
    // uploading state below shows with the same count.
    status.incidentsWaiting = 1;  // its clip not made yet
    EXPECT_EQ(fleetStateText(status, words), "clips");
    status.state = FleetUploadStatus::State::uploading;
    EXPECT_EQ(fleetStateText(status, words), "sending");
}

}  // namespace
}  // namespace trovix
