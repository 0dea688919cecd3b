/*
 * Decides whether a request is meant for this computer and, when it would change something,
 * whether this server's own page asked it. refusal() first puts the Host header through isOurs(),
 * which looks a literal address up in a briefly kept list and other text among the names fixed at
 * construction; then it compares Origin or Referer with that same Host. Both sides are brought to
 * one spelling before they are compared. The address list is the state that changes after
 * construction, and the mutex guards it.
 */
#include "Services/PhoneAccess/HostAndOrigin.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>

namespace trovix {
namespace {

std::string lowerCase(std::string text) {
    // The unsigned char parameter matters: std::tolower is undefined for the negative values that
    // bytes above 0x7f have where char is signed.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool isPort(const std::string& text) {
    // Five digits at most keep std::stol from overflowing and throwing, and digits alone rule out
    // the sign and spaces it would accept; "65536" gets through here and fails the range below.
    if (text.empty() || text.size() > 5 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    const long number = std::stol(text);
    return number >= 1 && number <= 65535;
}

// An address's one spelling ("::1" for "0:0::1"), or empty when `text` is not one.
std::string canonicalAddress(const std::string& text, bool v6) {
    unsigned char bytes[sizeof(in6_addr)] = {};
    char canonical[INET6_ADDRSTRLEN] = {};
    const int family = v6 ? AF_INET6 : AF_INET;
    if (inet_pton(family, text.c_str(), bytes) != 1 ||
        inet_ntop(family, bytes, canonical, sizeof canonical) == nullptr) {
        return {};
    }
    return canonical;
}

bool changes(const std::string& method) {
    // An unknown method counts as a change, so it has to pass the origin check too.
    return method != "GET" && method != "HEAD" && method != "OPTIONS";
}

HttpResponse refused(int status, const std::string& message) {
    // The message goes into the JSON unescaped, so it must hold no quote or backslash.
    HttpResponse response = HttpResponse::json(status, "{\"error\":\"" + message + "\"}");
    response.headers.emplace_back("X-Content-Type-Options", "nosniff");
    response.headers.emplace_back("Cache-Control", "no-store");
    return response;
}

}  // namespace

HostAndOrigin::HostAndOrigin(std::vector<std::string> names, Addresses addresses)
    : addresses_(std::move(addresses)) {
    for (std::string& name : names) {
        // The same form isOurs() gives a Host: "Car.Local." is kept as "car.local".
        name = lowerCase(std::move(name));
        if (!name.empty() && name.back() == '.') {
            name.pop_back();
        }
        if (!name.empty()) {
            names_.push_back(std::move(name));
        }
    }
}

std::vector<std::string> HostAndOrigin::ourAddresses() const {
    std::lock_guard lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    // An empty list is never relied on: it is asked for again at each call, a filled one once it
    // is over two seconds old.
    if (known_.empty() || now - askedAt_ > std::chrono::seconds(2)) {
        askedAt_ = now;
        known_.clear();
        for (const std::string& address : addresses_()) {
            const bool v6 = address.find(':') != std::string::npos;
            // The zone is cut off first, since inet_pton takes none: "fe80::1%eth0" is kept as
            // "fe80::1".
            const std::string canonical =
                canonicalAddress(address.substr(0, address.find('%')), v6);
            if (!canonical.empty()) {
                known_.push_back(canonical);
            }
        }
    }
    return known_;
}

bool HostAndOrigin::isOurs(const std::string& given) const {
    const std::string host = lowerCase(given);
    std::string name;
    std::string port;
    bool v6 = false;
    if (!host.empty() && host.front() == '[') {
        const auto close = host.find(']');
        if (close == std::string::npos) {
            return false;
        }
        name = host.substr(1, close - 1);
        const std::string rest = host.substr(close + 1);
        if (!rest.empty() && (rest.front() != ':' || !isPort(port = rest.substr(1)))) {
            return false;
        }
        v6 = true;
    } else {
        // The first colon ends the name, so an IPv6 address without brackets, such as "::1",
        // leaves an empty name and is refused.
        const auto colon = host.find(':');
        name = host.substr(0, colon);
        if (colon != std::string::npos && !isPort(port = host.substr(colon + 1))) {
            return false;
        }
    }
    if (name.empty()) {
        return false;
    }
    const std::string address = canonicalAddress(name, v6);
    // Text that is an address is judged by the address list alone, whatever the names say.
    if (!address.empty()) {
        const auto ours = ourAddresses();
        return std::find(ours.begin(), ours.end(), address) != ours.end();
    }
    if (v6) {
        return false;  // brackets hold an address, never a name
    }
    if (name.back() == '.') {
        name.pop_back();
    }
    return std::find(names_.begin(), names_.end(), name) != names_.end();
}

std::optional<HttpResponse> HostAndOrigin::refusal(const HttpRequest& request) const {
    const std::string host = request.header("host");
    if (!isOurs(host)) {
        return refused(421, "this server does not answer to that name");
    }
    if (!changes(request.method)) {
        return std::nullopt;
    }
    // A browser says which page asked (Origin, or at least Referer); a change is done only
    // when that page is this server's own. A client that says nothing is no browser page.
    std::string from = request.header("origin");
    if (from.empty()) {
        from = request.header("referer");
    }
    if (from.empty()) {
        return std::nullopt;
    }
    // Host keeps its port here, so a page on another port of this computer counts as another site.
    const std::string ours = "http://" + lowerCase(host);
    const std::string asked = lowerCase(from);
    const bool same =
        asked == ours || (asked.size() > ours.size() && asked.compare(0, ours.size(), ours) == 0 &&
                          (asked[ours.size()] == '/' || asked[ours.size()] == '?'));
    if (!same) {
        return refused(403, "a change asked by another site");
    }
    return std::nullopt;
}

std::vector<std::string> HostAndOrigin::namesOfThisComputer(const std::vector<std::string>& more) {
    std::vector<std::string> names{"localhost"};
    // Zeroed and one byte longer than the size passed on, so the name stays terminated even when
    // it is cut short.
    char hostname[HOST_NAME_MAX + 1] = {};
    if (gethostname(hostname, sizeof hostname - 1) == 0 && hostname[0] != '\0') {
        names.emplace_back(hostname);
        names.emplace_back(std::string(hostname) + ".local");
    }
    names.insert(names.end(), more.begin(), more.end());
    return names;
}

}  // namespace trovix
