/*
 * Sends the plan's items to an S3 store from one background thread. run() repeats passes: each
 * checks for a route, aborts uploads whose file is gone, makes a new plan and sends its items in
 * order until one fails, and the outcome decides how long to wait. The ledger keeps the marks and
 * the state of multipart uploads, so a restart goes on where the last run ended. Other threads
 * reach the status, the configuration and the stop and nudge flags under mutex_, while cancel_
 * interrupts a transfer.
 */
#include "Services/FleetUpload/FleetUploader.h"

#include <fcntl.h>
#include <netdb.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>

#include "Core/Logging/LogMacros.h"
#include "Platform/Process/BackgroundPriority.h"
#include "Platform/Security/FileDigest.h"

namespace trovix {

namespace {

// Widened before the multiplication, so that the product is 64 bits wide whatever time_t is: 1 s
// and 5 ns give 1000000005.
std::int64_t modifiedNanoseconds(const struct stat& status) {
    return static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
}

// What tells a changed file: its time, inode, size and mode. Kept apart per file, since two files
// written in the same clock tick have the same time, and any mix of the two could cancel out.
std::string stampOf(const std::filesystem::path& file) {
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0) {
        // A missing file has a stamp too, so its appearing or going counts as a change.
        return "missing";
    }
    return std::to_string(modifiedNanoseconds(status)) + "/" + std::to_string(status.st_ino) + "/" +
           std::to_string(status.st_size) + "/" + std::to_string(status.st_mode);
}

// The part's bytes, read past the page cache so that uploading a backlog does not push the
// recorder's own pages out of it.
bool readRange(int descriptor, std::int64_t offset, std::int64_t length, std::string& bytes) {
    bytes.resize(static_cast<std::size_t>(length));
    std::int64_t done = 0;
    while (done < length) {
        // pread may return less than asked, so the loop goes on from what is in: after 3 of 10
        // bytes it asks for 7 at offset + 3.
        const ssize_t got = ::pread(descriptor, bytes.data() + done,
                                    static_cast<std::size_t>(length - done), offset + done);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // Zero is the end of the file before the whole length was read: it has shrunk, and a short
        // part must not be sent.
        if (got <= 0) {
            return false;
        }
        done += got;
    }
    ::posix_fadvise(descriptor, offset, length, POSIX_FADV_DONTNEED);
    return true;
}

std::string hint(const S3Reply& reply) {
    if (reply.status == 403) {
        return " (the store refuses these credentials, or their access to the bucket)";
    }
    if (reply.status == 404) {
        return " (is the bucket there?)";
    }
    return {};
}

}  // namespace

// Decides between trying again by itself and standing still until something is changed. No answer
// at all is a matter of the network and so transient; a 503 is too, while a 403 without one of the
// codes below is not.
bool fleetFailureIsTransient(const S3Reply& reply) {
    if (!reply.answered()) {
        return true;
    }
    // The code in the body is looked at besides the status, since S3 sends RequestTimeout with
    // status 400.
    const std::string code = reply.errorCode();
    return reply.status >= 500 || reply.status == 408 || reply.status == 429 ||
           code == "SlowDown" || code == "RequestTimeout" || code == "InternalError";
}

// Doubles with each failure in a row up to `longest`: with first 5 and longest 300 the pauses are
// 5, 10, 20, 40, 80, 160 and then 300, as 320 is over the limit.
double fleetBackoffSeconds(int failures, double first, double longest) {
    if (failures <= 0) {
        return 0;
    }
    // The exponent is capped so that a long row of failures cannot drive the power to infinity.
    const double pause = first * std::pow(2.0, std::min(failures - 1, 30));
    return std::min(pause, longest);
}

