#include "Services/PhoneAccess/PhoneAccessRoutes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "Platform/Security/Secrets.h"
#include "Services/Location/GpxTrack.h"
#include "Services/PhoneAccess/HttpRange.h"
#include "Services/PhoneAccess/PhonePage.h"
#include "Services/RecordsExport/PeopleNames.h"

namespace trovix {
namespace {

HttpResponse withSecurityHeaders(HttpResponse response) {
    response.headers.emplace_back("X-Content-Type-Options", "nosniff");
    response.headers.emplace_back("Referrer-Policy", "no-referrer");
    response.headers.emplace_back("X-Frame-Options", "DENY");
    return response;
}

HttpResponse error(int status, const std::string& message) {
    return HttpResponse::json(status, nlohmann::json{{"error", message}}.dump());
}

HttpResponse methodNotAllowed(const std::string& allowed) {
    HttpResponse response = error(405, "method not allowed");
    response.headers.emplace_back("Allow", allowed);
    return response;
}

// What a pairing request carries: "code=123456" or "secret=HEX" (a form), or {"code": "123456"}
// or {"secret": "HEX"} (JSON). Both empty when it is neither.
struct PairingProof {
    std::string code;
    std::string secret;
};

PairingProof proofIn(const HttpRequest& request) {
    PairingProof proof;
    if (request.header("content-type").rfind("application/json", 0) == 0) {
        const auto body = nlohmann::json::parse(request.body, nullptr, false);
        if (body.is_object()) {
            if (body.contains("code") && body["code"].is_string()) {
                proof.code = body["code"].get<std::string>();
            } else if (body.contains("secret") && body["secret"].is_string()) {
                proof.secret = body["secret"].get<std::string>();
            }
        }
    } else if (request.body.rfind("code=", 0) == 0) {
        proof.code = request.body.substr(5);
    } else if (request.body.rfind("secret=", 0) == 0) {
        proof.secret = request.body.substr(7);
    }
    if (proof.code.size() != 6 || proof.code.find_first_not_of("0123456789") != std::string::npos) {
        proof.code.clear();
    }
    if (proof.secret.size() != 2 * PhonePairing::secretBytes ||
        proof.secret.find_first_not_of("0123456789abcdef") != std::string::npos) {
        proof.secret.clear();
    }
    return proof;
}

const PhoneRecord* find(const RecorderSnapshot& snapshot, const std::string& name) {
    for (const PhoneRecord& record : snapshot.records) {
        if (record.name == name) {
            return &record;
        }
    }
    return nullptr;
}

// How long a live picture is waited for before the answer is that none comes.
constexpr auto kPatience = std::chrono::seconds(20);

std::string withoutExtension(const std::string& name) {
    const auto dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

// A name asked for that no segment can have: a control character (a NUL among them, which
// would cut it short wherever it is taken as a C string) or a backslash. Refused before any
// list is looked at, so that nothing is done to a name that is a prefix of it.
bool unacceptableName(const std::string& name) {
    return std::any_of(name.begin(), name.end(),
                       [](unsigned char c) { return c < 0x20 || c == 0x7f || c == '\\'; });
}

// A listed file, opened only when it is a regular file itself: a link (to /etc/passwd, say)
// is not followed, and a FIFO or a device put in a segment's place is refused at once
// instead of holding the handler until a writer comes. -1 otherwise.
int openRegularFile(const std::filesystem::path& file, struct stat& status) {
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        return -1;
    }
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        return -1;
    }
    return descriptor;
}

bool isRegularFile(const std::filesystem::path& file) {
    std::error_code failed;
    return std::filesystem::is_regular_file(std::filesystem::symlink_status(file, failed));
}

}  // namespace

PhoneAccessRoutes::PhoneAccessRoutes(std::shared_ptr<PhonePairing> pairing,
                                     std::shared_ptr<IPhoneAccessRecorder> recorder,
                                     std::shared_ptr<LiveView> liveView,
                                     std::shared_ptr<ThumbnailCache> thumbnails,
                                     std::function<double()> now)
    : pairing_(std::move(pairing)),
      recorder_(std::move(recorder)),
      liveView_(std::move(liveView)),
      thumbnails_(std::move(thumbnails)),
      now_(std::move(now)) {}

