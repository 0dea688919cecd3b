/*
 * Runs a real recording engine on fakes and checks what puts it into parking mode and what takes
 * it out. Two tests start an ignition watch that reads a supply's files from a temporary
 * directory; what it sees reaches the engine through a hand-driven main queue, so the test has to
 * run that queue before it looks at the engine. The last test needs no watch and feeds speeds,
 * motion and the driver's toggle straight in. Results are read from the engine's parking state,
 * the fake use case's time-lapse flag and started segments, and the log.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "Engine/IgnitionWatch.h"
#include "Engine/RecordingEngine.h"
#include "Platform/Dispatch/ManualMainQueue.h"
#include "RecorderFakes.h"
#include "SettingsFixture.h"
#include "TemporaryDirectory.h"
#include "Utils/RecordingSettings/RecordingSettings.h"

namespace trovix {
namespace {

using namespace trovix::testing;

// What parks the engine that records: the ignition's supply on a tree laid out as the kernel
// does (offline parks, online drives), and standing still where the driver asked for it.
class EngineParkingSourcesTest : public SettingsFixture {
protected:
    void SetUp() override {
        // The directories come first: an ofstream makes none, and its failure to open would pass
        // unnoticed here.
        std::filesystem::create_directories(acad());
        std::ofstream(acad() / "type") << "Mains\n";
        setOnline("1");
        // A battery beside the adapter gives the default source something to pass over, and one
        // test a supply that must be turned down.
        std::filesystem::create_directories(sysfs_.path() / "power_supply" / "BAT0");
        std::ofstream(sysfs_.path() / "power_supply" / "BAT0" / "type") << "Battery\n";
        settings_->setSegmentLength(60);
        engine_->prepare();
        engine_->startRecording();
        // A fatal failure in SetUp keeps the test body from running. One segment has been started
        // by now, and the counts in the tests include it.
        ASSERT_TRUE(useCase_->recording);
    }
    std::filesystem::path acad() const { return sysfs_.path() / "power_supply" / "ACAD"; }
    void setOnline(const char* state) {
        // Replaced whole, as the kernel's attribute is read whole.
        std::ofstream(acad() / "online.new") << state << "\n";
        // The stream above is a temporary, closed at the end of its statement, so the text is on
        // file before the rename. The rename swaps the file in one step, so a poll meets the old
        // state or the new one, never an empty file.
        std::filesystem::rename(acad() / "online.new", acad() / "online");
    }
    // Runs the main queue (and the settle's timer) until the engine is `parked`, for at most
    // 20 polls of the supply.
    bool waitUntilParked(bool parked) {
        // 200 rounds of 50 ms give about 10 s of real time, needed because the watch polls by the
        // real clock while the queue's clock moves only when told to.
        for (int i = 0; i < 200 && engine_->isInParkingMode() != parked; ++i) {
            mainQueue_->drain();
            // Comes after the drain: a change just delivered may have set the settle timer, and
            // moving the clock by the whole settle time lets it fire in the same round.
            mainQueue_->advance(ParkingRules().ignitionSettle);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return engine_->isInParkingMode() == parked;
    }
    std::vector<std::string> messages() const {
        std::vector<std::string> result;
        for (const auto& line : logger_->lines()) {
            result.push_back(line.message);
        }
        return result;
    }

    TemporaryDirectory sysfs_;
    std::shared_ptr<ManualMainQueue> mainQueue_ = std::make_shared<ManualMainQueue>();
    std::shared_ptr<FakeRecordingUseCase> useCase_ = std::make_shared<FakeRecordingUseCase>();
    std::shared_ptr<FakeRecordsManager> records_ = std::make_shared<FakeRecordsManager>();
    std::shared_ptr<FakeStorage> storageProvider_ = std::make_shared<FakeStorage>();
    std::shared_ptr<FakePermissions> permissions_ = std::make_shared<FakePermissions>();
    std::shared_ptr<FakeAnalytics> analytics_ = std::make_shared<FakeAnalytics>();
    std::shared_ptr<RecordingSettings> settings_ =
        std::make_shared<RecordingSettings>(storage_, logger_);
    // Stays below the members it is built from, since members are initialised in the order they
    // are declared.
    std::shared_ptr<RecordingEngine> engine_ = RecordingEngine::make(
        useCase_, RecordingEngine::Services{records_, storageProvider_, settings_, permissions_,
                                            analytics_, logger_, mainQueue_});
};

TEST_F(EngineParkingSourcesTest, OfflineParksAndOnlineDrivesAtOnce) {
    std::string why;
    auto watch = IgnitionWatch::start(IgnitionSource(), sysfs_.path() / "power_supply", engine_,
                                      mainQueue_, logger_, why);
    ASSERT_TRUE(watch) << why;
    EXPECT_EQ(watch->description(), "power supply ACAD") << "the adapter, not the battery";

    setOnline("0");
    ASSERT_TRUE(waitUntilParked(true));
    EXPECT_TRUE(useCase_->timeLapse);
    EXPECT_EQ(messages().back(),
              "Parking mode (the ignition is off): one frame a second, no sound");

    setOnline("1");
    ASSERT_TRUE(waitUntilParked(false));
    EXPECT_FALSE(useCase_->timeLapse);
    EXPECT_EQ(messages().back(),
              "Parking mode ends (the ignition is on): recording at the full rate");
    // One from SetUp, one on parking and one on driving again.
    EXPECT_EQ(useCase_->started.size(), 3u) << "a boundary at each change, no more";
}

// A supply that goes away or reads oddly is said once; its last state holds, and it is
// followed again once it reads.
TEST_F(EngineParkingSourcesTest, AnUnreadableSupplyKeepsItsLastStateAndIsSaidOnce) {
    std::string why;
    // Here the source names the supply by its absolute path, so the directory passed to the watch
    // is just the root.
    auto watch = IgnitionWatch::start(*IgnitionSource::parse("power:" + acad().string()), "/",
                                      engine_, mainQueue_, logger_, why);
    ASSERT_TRUE(watch) << why;
    setOnline("odd");
    const auto said = [this] {
        std::size_t n = 0;
        for (const auto& message : messages()) {
            n += message.find("cannot be read") != std::string::npos;
        }
        return n;
    };
    // Waits up to 4 s (200 times 20 ms) without running the main queue: the line is logged from
    // the watch's side, not by a task on that queue.
    for (int i = 0; i < 200 && said() == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(said(), 1u);
    // Two and a half poll periods leave time for at least two more reads of the odd state, so a
    // line repeated at each poll would be counted below.
    std::this_thread::sleep_for(std::chrono::duration<double>(IgnitionWatch::kPollSeconds * 2.5));
    mainQueue_->drain();
    EXPECT_EQ(said(), 1u) << "not once a poll";
    EXPECT_FALSE(engine_->isInParkingMode()) << "an odd state is not offline";
    setOnline("0");
    EXPECT_TRUE(waitUntilParked(true));
}

TEST_F(EngineParkingSourcesTest, NoSupplyToWatchIsSaidAndRecordingGoesOn) {
    std::string why;
    EXPECT_FALSE(IgnitionWatch::start(*IgnitionSource::parse("power:BAT0"),
                                      sysfs_.path() / "power_supply", engine_, mainQueue_, logger_,
                                      why));
    EXPECT_NE(messages().back().find("Ignition: power supply BAT0 is a battery"), std::string::npos)
        << messages().back();
    EXPECT_FALSE(IgnitionWatch::start(IgnitionSource(), sysfs_.path() / "nothing", engine_,
                                      mainQueue_, logger_, why));
    EXPECT_NE(messages().back().find("parking by the ignition is off"), std::string::npos)
        << messages().back();
    EXPECT_TRUE(useCase_->recording);
}

// Standing still parks only where it is asked for; then a fix over 3 km/h or the motion the
// accelerometer feels ends it.
TEST_F(EngineParkingSourcesTest, StandingStillParksOnlyWhereAskedAndTheFirstMoveEndsIt) {
    ParkingRules rules;
    rules.stillFor = 0;  // the first still fix is the whole time
    engine_->setParkingRules(rules);
    // Speeds are given in km/h and handed on in m/s, so 4 becomes about 1.11, through the handler
    // the engine set on the use case.
    const auto fix = [this](double kmh) {
        Location location;
        location.groundSpeed = kmh / 3.6;
        useCase_->fixHandler(location);
    };
    fix(0);
    fix(0);
    EXPECT_FALSE(engine_->isInParkingMode()) << "off until the driver turns it on";

    engine_->setParksWhenStill(true);
    fix(0);
    ASSERT_TRUE(engine_->isInParkingMode());
    fix(2.5);
    EXPECT_TRUE(engine_->isInParkingMode()) << "the receiver's jitter";
    engine_->motionFelt();
    EXPECT_FALSE(engine_->isInParkingMode());
    EXPECT_EQ(messages().back(),
              "Parking mode ends (the accelerometer feels the car move): recording at the full "
              "rate");
    fix(0);
    ASSERT_TRUE(engine_->isInParkingMode());
    fix(4);
    EXPECT_FALSE(engine_->isInParkingMode());
    EXPECT_EQ(messages().back(),
              "Parking mode ends (the car moves at 4 km/h): recording at the full rate");

    engine_->toggleParkingMode();
    // A toggle parks only after a wait, so the queue's clock is moved past both times together.
    // The defaults still apply, as only stillFor was changed above.
    mainQueue_->advance(ParkingRules().shortestDrive + ParkingRules().signalSettle);
    ASSERT_TRUE(engine_->isInParkingMode()) << "the driver's toggle";
    engine_->motionFelt();
    // 8 km/h is well over the 3 km/h that ends parking by standing still, so staying parked shows
    // that the toggle's parking is held to a different rule.
    fix(8);
    EXPECT_TRUE(engine_->isInParkingMode()) << "motion and creeping end only a guess";
    // The start, two for parking and the felt motion, two for parking and the 4 km/h fix, and one
    // for the toggle.
    EXPECT_EQ(useCase_->started.size(), 6u) << "a boundary at each change, no more";
}

}  // namespace
}  // namespace trovix
