#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Core/Localization/StringTable.h"
#include "Core/Logging/ILogWriter.h"
#include "Engine/IRecordingEngine.h"
#include "Platform/Dispatch/IMainQueue.h"
#include "Platform/Web/HttpServer.h"
#include "Services/CardHealth/CardHealth.h"
#include "Services/PhoneAccess/IPhoneAccessRecorder.h"
#include "Services/PhoneAccess/LiveView.h"
#include "Services/PhoneAccess/PhonePairing.h"
#include "Services/PhoneAccess/ThumbnailCache.h"
#include "Services/RecordsManager/IRecordsManager.h"

namespace trovix {

// The recorder as the phone page sees it: a snapshot of its state and lists, refreshed on the
// main queue every second and after every change (so that a page never waits on the main
// queue to read), and the page's commands run on the main queue.
class PhoneAccessBridge final : public IPhoneAccessRecorder,
                                public IRecordingEngineObserver,
                                public std::enable_shared_from_this<PhoneAccessBridge> {
public:
    // `recordingAsked`: told the page's Start (true) or Stop on the main queue, just before the
    // engine is asked, so that a front end tells a stop it was asked for from one that befell.
    PhoneAccessBridge(std::shared_ptr<IRecordingEngine> engine,
                      std::shared_ptr<IRecordsManager> records,
                      std::shared_ptr<IMainQueue> mainQueue,
                      std::function<void(bool start)> recordingAsked = nullptr,
                      std::shared_ptr<const CardHealth> card = nullptr);

    // Main queue: the first snapshot now, then one a second.
    void startRefreshing();

    RecorderSnapshot snapshot() const override;
    bool startRecording() override;
    bool stopRecording() override;
    bool protect() override;
    bool save(const PhoneRecord& record) override;
    bool remove(const PhoneRecord& record) override;

    void recordingStarted() override;
    void recordingStopped() override;
    void momentProtected() override;
    void impactProtected(double peakG) override;
    void parkingModeChanged(bool parked) override;
    void storageFull() override {}
    void noCameraAccess() override;
    void recordingProblem(RecordingProblem problem, bool recordingEnded) override;
    void problemOver(RecordingProblem problem) override;

private:
    // What the page says: the recorder's lasting state since it began (recording, parked, a
    // problem that holds), and over it an outcome that passes (a protect, an impact, an encoder
    // that failed once), said until the segment it speaks of is finished: at least as long as
    // the screen shows a status, at most a minute.
    struct Said {
        std::string text;
        double since = 0;  // seconds since the epoch
    };

    void refresh();
    void setState(const char* key);
    void setPassing(const char* key);
    double newestListedStart() const;
    // Runs `task` on the main queue and waits for its answer, at most a few seconds.
    bool onMainQueue(std::function<bool()> task);

    std::shared_ptr<IRecordingEngine> engine_;
    std::shared_ptr<IRecordsManager> records_;
    std::shared_ptr<IMainQueue> mainQueue_;
    std::function<void(bool start)> recordingAsked_;
    std::shared_ptr<const CardHealth> card_;
    std::shared_ptr<const StringTable> strings_ = StringTable::main();
    Said state_;                    // main queue
    std::optional<Said> passing_;   // main queue
    double newestWhenPassing_ = 0;  // the newest listed segment's start when it was said
    mutable std::mutex mutex_;
    RecorderSnapshot snapshot_;
};

// The phone page's server, started by a front end when the driver turned it on.
class PhoneAccess {
public:
    struct Options {
        std::string address = "0.0.0.0";
        std::uint16_t port = 8080;
        std::filesystem::path sessionsFile;      // where paired phones are remembered
        std::filesystem::path thumbnailsFolder;  // where the list's pictures are kept
        // Told when the pairing window closes by itself (a phone paired, too many wrong
        // codes), on the thread of the request that closed it.
        std::function<void(PhonePairing::Closed)> pairingClosed;
        // Names besides this computer's own (its hostname, "localhost") that the page is
        // reached by; a request naming any other host, or an address not this computer's,
        // is refused.
        std::vector<std::string> hostNames;
        // Told the page's Start (true) or Stop on the main queue, just before the engine is.
        std::function<void(bool start)> recordingAsked;
        // The card's wear and read-back, shown on the page; none: not shown.
        std::shared_ptr<const CardHealth> card;
    };

    // Nothing, with `error` set, when the server cannot listen. Main queue.
    static std::unique_ptr<PhoneAccess> start(
        const Options& options, std::shared_ptr<IRecordingEngine> engine,
        std::shared_ptr<IRecordsManager> records, std::shared_ptr<IMainQueue> mainQueue,
        LiveView::AskForFrame askForFrame, std::shared_ptr<ILogWriter> logger, std::string& error);

    // Stops serving: open connections end (a live view at once), then the server's threads.
    ~PhoneAccess();

    // The driver opens the pairing window, or closes it (`opening`, when not 0: only that one).
    PhonePairing::Window openPairing() const;
    void closePairing(unsigned long long opening = 0) const { pairing_->close(opening); }
    PhonePairing::Window pairingWindow() const;
    std::uint16_t port() const { return server_->port(); }
    // Frames the live view asked of the compositor (none while nobody watches).
    std::uint64_t liveFramesAsked() const { return liveView_ ? liveView_->framesAsked() : 0; }
    const std::shared_ptr<PhonePairing>& pairing() const { return pairing_; }

private:
    PhoneAccess() = default;

    std::shared_ptr<PhonePairing> pairing_;
    std::shared_ptr<PhoneAccessBridge> bridge_;
    std::shared_ptr<LiveView> liveView_;
    std::shared_ptr<ThumbnailCache> thumbnails_;
    std::unique_ptr<HttpServer> server_;
};

}  // namespace trovix