HttpResponse PhoneAccessRoutes::handle(const HttpRequest& request) const {
    const std::string& path = request.path;
    if (unacceptableName(path)) {
        return withSecurityHeaders(error(400, "bad name"));
    }
    if (path == "/" || path == "/app.js" || path == "/app.css") {
        if (request.method != "GET" && request.method != "HEAD") {
            return withSecurityHeaders(methodNotAllowed("GET, HEAD"));
        }
        return withSecurityHeaders(PhonePage::asset(path));
    }
    if (path == "/api/pair") {
        return withSecurityHeaders(request.method == "POST" ? pair(request)
                                                            : methodNotAllowed("POST"));
    }
    const std::string session = request.cookie(sessionCookie);
    if (!pairing_->isSession(session, now_())) {
        return withSecurityHeaders(error(401, "not paired"));
    }
    HttpResponse response;
    if (path == "/api/state") {
        response = request.method == "GET" ? state(session) : methodNotAllowed("GET");
    } else if (path == "/api/records") {
        response = request.method == "GET" ? list() : methodNotAllowed("GET");
    } else if (path == "/api/incidents") {
        response = request.method == "GET" ? incidents() : methodNotAllowed("GET");
    } else if (path.rfind("/thumbnails/", 0) == 0) {
        response = request.method == "GET" ? thumbnail(path.substr(12)) : methodNotAllowed("GET");
    } else if (path == "/live.mjpg" || path == "/live.jpg") {
        response = request.method == "GET" ? live(path == "/live.mjpg") : methodNotAllowed("GET");
    } else if (path == "/api/logout") {
        response = logOut(request, session);
    } else if (path == "/api/protect" || path == "/api/start" || path == "/api/stop" ||
               path.rfind("/api/records/", 0) == 0) {
        response = change(request, session);
    } else if (path.rfind("/records/", 0) == 0) {
        response = request.method == "GET" || request.method == "HEAD"
                       ? download(request, path.substr(9))
                       : methodNotAllowed("GET, HEAD");
    } else {
        response = error(404, "not found");
    }
    if (response.fileDescriptor >= 0) {
        // A download ends too when its phone is forgotten or logs out.
        response.stillAllowed = [pairing = pairing_, session, now = now_] {
            return pairing->isSession(session, now());
        };
    }
    if (response.stream) {
        // A phone forgotten or logged out meanwhile is sent no more of it.
        response.stream = [next = std::move(response.stream), pairing = pairing_, session,
                           now = now_](std::string& chunk) {
            return pairing->isSession(session, now()) && next(chunk) &&
                   pairing->isSession(session, now());
        };
    }
    const bool cachingSaid =
        std::any_of(response.headers.begin(), response.headers.end(),
                    [](const auto& header) { return header.first == "Cache-Control"; });
    if (!cachingSaid) {
        response.headers.emplace_back("Cache-Control", "no-store");
    }
    response.trustedClient = true;
    return withSecurityHeaders(std::move(response));
}

// Only while the driver holds the pairing window open; what is not a code or a secret at all
// is refused without counting as a wrong one.
HttpResponse PhoneAccessRoutes::pair(const HttpRequest& request) const {
    const PairingProof proof = proofIn(request);
    if (proof.code.empty() && proof.secret.empty()) {
        return error(400, "a pairing code is 6 digits");
    }
    const PhonePairing::Attempt attempt = proof.code.empty()
                                              ? pairing_->pairWithSecret(proof.secret, now_())
                                              : pairing_->pair(proof.code, now_());
    switch (attempt.outcome) {
        case PhonePairing::Outcome::paired: {
            HttpResponse response = HttpResponse::json(200, R"({"paired":true})");
            response.headers.emplace_back(
                "Set-Cookie", std::string(sessionCookie) + "=" + attempt.sessionToken +
                                  "; Path=/; Max-Age=" +
                                  std::to_string(static_cast<long>(PhonePairing::sessionSeconds)) +
                                  "; HttpOnly; SameSite=Strict");
            response.trustedClient = true;
            return response;
        }
        case PhonePairing::Outcome::windowClosed:
            return HttpResponse::json(
                403, nlohmann::json{{"error",
                                     "pairing is closed: on the car's screen, choose "
                                     "Pair a phone"},
                                    {"pairing", "closed"}}
                         .dump());
        case PhonePairing::Outcome::wrongCode:
            break;
    }
    if (attempt.wrongCodesLeft == 0) {
        return HttpResponse::json(
            403, nlohmann::json{{"error", "wrong code: too many, pairing is closed"},
                                {"pairing", "closed"}}
                     .dump());
    }
    return HttpResponse::json(
        403,
        nlohmann::json{{"error", "wrong code"}, {"wrongCodesLeft", attempt.wrongCodesLeft}}.dump());
}

