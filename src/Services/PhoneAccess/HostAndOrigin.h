#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Web/HttpServer.h"

namespace trovix {

// Who a request is meant for and who asks it. A page on another site can make a phone's
// browser send requests here, under a name of its own that it points at this computer's
// address (so that the browser counts them as that site's): such requests name a host that
// is not this computer's (421), and a change they ask for carries that site as its Origin or
// Referer (403).
class HostAndOrigin {
public:
    using Addresses = std::function<std::vector<std::string>()>;

    // `names`: the host names this computer answers to, in any case (its hostname,
    // "localhost"); `addresses`: its own IPv4 and IPv6 addresses, asked again now and then as
    // the networks come and go.
    HostAndOrigin(std::vector<std::string> names, Addresses addresses);

    // The refusal for `request`, or nothing when it may be answered.
    std::optional<HttpResponse> refusal(const HttpRequest& request) const;
    // Whether a Host header names this computer: one of its names or addresses (an IPv6 one
    // in brackets), with or without a port.
    bool isOurs(const std::string& host) const;

    // This computer's own names: its hostname, the same under ".local", "localhost", and
    // `more`.
    static std::vector<std::string> namesOfThisComputer(const std::vector<std::string>& more);

private:
    std::vector<std::string> ourAddresses() const;

    std::vector<std::string> names_;
    Addresses addresses_;
    mutable std::mutex mutex_;
    mutable std::vector<std::string> known_;
    mutable std::chrono::steady_clock::time_point askedAt_{};
};

}  // namespace trovix
