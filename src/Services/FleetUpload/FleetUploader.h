#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "Core/Logging/ILogWriter.h"
#include "Platform/Network/S3Client.h"
#include "Services/FleetUpload/FleetConfig.h"
#include "Services/FleetUpload/FleetLedger.h"
#include "Services/FleetUpload/FleetPlan.h"

namespace trovix {

struct FleetUploadStatus {
    enum class State {
        starting,
        idle,       // everything ready is in the bucket
        uploading,  // `current` goes now
        noRoute,    // no route to the endpoint: no network, or not the depot's
        retrying,   // the store or the network failed; again after a pause that doubles
        refused,    // the store refused (credentials, bucket): until the files change
    };
    State state = State::starting;
    int incidentsWaiting = 0;
    std::int64_t bytesWaiting = 0;
    std::string current;  // the object under way
    std::string problem;  // the last failure, as the log said it
};

// Whether a failed request is worth repeating soon: no answer, the store's own trouble (5xx),
// "slow down" and timeouts are; any other refusal is not, and repeating it would only make the
// store's logs and the car's radio busy.
bool fleetFailureIsTransient(const S3Reply& reply);
// The pause after `failures` transient failures in a row: `first`, doubling, at most `longest`.
double fleetBackoffSeconds(int failures, double first, double longest);
// Whether the endpoint's host resolves and the kernel has a route to it (a connected UDP
// socket: the route is looked up, nothing is sent). `why` says what is missing.
bool fleetRouteExists(const std::string& endpoint, std::string& why);

// Sends what FleetPlan lists to the bucket, on a thread of its own at the background priority,
// one request at a time at the configured rate cap.
//
// A file up to the part size goes in one PUT, a larger one as a multipart upload whose state the
// ledger keeps after each part, so that after a power cut or a crash the upload goes on with the
// parts not yet in. An object already there with this size and SHA-256 (its x-amz-meta-sha256:
// a multipart ETag is no MD5) is not sent again. An upload whose file went is aborted, so that no
// parts stay in the bucket; so is one the store refuses to continue, unless it no longer knows it.
class FleetUploader {
public:
    static constexpr std::int64_t kPartSize = 8 * 1024 * 1024;
    // How long an incident is looked for often while its clip is made.
    static constexpr double kClipWaitSeconds = 600;

    struct Options {
        FleetConfig config;
        FleetPlan::Sources sources;
        double firstRetrySeconds = 2;
        double longestRetrySeconds = 300;
        // After a refusal: the files are looked at this often, and it is tried again after
        // `refusedRetrySeconds` whatever they say.
        double refusedCheckSeconds = 30;
        double refusedRetrySeconds = 3600;
        double idleSeconds = 30;  // between looks at the folders when nothing is left
        // Between looks while an incident waits for its segments or its clip.
        double incidentWaitSeconds = 3;
        double noRouteSeconds = 30;  // between looks for a route
        double manifestGraceSeconds = 120;
        std::int64_t partSize = kPartSize;
        // Told on the uploader's thread after each part the store took.
        std::function<void(const std::string& key, int part)> partSent;
    };

    // None, with `error` (nothing secret in it), when the credentials cannot be used.
    static std::unique_ptr<FleetUploader> create(Options options,
                                                 std::shared_ptr<ILogWriter> logger,
                                                 std::string& error);
    ~FleetUploader();
    FleetUploader(const FleetUploader&) = delete;
    FleetUploader& operator=(const FleetUploader&) = delete;

    void start();
    void stop();
    // Something new may be ready (an incident kept, a clip made): looked at now.
    void nudge();
    // Whether the car is parked (the loop's segments go too where the configuration says so).
    void setParked(bool parked) { parked_ = parked; }

    enum class Pass { done, transient, refused, noRoute };
    // One pass over the plan on the calling thread, until done or a failure; never while
    // started (the thread makes its own passes).
    Pass runPass();

    FleetUploadStatus status() const;
    // The configuration in use (a copy: a change of the file replaces it on the uploader's
    // thread). Any thread.
    FleetConfig config() const;

    struct Counters {
        std::atomic<std::uint64_t> partsSent{0};
        std::atomic<std::uint64_t> objectsSent{0};
        std::atomic<std::uint64_t> objectsAlreadyThere{0};
        std::atomic<std::uint64_t> uploadsAborted{0};
    };
    const Counters& counters() const { return counters_; }
    std::uint64_t requestsMade() const { return client_->requestsMade(); }

private:
    FleetUploader(Options options, FleetCredentials credentials,
                  std::shared_ptr<ILogWriter> logger);

    enum class Sent { ok, transient, refused, gone };
    Sent sendWork(const FleetWork& work);
    Sent sendFile(const FleetObject& object);
    Sent sendWhole(const FleetObject& object, const std::string& sha256);
    Sent sendInParts(const FleetObject& object, const std::string& sha256, std::int64_t modified);
    Sent failed(const std::string& what, const S3Reply& reply);
    void abortUpload(const FleetLedger::Upload& upload, const std::string& why);
    void abortAbandoned();
    void run();
    bool waitFor(double seconds);  // false once stopping
    bool filesChanged();
    void reload();
    void setState(FleetUploadStatus::State state, const std::string& problem = {});

    Options options_;
    std::shared_ptr<ILogWriter> logger_;
    std::unique_ptr<S3Client> client_;
    FleetLedger ledger_;
    Counters counters_;
    std::atomic<bool> parked_{false};
    std::atomic<bool> cancel_{false};  // what the client's requests end on

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    bool nudged_ = false;
    FleetUploadStatus status_;
    std::string filesStamp_;
    std::thread thread_;
};

}  // namespace trovix