HttpResponse PhoneAccessRoutes::logOut(const HttpRequest& request,
                                       const std::string& session) const {
    if (request.method != "POST") {
        return methodNotAllowed("POST");
    }
    if (!secrets::equalInConstantTime(request.header(changeTokenHeader),
                                      PhonePairing::changeTokenFor(session))) {
        return error(403, "missing or wrong change token");
    }
    pairing_->endSession(session);
    HttpResponse response = HttpResponse::json(200, R"({"loggedOut":true})");
    response.headers.emplace_back("Set-Cookie", std::string(sessionCookie) +
                                                    "=; Path=/; Max-Age=0; HttpOnly; "
                                                    "SameSite=Strict");
    return response;
}

HttpResponse PhoneAccessRoutes::state(const std::string& session) const {
    const RecorderSnapshot snapshot = recorder_->snapshot();
    nlohmann::json state{{"recording", snapshot.recording},
                         {"status", snapshot.status},
                         {"statusTime", snapshot.statusTime},
                         {"changeToken", PhonePairing::changeTokenFor(session)}};
    if (snapshot.card) {
        const PhoneCard& card = *snapshot.card;
        nlohmann::json told{{"known", card.known},
                            {"wearPercent", card.wearPercent},
                            {"bytesWritten", card.bytesWritten},
                            {"capacity", card.capacity},
                            {"endurance", card.endurance},
                            {"replaceBy", nullptr},
                            {"check", nullptr}};
        if (card.replaceBy) {
            told["replaceBy"] = *card.replaceBy;
        }
        if (!card.check.empty()) {
            told["check"] = {{"result", card.check},
                             {"words", card.checkWords},
                             {"segment", card.checkedSegment},
                             {"time", card.checkTime}};
        }
        state["card"] = std::move(told);
    }
    return HttpResponse::json(200, state.dump());
}

HttpResponse PhoneAccessRoutes::list() const {
    const RecorderSnapshot snapshot = recorder_->snapshot();
    if (thumbnails_) {
        // Pictures of segments gone (the loop's, or deleted) go too; looked at now and then.
        std::lock_guard lock(sweepMutex_);
        if (now_() - lastSweep_ >= 10) {
            lastSweep_ = now_();
            thumbnails_->keepOnly(snapshot.records);
        }
    }
    nlohmann::json records = nlohmann::json::array();
    for (const PhoneRecord& record : snapshot.records) {
        // Only what is a regular file itself counts: a link in a segment's place says nothing
        // of what it points to.
        std::error_code failed;
        const bool movie = isRegularFile(record.file);
        const auto size = movie ? std::filesystem::file_size(record.file, failed) : 0;
        const TrackMarks marks = GpxTrack::marks(GpxTrack::fileFor(record.file));
        nlohmann::json listed{
            {"name", record.name},       {"saved", record.saved},
            {"start", record.start},     {"duration", record.duration},
            {"size", failed ? 0 : size}, {"track", isRegularFile(GpxTrack::fileFor(record.file))},
            {"impact", marks.impact},    {"timeLapse", marks.timeLapse}};
        if (record.framesExpected >= 0) {  // older segments have none
            listed["framesExpected"] = record.framesExpected;
            listed["framesWritten"] = record.framesWritten;
        }
        records.push_back(std::move(listed));
    }
    nlohmann::json gaps = nlohmann::json::array();
    for (const PhoneGap& gap : snapshot.gaps) {
        gaps.push_back({{"from", gap.from},
                        {"to", gap.to},
                        {"seconds", gap.to - gap.from},
                        {"cause", gap.cause},
                        {"words", gap.words}});
    }
    return HttpResponse::json(200, nlohmann::json{{"records", records}, {"gaps", gaps}}.dump());
}