// Asks the system for a route without sending anything to the store: connecting a datagram socket
// just picks the route and the local address. Looking up the host may still use the network.
// `endpoint` must begin with its scheme, as the host is taken from behind "://".
bool fleetRouteExists(const std::string& endpoint, std::string& why) {
    const bool https = endpoint.starts_with("https://");
    std::string authority = endpoint.substr(endpoint.find("://") + 3);
    std::string host = authority;
    std::string port = https ? "443" : "80";
    // An IPv6 address has colons of its own, so its brackets are read first: "[::1]:9000" gives
    // the host "::1" and the port "9000".
    if (authority.starts_with("[")) {
        const auto close = authority.find(']');
        host = authority.substr(1, close - 1);
        if (close + 1 < authority.size() && authority[close + 1] == ':') {
            port = authority.substr(close + 2);
        }
    } else if (const auto colon = authority.rfind(':'); colon != std::string::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    addrinfo hints{};
    hints.ai_socktype = SOCK_DGRAM;
    // The port is a number already; this keeps the resolver from looking it up as a service name.
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const int resolved = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
    if (resolved != 0) {
        why = "the endpoint's host " + host + " cannot be resolved: " + ::gai_strerror(resolved);
        return false;
    }
    bool routed = false;
    int lastError = 0;
    // One address with a route is enough, so a host with IPv6 and IPv4 addresses passes on a
    // network that has just one of them.
    for (addrinfo* address = found; address != nullptr && !routed; address = address->ai_next) {
        const int socket = ::socket(address->ai_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (socket < 0) {
            lastError = errno;
            continue;
        }
        routed = ::connect(socket, address->ai_addr, address->ai_addrlen) == 0;
        // Taken before close, which may change errno.
        lastError = routed ? 0 : errno;
        ::close(socket);
    }
    ::freeaddrinfo(found);
    if (!routed) {
        why = "no route to the endpoint's host " + host + ": " + std::strerror(lastError);
    }
    return routed;
}

// Gives null, with the reason in `error`, when the credentials cannot be loaded, so an uploader
// that exists has keys to sign with.
std::unique_ptr<FleetUploader> FleetUploader::create(Options options,
                                                     std::shared_ptr<ILogWriter> logger,
                                                     std::string& error) {
    auto credentials = FleetCredentials::load(options.config.credentialsFile, error);
    if (!credentials) {
        return nullptr;
    }
    return std::unique_ptr<FleetUploader>(
        new FleetUploader(std::move(options), std::move(*credentials), std::move(logger)));
}

// client_ and ledger_ are built from options_, not from the parameter, which has been moved from;
// options_ must therefore stay declared before them.
FleetUploader::FleetUploader(Options options, FleetCredentials credentials,
                             std::shared_ptr<ILogWriter> logger)
    : options_(std::move(options)),
      logger_(std::move(logger)),
      client_(std::make_unique<S3Client>(options_.config.target(), credentials.keys())),
      ledger_(options_.sources.incidentsFolder) {
    client_->setMaxSendRate(options_.config.maxBytesPerSecond);
    client_->setCancel(&cancel_);
    // The stamp to compare with later: filesChanged() reports what differs from this state.
    filesStamp_ = stampOf(options_.config.file) + " " + stampOf(options_.config.credentialsFile);
    // Its folder says to the lists that this car uploads, before anything has gone.
    std::error_code ignored;
    std::filesystem::create_directories(ledger_.folder(), ignored);
}

// The thread uses the members, so it has to be joined before they are destroyed.
FleetUploader::~FleetUploader() {
    stop();
}

void FleetUploader::start() {
    // A second start while the thread is there does nothing; assigning over a joinable thread
    // would end the program.
    if (thread_.joinable()) {
        return;
    }
    TROVIX_LOG_INFO(logger_, "Fleet upload to " + options_.config.description());
    thread_ = std::thread([this] { run(); });
}

void FleetUploader::stop() {
    {
        std::lock_guard lock(mutex_);
        // Set under the lock, so that a waitFor() between its check and its sleep cannot miss the
        // wake-up that follows.
        stopping_ = true;
    }
    // A part under way is sent again at the next start: its state is written only once the
    // store took it.
    cancel_ = true;
    wake_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void FleetUploader::nudge() {
    {
        std::lock_guard lock(mutex_);
        // The flag outlasts the notification: a nudge during a pass finds nobody waiting, but
        // makes the next waitFor() return at once.
        nudged_ = true;
    }
    wake_.notify_all();
}

FleetConfig FleetUploader::config() const {
    // Returned as a copy, since reload() may replace the configuration on the uploader's thread.
    std::lock_guard lock(mutex_);
    return options_.config;
}

FleetUploadStatus FleetUploader::status() const {
    std::lock_guard lock(mutex_);
    return status_;
}

void FleetUploader::setState(FleetUploadStatus::State state, const std::string& problem) {
    std::lock_guard lock(mutex_);
    status_.state = state;
    status_.problem = problem;
    // `current` names the object being sent, so it must not outlive that state; the problem is
    // replaced each time, which clears an old one.
    if (state != FleetUploadStatus::State::uploading) {
        status_.current.clear();
    }
}

// False means stop. True means that the time is over or a nudge came, and the caller cannot tell
// which; one that needs the full time has to check the clock.
bool FleetUploader::waitFor(double seconds) {
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, std::chrono::duration<double>(seconds),
                   [this] { return stopping_ || nudged_; });
    // The nudge is used up here, or every later wait would end at once.
    nudged_ = false;
    return !stopping_;
}

// Takes over the new stamp as it reports the change, so one edit causes one reload(), even if what
// was written cannot be loaded.
bool FleetUploader::filesChanged() {
    const std::string stamp =
        stampOf(options_.config.file) + " " + stampOf(options_.config.credentialsFile);
    if (stamp == filesStamp_) {
        return false;
    }
    filesStamp_ = stamp;
    return true;
}

void FleetUploader::reload() {
    std::string error;
    // Both files are loaded before anything is replaced, so an error in either leaves the old
    // configuration and client working together.
    auto config = FleetConfig::load(options_.config.file, error);
    auto credentials =
        config ? FleetCredentials::load(config->credentialsFile, error) : std::nullopt;
    if (!credentials) {
        TROVIX_LOG_ERROR(logger_, "Fleet upload: " + error + "; the one before stays");
        return;
    }
    TROVIX_LOG_INFO(logger_,
                    "Fleet upload: the configuration changed; to " + config->description());
    {
        // The lock is for readers on other threads; this thread is the one that writes the
        // configuration and reads it elsewhere without locking.
        std::lock_guard lock(mutex_);
        options_.config = *config;
    }
    client_ = std::make_unique<S3Client>(config->target(), credentials->keys());
    // The limits belong to the client, not to the uploader: without setCancel on the new one,
    // stop() would have to wait for a transfer to end.
    client_->setMaxSendRate(config->maxBytesPerSecond);
    client_->setCancel(&cancel_);
}

// Each round makes one pass and then waits as its result asks; a waitFor() that returns false ends
// the thread.
void FleetUploader::run() {
    pthread_setname_np(pthread_self(), "TrovixFleet");  // what a measurement looks for
    lowerThisThreadToBackground();
    int failures = 0;
    int shortWaits = 0;
    int lastWaiting = 0;
    while (true) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) {
                return;
            }
        }
        const Pass pass = runPass();
        if (pass == Pass::done) {
            failures = 0;
            // An incident whose clip is being made is looked for often; one whose clip never
            // came (its making failed) is not, past the time any clip takes.
            const int waiting = status().incidentsWaiting;
            // Counts the passes in a row with the same number waiting. If the short wait were 10 s
            // and the limit 600 s, 59 would still wait briefly (590 < 600) and 60 would fall back
            // to the idle wait; a change in the number starts again from 0.
            shortWaits = waiting > 0 && waiting == lastWaiting ? shortWaits + 1 : 0;
            lastWaiting = waiting;
            const bool soon =
                waiting > 0 && shortWaits * options_.incidentWaitSeconds < kClipWaitSeconds;
            if (!waitFor(soon ? options_.incidentWaitSeconds : options_.idleSeconds)) {
                return;
            }
        } else if (pass == Pass::noRoute) {
            // `failures` is left as it is: having no route says nothing about the store, so a
            // backoff goes on from where it was.
            if (!waitFor(options_.noRouteSeconds)) {
                return;
            }
        } else if (pass == Pass::transient) {
            ++failures;
            const double pause = fleetBackoffSeconds(failures, options_.firstRetrySeconds,
                                                     options_.longestRetrySeconds);
            // A nudge does not shorten it: the store or the network needs the pause.
            const auto until =
                std::chrono::steady_clock::now() + std::chrono::duration<double>(pause);
            // waitFor() returns early on a nudge, so the rest of the pause is worked out and
            // waited for again.
            while (std::chrono::steady_clock::now() < until) {
                if (!waitFor(std::chrono::duration<double>(until - std::chrono::steady_clock::now())
                                 .count())) {
                    return;
                }
            }
        } else {
            failures = 0;
            // Refused: nothing goes until the configuration or the credentials change, or the
            // long pause is over (a bucket made later, a key let in later).
            const auto until = std::chrono::steady_clock::now() +
                               std::chrono::duration<double>(options_.refusedRetrySeconds);
            // Wakes in short steps to look at the files, and a nudge brings that look forward.
            // After a change the loop ends even if reload() kept the old configuration, so the
            // next pass tries again either way.
            while (std::chrono::steady_clock::now() < until) {
                if (!waitFor(options_.refusedCheckSeconds)) {
                    return;
                }
                if (filesChanged()) {
                    reload();
                    break;
                }
            }
        }
    }
}

