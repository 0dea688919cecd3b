#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "Core/Logging/ILogWriter.h"
#include "Engine/CaptureWatchdog.h"
#include "Engine/IRecordingEngine.h"
#include "Engine/IRecordingUseCase.h"
#include "Engine/RecordingCounters.h"
#include "Engine/SegmentLoop.h"
#include "Platform/Dispatch/IMainQueue.h"
#include "Services/Analytics/IAnalyticsService.h"
#include "Services/DeviceStorageProvider/IDeviceStorageProvider.h"
#include "Services/IncidentClip/IIncidentClips.h"
#include "Services/Incidents/Incident.h"
#include "Services/Parking/ParkingDetector.h"
#include "Services/Permissions/IPermissionsProvider.h"
#include "Services/RecordsManager/IRecordsManager.h"
#include "Utils/RecordingSettings/IRecordingSettings.h"

namespace trovix {

// Starts and stops recording after the camera-access and free-space checks, hears of every
// segment the chain finishes and registers it, keeps the next segment's room ready, protects
// the moment, and follows the capture watchdog. Every method runs on the main queue; only the
// use case's frame path runs elsewhere.
class RecordingEngine final : public IRecordingEngine,
                              public ICaptureWatchdogListener,
                              public std::enable_shared_from_this<RecordingEngine> {
public:
    struct Services {
        std::shared_ptr<IRecordsManager> recordsManager;
        std::shared_ptr<IDeviceStorageProvider> storageProvider;
        std::shared_ptr<IRecordingSettings> recordingSettings;
        std::shared_ptr<IPermissionsProvider> permissionsProvider;
        std::shared_ptr<IAnalyticsService> analytics;
        std::shared_ptr<ILogWriter> logger;
        // Drives the capture watchdog (one check a second); none, no watchdog timer.
        std::shared_ptr<IMainQueue> mainQueue;
        // The frames each segment's writer was handed; none, segments are kept without them.
        std::shared_ptr<RecordingCounters> counters = nullptr;
        // Told of each segment registered, for the segment chain; none, no chain.
        std::shared_ptr<ISegmentEvidence> evidence = nullptr;
        // Makes an incident's clip once its segments are kept; none, no clips.
        std::shared_ptr<IIncidentClips> clips = nullptr;
        // The largest file the volume holding a folder takes (4 GiB less a byte on FAT32);
        // none, or no answer: files of any size.
        std::function<std::optional<std::uint64_t>(const std::filesystem::path&)> largestFile =
            nullptr;
    };

    static constexpr double kSegmentOverrun = 1.0;  // seconds past the length, no frames
    // A full disk is looked at this often (in checks, a second apart): room that comes back is
    // recorded into within a couple of seconds, without a retry every second.
    static constexpr int kChecksBetweenRoomRetries = 2;
    // Writers that fail this many times in a row, each before it ran this long, end recording.
    static constexpr int kWriterFailuresTolerated = 3;
    static constexpr double kHealthyWriterSeconds = 5.0;
    // A segment ends this far below its volume's largest file: the seconds of footage written
    // between two checks and the index the muxer adds when it finishes the file, as seconds at
    // the bit rate and a share of the limit (16 MiB of FAT32's 4 GiB).
    static constexpr double kFileLimitSeconds = 3.0;
    static constexpr std::uint64_t kFileLimitShare = 256;
    static constexpr int kChecksBetweenMicrophoneRetries = 3;

    static std::shared_ptr<RecordingEngine> make(std::shared_ptr<IRecordingUseCase> useCase,
                                                 Services services);

    // IRecordingEngine
    void addObserver(std::weak_ptr<IRecordingEngineObserver> observer) override;
    void prepare() override;
    void startCamera() override;
    void stopCamera() override;
    void applySettings() override;
    void checkCameraAccess() override;
    void startRecording() override;
    void stopRecording() override;
    void protectMoment() override;
    void protectAfterImpact(double peakG, Date when) override;
    void setParkingModeAllowed(bool allowed) override;
    void parkedSignal(bool held) override;
    void toggleParkingMode() override;
    void ignitionChanged(bool online) override;
    void motionFelt() override;
    bool isInParkingMode() const override { return inParkingMode_; }
    bool isRecording() const override { return useCase_->isRecording(); }
    std::optional<OpenSegment> openSegment() const override;
    void setFocus(CameraFocusMode mode) override;
    void setCameraOrientation(CameraOrientation orientation) override;
    void setDrawableSize(Size size) override;
    void draw(RenderCanvas canvas) override { useCase_->draw(std::move(canvas)); }

    // A camera that never delivered after a start is waited for, as a lost one is, and the
    // recording the driver asked for starts once it delivers (the application); otherwise the
    // recording ends there (trovix-record exits, and its service manager starts it again).
    void setWaitsForAMissingCamera(bool waits) { waitsForAMissingCamera_ = waits; }

    // How long the car stands before parking mode, and the speeds; replaces the detector.
    void setParkingRules(ParkingDetector::Rules rules) { parking_ = ParkingDetector(rules); }
    // Whether standing still parks (the driver's setting); the detector keeps what it knows.
    void setParksWhenStill(bool parks) { parking_.setParksWhenStill(parks); }
    // The seconds of the road before and after a kept moment whose segments are kept with it;
    // 0 keeps the moment's own segment and the one before.
    void setKeptSeconds(double seconds) { keptSeconds_ = seconds; }

    // The watchdog, for tests that drive its checks by hand.
    CaptureWatchdog& watchdog() { return *watchdog_; }

    // ICaptureWatchdogListener
    void watchdogTick() override;
    void cameraLost(const std::string& reason) override;
    void cameraDeliversAgain() override;
    void reopenCamera() override;
    void noFirstFrame() override;
    void cameraHealthy() override;

private:
    bool keepMoment(Incident::Kind kind, Date moment, std::optional<double> peakG,
                    bool blowBeforeBoundary = false);
    // The moment as an incident: a new one, or the open one extended with `segments`.
    void noteIncident(Incident::Kind kind, Date moment, std::optional<double> peakG,
                      std::vector<IncidentSegment> segments);
    // An awaited segment of the open incident that will never be kept (nothing playable in
    // it, or trimmed before it could be).
    void incidentSegmentLost(const std::filesystem::path& provisional);
    void clipIncident(const std::string& id);
    void clipIncidentsWithoutClip();
    std::optional<std::filesystem::path> registeredBefore(
        const std::filesystem::path& provisional) const;
    std::optional<std::filesystem::path> registeredBeforeRegistered(
        const std::filesystem::path& file) const;
    std::optional<std::pair<Date, Date>> spanAround(Incident::Kind kind, Date moment,
                                                    const SegmentChain& chain) const;
    void keepIfInSpan(const std::filesystem::path& next);
    RecordingEngine(std::shared_ptr<IRecordingUseCase> useCase, Services services);

    void segmentHandedOver(const SegmentHandover& handover);
    void registerFinished(const std::filesystem::path& file, std::optional<double> duration);
    void prepareNextSegment();
    void waitForRoom(SegmentLoop::Room room);
    // The card went away under the open segment: it ends, and recording waits for the card.
    bool storageWentAway();
    void storageRemoved(const std::string& why);
    // Once the documents folder is there again (a card put back, one inserted after the
    // start), its folders are made and its lists read again with the repair pass. False while
    // it is not there.
    bool storageIsBack();
    // The card refuses writes (`error`): recording ends for good, and nothing on it is deleted.
    void storageFailed(int error);
    // Writes a few bytes to the card after a write failed: true when the card itself is the
    // cause (gone, or refusing writes), which is then said and handled.
    bool storageRefuses();
    void retryWhenThereIsRoom();
    void checkWriter();
    // Ends the open segment, the next one taking over, before its file would pass the
    // largest file its volume takes.
    void checkFileSize();
    void retryMicrophone();
    void endChain(std::function<void()> afterStopped);
    void finishStoppedRecording();
    void captureFault(const CaptureFault& fault);
    void followParking(const std::optional<ParkingDetector::Change>& change);
    void settleParkingLater();
    // Into or out of parking mode when what the detector says and the setting allow differ.
    void updateParkingMode(const std::string& why);
    std::optional<std::filesystem::path> registeredFileOf(const std::filesystem::path& file) const;
    template <typename Call>
    void notify(Call call);
    void assertMain(const char* method) const {
        assertOnMainQueue(services_.mainQueue.get(), method);
    }

    std::shared_ptr<IRecordingUseCase> useCase_;
    Services services_;
    SegmentLoop loop_;
    std::shared_ptr<CaptureWatchdog> watchdog_;
    std::vector<std::weak_ptr<IRecordingEngineObserver>> observers_;

    // Main queue.
    bool resumeWhenCameraReturns_ = false;  // recording was interrupted by the lost camera
    bool resumeWhenRoom_ = false;           // recording waits for room or for its folder
    // The documents folder's file system the open chain writes to (none: not known).
    std::optional<std::uint64_t> recordingVolume_;
    bool storageGone_ = false;    // the card went away while recording, and is waited for
    bool storageFailed_ = false;  // the card refused writes: nothing more is done on it
    int checksUntilRoomRetry_ = 0;
    // The largest file of the folder segments were last written to, found once per folder.
    std::optional<std::pair<std::filesystem::path, std::optional<std::uint64_t>>> largestFile_;
    int writerFailuresInARow_ = 0;
    bool waitsForAMissingCamera_ = false;
    bool microphoneLost_ = false;
    bool microphoneFaultSinceRetry_ = false;
    int checksUntilMicrophoneRetry_ = 0;
    ParkingDetector parking_;
    bool parkingAllowed_ = true;
    bool inParkingMode_ = false;
    // Provisional files of segments still being finished that protect keeps once registered,
    // with the words the log uses for each.
    std::map<std::filesystem::path, const char*> keepWhenRegistered_;
    // The incident whose segments are still awaited: a moment kept meanwhile extends it.
    std::optional<std::string> openIncident_;
    // Where the open incident's span ends, in the time of the segments' names: a segment that
    // begins before it is kept too.
    std::optional<Date> keepUntil_;
    double keptSeconds_ = Incident::kDefaultSpanSeconds;
    bool clipsCaughtUp_ = false;  // the clips a stop cut short, made again once
    // Open segments whose writer failed, measured when they are registered.
    std::set<std::filesystem::path> damaged_;
    // The newest registrations: provisional file → the file it was registered as.
    std::deque<std::pair<std::filesystem::path, std::filesystem::path>> registered_;
};

}  // namespace trovix