// The kept moments, newest first; a segment is fetched by its name under /records/ as any.
HttpResponse PhoneAccessRoutes::incidents() const {
    const RecorderSnapshot snapshot = recorder_->snapshot();
    nlohmann::json incidents = nlohmann::json::array();
    for (const PhoneIncident& incident : snapshot.incidents) {
        nlohmann::json segments = nlohmann::json::array();
        for (const auto& [name, state] : incident.segments) {
            segments.push_back({{"name", name}, {"state", state}});
        }
        nlohmann::json told{{"id", incident.id},         {"kind", incident.kind},
                            {"reason", incident.reason}, {"kept", incident.kept},
                            {"time", incident.time},     {"segments", std::move(segments)}};
        if (!incident.first.empty()) {
            told["first"] = incident.first;
        }
        if (!incident.office.empty()) {
            told["office"] = incident.office;
        }
        if (std::error_code error;
            !incident.clip.empty() && std::filesystem::is_regular_file(incident.clip, error)) {
            told["clip"] = incident.id + ".mp4";  // under /records/, as a segment
            auto manifest = incident.clip;
            if (std::filesystem::is_regular_file(manifest += ".json", error)) {
                told["manifest"] = incident.id + ".mp4.json";
            }
        }
        if (incident.peakG) {
            told["peakG"] = *incident.peakG;
        }
        if (incident.latitude && incident.longitude) {
            told["place"] = {{"latitude", *incident.latitude}, {"longitude", *incident.longitude}};
        }
        if (incident.speed) {
            told["speed"] = *incident.speed;
        }
        incidents.push_back(std::move(told));
    }
    return HttpResponse::json(200, nlohmann::json{{"incidents", incidents}}.dump());
}

HttpResponse PhoneAccessRoutes::change(const HttpRequest& request,
                                       const std::string& session) const {
    const std::string& path = request.path;
    std::string name;
    std::string action;
    if (path == "/api/protect" || path == "/api/start" || path == "/api/stop") {
        if (request.method != "POST") {
            return methodNotAllowed("POST");
        }
        action = path.substr(5);
    } else {
        name = path.substr(std::string("/api/records/").size());
        static const std::string saveSuffix = "/save";
        if (name.size() > saveSuffix.size() &&
            name.compare(name.size() - saveSuffix.size(), saveSuffix.size(), saveSuffix) == 0) {
            name.resize(name.size() - saveSuffix.size());
            if (request.method != "POST") {
                return methodNotAllowed("POST");
            }
            action = "save";
        } else {
            if (request.method != "DELETE") {
                return methodNotAllowed("DELETE");
            }
            action = "delete";
        }
    }
    if (!secrets::equalInConstantTime(request.header(changeTokenHeader),
                                      PhonePairing::changeTokenFor(session))) {
        return error(403, "missing or wrong change token");
    }
    if (action == "protect") {
        return recorder_->protect() ? HttpResponse::json(200, R"({"protected":true})")
                                    : error(409, "not recording");
    }
    if (action == "start" || action == "stop") {
        const bool done =
            action == "start" ? recorder_->startRecording() : recorder_->stopRecording();
        return done ? HttpResponse::json(200, R"({"done":true})")
                    : error(409, action == "start" ? "already recording" : "not recording");
    }
    const RecorderSnapshot snapshot = recorder_->snapshot();
    const PhoneRecord* record = find(snapshot, name);
    if (record == nullptr) {
        return error(404, "no such segment");
    }
    if (action == "save") {
        if (record->saved) {
            return HttpResponse::json(200, R"({"saved":true})");
        }
        return recorder_->save(*record) ? HttpResponse::json(200, R"({"saved":true})")
                                        : error(409, "could not be saved");
    }
    return recorder_->remove(*record) ? HttpResponse::json(200, R"({"deleted":true})")
                                      : error(409, "could not be deleted");
}

// "/thumbnails/<segment>.jpg": a listed segment's first picture.
HttpResponse PhoneAccessRoutes::thumbnail(const std::string& name) const {
    const RecorderSnapshot snapshot = recorder_->snapshot();
    const std::string movie = withoutExtension(name);
    const PhoneRecord* record = name == movie + ".jpg" ? find(snapshot, movie) : nullptr;
    if (record == nullptr || !thumbnails_) {
        return error(404, "no such segment");
    }
    // The movie is read by the picture maker, which follows links and waits on a FIFO.
    struct stat status {};
    const int movieFile = openRegularFile(record->file, status);
    if (movieFile < 0) {
        return error(404, "the segment cannot be read");
    }
    ::close(movieFile);
    HttpResponse response;
    response.body = thumbnails_->jpegFor(*record);
    if (response.body.empty()) {
        return error(404, "the segment cannot be read");
    }
    response.contentType = "image/jpeg";
    response.headers.emplace_back("Cache-Control", "private, max-age=86400");
    return response;
}