// One round over everything that waits. It ends at the first transient or refused result, since
// the items behind it would meet the same store; an item whose file is gone is passed over.
FleetUploader::Pass FleetUploader::runPass() {
    std::string why;
    if (!fleetRouteExists(options_.config.endpoint, why)) {
        bool said = false;
        {
            std::lock_guard lock(mutex_);
            said = status_.state == FleetUploadStatus::State::noRoute;
        }
        // Logged on entering the state, not on each pass, so a long time without a network leaves
        // one line.
        if (!said) {
            TROVIX_LOG_INFO(logger_, "Fleet upload waits: " + why);
        }
        setState(FleetUploadStatus::State::noRoute, why);
        return Pass::noRoute;
    }
    // The plan is made from files that exist, so sendFile() would not come across the uploads of
    // deleted ones.
    abortAbandoned();
    const bool temporaries = options_.config.temporariesWhileParked && parked_.load();
    const FleetPlan plan = FleetPlan::make(options_.sources, options_.config.vehicle, ledger_,
                                           temporaries, options_.manifestGraceSeconds);
    {
        std::lock_guard lock(mutex_);
        status_.incidentsWaiting = plan.incidentsWaiting;
        status_.bytesWaiting = plan.bytesWaiting;
    }
    for (const FleetWork& work : plan.work) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) {
                // Not a failure: run() goes into its pause, where waitFor() sees stopping_ and
                // ends the thread.
                return Pass::transient;
            }
        }
        const Sent sent = sendWork(work);
        if (sent == Sent::transient) {
            return Pass::transient;
        }
        if (sent == Sent::refused) {
            return Pass::refused;
        }
        if (sent == Sent::ok && work.kind == FleetWork::Kind::incident) {
            std::lock_guard lock(mutex_);
            status_.incidentsWaiting = std::max(0, status_.incidentsWaiting - 1);
            // bytes() includes the event's text, which bytesWaiting does not: with 1000 bytes
            // waiting and 1400 taken off, the result is held at 0.
            status_.bytesWaiting = std::max<std::int64_t>(0, status_.bytesWaiting - work.bytes());
        }
    }
    setState(FleetUploadStatus::State::idle);
    return Pass::done;
}

