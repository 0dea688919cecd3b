#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "Platform/Web/HttpServer.h"
#include "Services/PhoneAccess/IPhoneAccessRecorder.h"
#include "Services/PhoneAccess/LiveView.h"
#include "Services/PhoneAccess/PhonePairing.h"
#include "Services/PhoneAccess/ThumbnailCache.h"

namespace trovix {

// The phone page's requests, answered: the page itself, pairing, and behind a paired
// session the JSON interface under /api/ and the segments' files under /records/. Only names
// the recorder lists are ever opened; a change needs the session's change token. Runs on the
// server's connection threads.
class PhoneAccessRoutes {
public:
    static constexpr const char* sessionCookie = "trovix_session";
    static constexpr const char* changeTokenHeader = "x-trovix-change";

    PhoneAccessRoutes(std::shared_ptr<PhonePairing> pairing,
                      std::shared_ptr<IPhoneAccessRecorder> recorder,
                      std::shared_ptr<LiveView> liveView,
                      std::shared_ptr<ThumbnailCache> thumbnails, std::function<double()> now);

    HttpResponse handle(const HttpRequest& request) const;

private:
    HttpResponse pair(const HttpRequest& request) const;
    HttpResponse logOut(const HttpRequest& request, const std::string& session) const;
    HttpResponse state(const std::string& session) const;
    HttpResponse list() const;
    HttpResponse incidents() const;
    HttpResponse change(const HttpRequest& request, const std::string& session) const;
    HttpResponse download(const HttpRequest& request, const std::string& name) const;
    HttpResponse live(bool stream) const;
    HttpResponse thumbnail(const std::string& name) const;

    std::shared_ptr<PhonePairing> pairing_;
    std::shared_ptr<IPhoneAccessRecorder> recorder_;
    std::shared_ptr<LiveView> liveView_;
    std::shared_ptr<ThumbnailCache> thumbnails_;
    mutable std::mutex sweepMutex_;
    mutable double lastSweep_ = 0;
    std::function<double()> now_;
};

}  // namespace trovix
