#include <gtest/gtest.h>

#include <fstream>

#include "Engine/RecordingEngine.h"
#include "FixedWallClock.h"
#include "Platform/Dispatch/ManualMainQueue.h"
#include "RecorderFakes.h"
#include "Services/DeviceStorageProvider/DeviceStorageProvider.h"
#include "Services/RecordsManager/RecordsManager.h"
#include "SettingsFixture.h"
#include "TemporaryDirectory.h"
#include "Utils/RecordingSettings/RecordingSettings.h"

namespace trovix {
namespace {

using namespace trovix::testing;
using State = IncidentSegment::State;

}  // namespace

void PrintTo(const IncidentSegment& segment, std::ostream* out) {
    *out << segment.file << " " << Incident::stateKey(segment.state);
}

namespace {

class NoDurations final : public IMovieDurationReader {
public:
    double durationSeconds(const std::filesystem::path&) const override { return 0; }
};

// The clips the engine asks for, with the segments each is to be made from.
class ClipRequests final : public IIncidentClips {
public:
    void clipIncident(const Incident& incident, const std::vector<Record>& segments) override {
        asked.push_back({incident, segments});
    }
    std::vector<std::pair<Incident, std::vector<Record>>> asked;
};

// The engine over the real records manager and its incidents, the recording faked: segments
// of a minute from t = 1000.
class IncidentKeepingTest : public SettingsFixture {
protected:
    void SetUp() override {
        settings_->setSegmentLength(length_);
        settings_->setSegmentsInLoop(5);
        useCase_->nextName = [this](std::size_t n) { return provisional(n); };
        engine_->prepare();
        engine_->startRecording();
        ASSERT_TRUE(useCase_->recording);
    }
    // The boundary: the next segment starts; the finished one is handed over by `finish`.
    void boundary() { useCase_->reachLength(); }
    void finish(std::size_t n) {
        const auto file = useCase_->started.at(n - 1);
        std::ofstream(file) << "movie";
        useCase_->finishStop(file, length_);
    }
    Date startOf(std::size_t n) const {
        return Date{1000.0 + length_ * static_cast<double>(n - 1)};
    }
    std::string name(std::size_t n) const { return Record::fileName(startOf(n), length_); }
    std::string provisional(std::size_t n) const { return Record::fileName(startOf(n), 0); }

    double length_ = 60;