// Sends the files in the plan's order, then the event, then writes the mark. A failure on the way
// leaves the item unmarked, so the next pass takes it up again from its first file, and sendFile()
// skips those the store already holds.
FleetUploader::Sent FleetUploader::sendWork(const FleetWork& work) {
    for (const FleetObject& object : work.files) {
        {
            std::lock_guard lock(mutex_);
            status_.state = FleetUploadStatus::State::uploading;
            status_.current = object.key;
        }
        const Sent sent = sendFile(object);
        if (sent != Sent::ok) {
            return sent;
        }
    }
    // Segments have no event; their files alone complete them.
    if (!work.eventKey.empty()) {
        const S3Reply reply = client_->putObject(work.eventKey, work.eventBody,
                                                 {{"sha256", S3Client::sha256Hex(work.eventBody)}},
                                                 "application/json");
        if (!reply.ok()) {
            return failed(work.eventKey, reply);
        }
        ++counters_.objectsSent;
    }
    std::string detail = "{\"sent\":\"" + isoTimeText(SystemWallClock().now()) + "\"}";
    // The result stays ok, as the objects are in the store; without the mark the next plan lists
    // the item again, and its files are then found there.
    if (!ledger_.markSent(work.mark, detail)) {
        TROVIX_LOG_ERROR(logger_, "Fleet upload: what was sent cannot be noted in " +
                                      ledger_.folder().string() + "; it is checked again later");
    }
    if (work.kind == FleetWork::Kind::incident) {
        TROVIX_LOG_INFO(logger_, "Fleet upload: the incident " + work.incidentId +
                                     " is in the bucket (" + work.eventKey + ")");
    }
    return Sent::ok;
}