// The composed picture: one JPEG, or a stream of them (a picture replacing the one before, as
// browsers show in an image). A stream ends when no picture comes for a while (nothing
// recorded); the page asks again.
HttpResponse PhoneAccessRoutes::live(bool stream) const {
    if (!liveView_) {
        return error(503, "no live view");
    }
    if (!stream) {
        const auto picture = liveView_->next(0, kPatience);
        if (!picture) {
            return error(503, "no picture: the camera is not composing");
        }
        HttpResponse response;
        response.contentType = "image/jpeg";
        response.body = *picture->jpeg;
        return response;
    }
    HttpResponse response;
    response.contentType = "multipart/x-mixed-replace; boundary=trovixframe";
    response.stream = [view = liveView_, shown = std::uint64_t{0}](std::string& chunk) mutable {
        const auto picture = view->next(shown, kPatience);
        if (!picture) {
            return false;
        }
        shown = picture->sequence;
        chunk = "--trovixframe\r\nContent-Type: image/jpeg\r\nContent-Length: " +
                std::to_string(picture->jpeg->size()) + "\r\n\r\n" + *picture->jpeg + "\r\n";
        return true;
    };
    return response;
}

// "/records/<segment>.mov" is the movie, "/records/<segment>.gpx" its track; nothing else.
HttpResponse PhoneAccessRoutes::download(const HttpRequest& request,
                                         const std::string& name) const {
    const RecorderSnapshot snapshot = recorder_->snapshot();
    std::filesystem::path file;
    std::string contentType = "video/quicktime";
    std::string saveAs;
    if (const PhoneRecord* record = find(snapshot, name)) {
        file = record->file;
    } else if (const auto clip = std::find_if(snapshot.incidents.begin(), snapshot.incidents.end(),
                                              [&](const PhoneIncident& incident) {
                                                  return !incident.clip.empty() &&
                                                         (name == incident.id + ".mp4" ||
                                                          name == incident.id + ".mp4.json");
                                              });
               clip != snapshot.incidents.end()) {
        // "/records/<incident>.mp4": the incident's one clip; "<incident>.mp4.json", the signed
        // manifest beside it ("<clip name>.json").
        file = clip->clip;
        contentType = "video/mp4";
        saveAs = clip->clipName;
        if (name.ends_with(".json")) {
            file += ".json";
            contentType = "application/json";
            saveAs += ".json";
        }
    } else {
        const std::string base = withoutExtension(name);
        if (name == base + ".gpx") {
            if (const PhoneRecord* owner = find(snapshot, base + ".mov")) {
                file = GpxTrack::fileFor(owner->file);
                contentType = "application/gpx+xml";
            }
        }
    }
    if (file.empty()) {
        return error(404, "no such segment");
    }
    // Opened once: a segment the loop deletes meanwhile is still read whole from here.
    struct stat status {};
    const int descriptor = openRegularFile(file, status);
    if (descriptor < 0) {
        return error(404, "no such segment");
    }
    const auto size = static_cast<std::uint64_t>(status.st_size);
    bool unsatisfiable = false;
    const auto range = ByteRange::parse(request.header("range"), size, unsatisfiable);
    if (unsatisfiable) {
        ::close(descriptor);
        HttpResponse response = error(416, "range not satisfiable");
        response.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
        return response;
    }
    HttpResponse response;
    response.status = range ? 206 : 200;
    response.contentType = contentType;
    response.fileDescriptor = descriptor;
    response.fileOffset = range ? range->first : 0;
    response.fileLength = range ? range->length : size;
    response.headers.emplace_back("Accept-Ranges", "bytes");
    if (range) {
        response.headers.emplace_back("Content-Range", range->contentRange(size));
    }
    response.headers.emplace_back("Cache-Control", "private, max-age=3600");
    // Saved under the name a person reads ("Trovix 2027-01-02 18-00-47.mov"); a movie stays
    // inline for the page's player.
    response.headers.emplace_back(
        "Content-Disposition",
        std::string(contentType == "video/quicktime" ? "inline" : "attachment") + "; filename=\"" +
            (saveAs.empty() ? PeopleNames::forFile(file) : saveAs) + "\"");
    return response;
}

}  // namespace trovix