    TemporaryDirectory home_;
    std::shared_ptr<DeviceStorageProvider> folders_ =
        std::make_shared<DeviceStorageProvider>(home_.path() / "Documents", logger_);
    std::shared_ptr<RecordsManager> records_ = std::make_shared<RecordsManager>(
        folders_, std::make_shared<NoDurations>(), std::make_shared<FixedWallClock>(1000), logger_);
    std::shared_ptr<ManualMainQueue> mainQueue_ = std::make_shared<ManualMainQueue>();
    std::shared_ptr<FakeRecordingUseCase> useCase_ = std::make_shared<FakeRecordingUseCase>();
    std::shared_ptr<RecordingSettings> settings_ =
        std::make_shared<RecordingSettings>(storage_, logger_);
    std::shared_ptr<ClipRequests> clips_ = std::make_shared<ClipRequests>();
    std::shared_ptr<RecordingEngine> engine_ = RecordingEngine::make(
        useCase_, RecordingEngine::Services{records_, folders_, settings_,
                                            std::make_shared<FakePermissions>(),
                                            std::make_shared<FakeAnalytics>(), logger_, mainQueue_,
                                            nullptr, nullptr, clips_});
};

// Presses while the first press's segments are still awaited make one incident, extended to
// the segments the later presses keep; once all are saved a press makes a new one.
TEST_F(IncidentKeepingTest, ASecondProtectWhileTheFirstIsKeptExtendsTheSameIncident) {
    boundary();
    finish(1);
    engine_->protectMoment();
    ASSERT_FALSE(useCase_->trackAskedFrom.empty());
    EXPECT_LE(useCase_->trackAskedFrom.back(), Date{1060})
        << "where the car was is asked without forgetting the open segment's fixes";
    ASSERT_EQ(records_->incidents().size(), 1u);
    const Incident first = records_->incidents()[0];
    EXPECT_EQ(first.kind, Incident::Kind::protect);
    EXPECT_EQ(first.segments, (std::vector<IncidentSegment>{{name(1), State::kept},
                                                            {provisional(2), State::awaited}}));

    engine_->protectMoment();  // the same segment: nothing new
    // Just after a boundary, before the segment that ended is handed over.
    boundary();
    engine_->protectMoment();
    ASSERT_EQ(records_->incidents().size(), 1u) << "extended, not another";
    EXPECT_EQ(records_->incidents()[0].segments,
              (std::vector<IncidentSegment>{{name(1), State::kept},
                                            {provisional(2), State::awaited},
                                            {provisional(3), State::awaited}}));
    finish(2);
    boundary();
    finish(3);
    ASSERT_EQ(records_->incidents().size(), 1u);
    const Incident done = records_->incidents()[0];
    EXPECT_EQ(done.id, first.id);
    EXPECT_EQ(done.moment, first.moment) << "remembered by the first press";
    EXPECT_EQ(done.segments,
              (std::vector<IncidentSegment>{
                  {name(1), State::kept}, {name(2), State::kept}, {name(3), State::kept}}));
    for (std::size_t n = 1; n <= 3; ++n) {
        EXPECT_TRUE(std::filesystem::exists(folders_->recordsDirectory() / name(n))) << n;
    }

    engine_->protectMoment();
    const auto incidents = records_->incidents();
    ASSERT_EQ(incidents.size(), 2u) << "the first was kept whole: a new press is a new moment";
    const Incident& second = incidents[0].id == first.id ? incidents[1] : incidents[0];
    EXPECT_EQ(second.segments, (std::vector<IncidentSegment>{{name(3), State::kept},
                                                             {provisional(4), State::awaited}}));
}

// Every segment the clip's span (30 s each side) touches is kept, whatever the segments'
// length: a press near a boundary keeps the segment after it, one early in a short segment the
// one before the previous; the clip is asked for once, when the last of them is saved. The kept
// mark counts down to the end of the last one.
struct SpanCase {
    double secondsIn;  // into segment 4 (of 20 s, from t = 1060)
    std::vector<std::size_t> kept;
    std::size_t later;    // segments after the open one, counted down to at the press
    double untilAllKept;  // the countdown then
};

void PrintTo(const SpanCase& c, std::ostream* out) {
    *out << c.secondsIn << "s";
}

class IncidentSpanTest : public IncidentKeepingTest,
                         public ::testing::WithParamInterface<SpanCase> {
protected:
    IncidentSpanTest() { length_ = 20; }
};

TEST_P(IncidentSpanTest, EverySegmentTheSpanTouchesIsKeptBeforeTheClipIsMade) {
    const SpanCase& c = GetParam();
    for (std::size_t n = 1; n <= 3; ++n) {
        boundary();
        finish(n);
    }
    useCase_->elapsed = c.secondsIn;
    engine_->protectMoment();
    const auto open = engine_->openSegment();
    ASSERT_TRUE(open);
    EXPECT_EQ(open->laterKept, c.later);
    EXPECT_DOUBLE_EQ(open->secondsLeft + open->laterSeconds, c.untilAllKept);

    for (std::size_t n = 4; n <= 7; ++n) {
        useCase_->elapsed = 0;
        boundary();
        if (n <= c.kept.back()) {
            EXPECT_TRUE(clips_->asked.empty()) << "segment " << n << " not finished yet";
        }
        finish(n);
        if (n < c.kept.back()) {
            EXPECT_TRUE(clips_->asked.empty()) << "asked before segment " << n + 1;
        }
    }
    ASSERT_EQ(records_->incidents().size(), 1u);
    std::vector<IncidentSegment> expected;
    std::vector<std::filesystem::path> files;
    for (const std::size_t n : c.kept) {
        expected.push_back({name(n), State::kept});
        files.push_back(folders_->recordsDirectory() / name(n));
        EXPECT_TRUE(std::filesystem::exists(files.back())) << n;
    }
    EXPECT_EQ(records_->incidents()[0].segments, expected);
    ASSERT_EQ(clips_->asked.size(), 1u);
    std::vector<std::filesystem::path> asked;
    for (const Record& segment : clips_->asked[0].second) {
        asked.push_back(segment.file);
    }
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(asked, files);
}

INSTANTIATE_TEST_SUITE_P(
    PressesAcrossASegment, IncidentSpanTest,
    ::testing::Values(SpanCase{10, {3, 4, 5}, 1, 30},       // 10 s before the boundary
                      SpanCase{5, {2, 3, 4, 5}, 1, 35},     // [1035, 1095] begins in segment 2
                      SpanCase{15, {3, 4, 5, 6}, 2, 45},    // [1045, 1105] ends in segment 6
                      SpanCase{0.5, {2, 3, 4, 5}, 1, 39.5}  // [1030.5, 1090.5]
                      ));

// A stop before the span's end keeps what was recorded, and the clip is asked for then.
TEST_F(IncidentKeepingTest, AStopBeforeTheSpanEndsKeepsWhatWasRecorded) {
    boundary();
    finish(1);
    useCase_->elapsed = 50;  // [1080, 1140] reaches into segment 3
    engine_->protectMoment();
    ASSERT_TRUE(engine_->openSegment());
    EXPECT_EQ(engine_->openSegment()->laterKept, 1u);
    engine_->stopRecording();
    finish(2);
    ASSERT_EQ(records_->incidents().size(), 1u);
    EXPECT_EQ(records_->incidents()[0].segments,
              (std::vector<IncidentSegment>{{name(1), State::kept}, {name(2), State::kept}}));
    EXPECT_EQ(clips_->asked.size(), 1u);
}

// An impact keeps its peak, one while parked says so, and one during a press's keeping makes
// the moment an impact's.
TEST_F(IncidentKeepingTest, AnImpactIsKeptWithItsPeakAndParkingSaysItsOwn) {
    boundary();
    finish(1);
    engine_->protectMoment();
    engine_->protectAfterImpact(4.1, Date{1070});
    ASSERT_EQ(records_->incidents().size(), 1u);
    EXPECT_EQ(records_->incidents()[0].kind, Incident::Kind::impact);
    EXPECT_EQ(records_->incidents()[0].peakG, 4.1);
    boundary();
    finish(2);
    EXPECT_FALSE(records_->incidents()[0].awaitsSegments());

    ParkingRules rules;
    rules.signalSettle = 0;
    rules.shortestDrive = 0;
    engine_->setParkingRules(rules);
    engine_->toggleParkingMode();
    ASSERT_TRUE(engine_->isInParkingMode());
    finish(3);
    useCase_->trackPoints = {
        {Date{1150}, Location{{48.2, 11.6}, 9.0, CompassDirection::unknown, std::nullopt}},
        {Date{1199.5}, Location{{48.1, 11.5}, 0.5, CompassDirection::unknown, std::nullopt}}};
    engine_->protectAfterImpact(3.2, Date{1200});
    const auto incidents = records_->incidents();
    ASSERT_EQ(incidents.size(), 2u);
    const auto parked = std::find_if(incidents.begin(), incidents.end(), [](const Incident& i) {
        return i.kind == Incident::Kind::parkedImpact;
    });
    ASSERT_NE(parked, incidents.end());
    EXPECT_EQ(parked->peakG, 3.2);
    EXPECT_EQ(parked->moment, Date{1200}) << "the blow's time, not the press's";
    EXPECT_EQ(parked->place, (Coordinate{48.1, 11.5})) << "the fix nearest the blow";
    EXPECT_EQ(parked->speed, 0.5);
}

// A segment the moment awaited that ends with nothing playable in it is gone from the incident.
TEST_F(IncidentKeepingTest, AnAwaitedSegmentWithNothingInItIsGone) {
    boundary();
    finish(1);
    engine_->protectMoment();
    boundary();
    useCase_->finishStop(useCase_->started.at(1), 60);  // its file never written
    ASSERT_EQ(records_->incidents().size(), 1u);
    EXPECT_EQ(
        records_->incidents()[0].segments,
        (std::vector<IncidentSegment>{{name(1), State::kept}, {provisional(2), State::gone}}));
}

}  // namespace
}  // namespace trovix