// Logs the failure, shows it in the status and sorts it into transient or refused, which decides
// between the growing pause and the long wait in run().
FleetUploader::Sent FleetUploader::failed(const std::string& what, const S3Reply& reply) {
    const std::string text = "Fleet upload of " + what + ": " + reply.describe() + hint(reply);
    if (fleetFailureIsTransient(reply)) {
        TROVIX_LOG_WARNING(logger_, text + "; again later");
        setState(FleetUploadStatus::State::retrying, reply.describe());
        return Sent::transient;
    }
    TROVIX_LOG_ERROR(logger_, text + "; nothing more goes until " + options_.config.file.string() +
                                  " or its credentials change");
    setState(FleetUploadStatus::State::refused, reply.describe() + hint(reply));
    return Sent::refused;
}

// Brings one file to its key: settles its hash, asks whether the store has it already, and sends
// it whole or in parts. `gone` covers a file that vanished or cannot be read, which should not
// hold up the items behind it.
FleetUploader::Sent FleetUploader::sendFile(const FleetObject& object) {
    const int descriptor = ::open(object.file.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        return Sent::gone;  // deleted since the plan was made
    }
    // Read from the open descriptor, so that size, time and hash belong to the same file even if
    // its name is given to another.
    struct stat status {};
    ::fstat(descriptor, &status);
    const std::int64_t size = status.st_size;
    const std::int64_t modified = modifiedNanoseconds(status);
    std::string error;
    // An upload under way knows the file's hash already, unless the file changed since.
    const auto underWay = ledger_.upload(object.file);
    std::string sha256;
    // Hashing a long video costs time, so the stored hash is used while size, time and key all
    // agree. The key counts because it holds the vehicle's name, which a new configuration can
    // change.
    if (underWay && underWay->size == size && underWay->modified == modified &&
        underWay->key == object.key) {
        sha256 = underWay->sha256;
    } else {
        const auto digest = digestOf(descriptor, error);
        if (!digest) {
            ::close(descriptor);
            TROVIX_LOG_WARNING(
                logger_, "Fleet upload: " + object.file.string() + " cannot be read: " + error);
            return Sent::gone;
        }
        sha256 = digest->sha256;
    }
    ::close(descriptor);
    // The hash decides, not the time: a file that was merely touched is hashed again and its
    // upload goes on.
    if (underWay && sha256 != underWay->sha256) {
        abortUpload(*underWay, "its file changed");
    }
    // With an upload of the same content under way the object is taken as not finished, and the
    // question to the store is saved.
    if (!underWay || sha256 != underWay->sha256) {
        const S3Reply head = client_->headObject(object.key);
        if (head.status == 200) {
            const auto length = head.headers.find("content-length");
            const auto stored = head.headers.find("x-amz-meta-sha256");
            // Compared by the hash stored with the object, since the ETag of an object sent in
            // parts is no digest of its content. If size or hash differs or is missing, the file
            // is sent again over the object.
            if (length != head.headers.end() && stored != head.headers.end() &&
                std::strtoll(length->second.c_str(), nullptr, 10) == size &&
                stored->second == sha256) {
                ++counters_.objectsAlreadyThere;
                return Sent::ok;
            }
        } else if (head.status != 404) {
            return failed(object.key, head);
        }
    }
    // A file of exactly partSize still goes in one request.
    if (size <= options_.partSize) {
        return sendWhole(object, sha256);
    }
    return sendInParts(object, sha256, modified);
}

FleetUploader::Sent FleetUploader::sendWhole(const FleetObject& object, const std::string& sha256) {
    const int descriptor = ::open(object.file.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        return Sent::gone;
    }
    struct stat status {};
    ::fstat(descriptor, &status);
    std::string bytes;
    const bool read = readRange(descriptor, 0, status.st_size, bytes);
    ::close(descriptor);
    // The file was opened anew since it was hashed, so the bytes in hand are checked: otherwise
    // the object could carry a hash that is not its own.
    if (!read || S3Client::sha256Hex(bytes) != sha256) {
        return Sent::gone;  // changed under us: the next pass sees it as it is then
    }
    const S3Reply reply = client_->putObject(object.key, bytes, {{"sha256", sha256}});
    if (!reply.ok()) {
        return failed(object.key, reply);
    }
    ++counters_.objectsSent;
    return Sent::ok;
}

// Begins a multipart upload or goes on with the one in the ledger, sends the parts still missing
// and completes it. The state is saved before the first part and after each one, so at most the
// part under way is lost.
FleetUploader::Sent FleetUploader::sendInParts(const FleetObject& object, const std::string& sha256,
                                               std::int64_t modified) {
    // Read again, as sendFile() may have aborted and removed it since.
    auto upload = ledger_.upload(object.file);
    if (upload && (upload->sha256 != sha256 || upload->key != object.key)) {
        abortUpload(*upload, "its file changed");
        upload.reset();
    }
    if (!upload) {
        const S3Reply created = client_->createMultipartUpload(object.key, {{"sha256", sha256}});
        const auto ids = S3Client::xmlValues(created.body, "UploadId");
        if (!created.ok() || ids.empty()) {
            return failed(object.key, created);
        }
        FleetLedger::Upload fresh;
        fresh.file = object.file;
        fresh.key = object.key;
        fresh.uploadId = ids.front();
        fresh.size = object.size;
        fresh.modified = modified;
        fresh.sha256 = sha256;
        // Kept with the upload, because the parts already sent were cut at this size: if the
        // option changes later, the offsets of the rest must not move.
        fresh.partSize = options_.partSize;
        struct stat status {};
        if (::stat(object.file.c_str(), &status) == 0) {
            fresh.size = status.st_size;
        }
        if (!ledger_.saveUpload(fresh)) {
            // Without its state a power cut would orphan the parts: not begun.
            client_->abortMultipartUpload(fresh.key, fresh.uploadId);
            TROVIX_LOG_ERROR(logger_, "Fleet upload: the upload's state cannot be written in " +
                                          ledger_.folder().string());
            return Sent::transient;
        }
        upload = fresh;
    }
    const int descriptor = ::open(object.file.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        abortUpload(*upload, "its file was deleted");
        return Sent::gone;
    }
    // Rounded up for a shorter last part: size 20 and partSize 8 give (20 + 7) / 8 = 3.
    const std::int64_t parts = (upload->size + upload->partSize - 1) / upload->partSize;
    std::string bytes;
    for (int number = 1; number <= parts; ++number) {
        if (std::any_of(upload->parts.begin(), upload->parts.end(),
                        [number](const auto& part) { return part.number == number; })) {
            continue;  // in the bucket before the restart
        }
        {
            std::lock_guard lock(mutex_);
            // Leaves the upload in the store and in the ledger, so the next start goes on with the
            // missing parts.
            if (stopping_) {
                ::close(descriptor);
                return Sent::transient;
            }
        }
        const std::int64_t offset = (number - 1) * upload->partSize;
        // In the example of 20 and 8, part 3 starts at 16 and is min(8, 4) = 4 long.
        const std::int64_t length = std::min(upload->partSize, upload->size - offset);
        if (!readRange(descriptor, offset, length, bytes)) {
            ::close(descriptor);
            abortUpload(*upload, "its file cannot be read any more");
            return Sent::gone;
        }
        const S3Reply reply = client_->uploadPart(upload->key, upload->uploadId, number, bytes);
        // Completing the upload needs each part's ETag, so a part accepted without one counts as
        // failed.
        const auto etag = reply.headers.find("etag");
        if (!reply.ok() || etag == reply.headers.end()) {
            ::close(descriptor);
            if (reply.errorCode() == "NoSuchUpload") {
                // The store forgot it (expired, or aborted elsewhere): begun again next time.
                ledger_.removeUpload(object.file);
                TROVIX_LOG_WARNING(logger_, "Fleet upload of " + object.key +
                                                ": the store no longer knows the upload; begun "
                                                "again");
                return Sent::transient;
            }
            // A lasting refusal gives up the parts. A 403 keeps them, since new credentials can go
            // on with the same upload.
            if (reply.answered() && !fleetFailureIsTransient(reply) && reply.status != 403) {
                abortUpload(*upload, "the store refused a part: " + reply.describe());
            }
            return failed(object.key, reply);
        }
        upload->parts.push_back({number, etag->second});
        if (!ledger_.saveUpload(*upload)) {
            TROVIX_LOG_WARNING(logger_,
                               "Fleet upload: the upload's state cannot be written; a "
                               "restart sends this part again");
        }
        ++counters_.partsSent;
        if (options_.partSent) {
            // Called on the uploader's thread with no lock held, after the part's state was
            // written.
            options_.partSent(upload->key, number);
        }
    }
    ::close(descriptor);
    std::vector<S3Client::UploadedPiece> sent;
    for (const auto& part : upload->parts) {
        sent.push_back({part.number, part.etag});
    }
    // S3 takes the list in ascending order of part number and refuses any other.
    std::sort(sent.begin(), sent.end(),
              [](const auto& a, const auto& b) { return a.number < b.number; });
    const S3Reply completed = client_->completeMultipartUpload(upload->key, upload->uploadId, sent);
    if (!completed.ok()) {
        if (completed.errorCode() == "NoSuchUpload") {
            // With the state gone the next pass asks for the object first, and so finds one that
            // was completed although the answer got lost.
            ledger_.removeUpload(object.file);
            return Sent::transient;
        }
        if (completed.answered() && !fleetFailureIsTransient(completed) &&
            completed.status != 403) {
            abortUpload(*upload, "the store refused to complete it: " + completed.describe());
        }
        return failed(object.key, completed);
    }
    // Removed once the store has confirmed; a loss of power before that leaves a state that can
    // still be completed.
    ledger_.removeUpload(object.file);
    ++counters_.objectsSent;
    return Sent::ok;
}

void FleetUploader::abortUpload(const FleetLedger::Upload& upload, const std::string& why) {
    const S3Reply reply = client_->abortMultipartUpload(upload.key, upload.uploadId);
    // 404 means that the store has no such upload any more, which is as good as aborted. The parts
    // take up room there until then, so the state goes just in these two cases.
    if (reply.ok() || reply.status == 404) {
        ledger_.removeUpload(upload.file);
        ++counters_.uploadsAborted;
        TROVIX_LOG_INFO(
            logger_, "Fleet upload: the upload of " + upload.key + " is abandoned (" + why + ")");
    } else {
        // Kept, so that the abort is tried again on the next pass rather than forgotten.
        TROVIX_LOG_WARNING(logger_, "Fleet upload: the upload of " + upload.key +
                                        " cannot be aborted yet: " + reply.describe());
    }
}

void FleetUploader::abortAbandoned() {
    // uploads() returns a list of its own, so abortUpload() may remove entries during the loop.
    for (const auto& upload : ledger_.uploads()) {
        std::error_code error;
        if (!std::filesystem::is_regular_file(upload.file, error)) {
            abortUpload(upload, "its file was deleted");
        }
    }
}

}  // namespace trovix
