// Which Host a request may name and which page may ask for a change: a page on another site
// points a name of its own at this computer's address (so the phone's browser sends that name
// as the Host) and asks for changes from its own origin.
#include <gtest/gtest.h>

#include "Services/PhoneAccess/HostAndOrigin.h"

namespace trovix {
namespace {

// An empty origin or referer leaves that header out altogether, so those cases test a missing
// header and not an empty one. The host is set even when empty: the case with "" sends a Host
// header that holds nothing.
HttpRequest requestFor(const std::string& method, const std::string& host,
                       const std::string& origin = {}, const std::string& referer = {}) {
    HttpRequest request;
    request.method = method;
    request.path = "/api/protect";
    request.headers["host"] = host;
    if (!origin.empty()) {
        request.headers["origin"] = origin;
    }
    if (!referer.empty()) {
        request.headers["referer"] = referer;
    }
    return request;
}

class HostAndOriginTest : public ::testing::Test {
protected:
    // The names are given in mixed case and with a closing dot, the addresses in long form and
    // with a zone, so a request matches only if both sides are brought to one form: the short
    // [::1] has to find the long spelling here, and fe80::1 has to find the entry with %wlan0.
    HostAndOrigin door_{{"Car-Laptop", "trovix.local."}, [] {
                            return std::vector<std::string>{"127.0.0.1", "192.168.4.1",
                                                            "0:0:0:0:0:0:0:1", "fe80::1%wlan0"};
                        }};
};

TEST_F(HostAndOriginTest, OnlyThisComputersNamesAndAddressesAreAnswered) {
    struct Case {
        const char* host;
        bool ours;
    };
    const Case cases[] = {
        {"127.0.0.1", true},
        {"127.0.0.1:8080", true},
        {"192.168.4.1:8080", true},
        {"[::1]:8080", true},
        {"[::1]", true},
        {"[0::1]:8080", true},  // another spelling of the same address
        {"[fe80::1]:8080", true},
        {"car-laptop:8080", true},  // names in any case
        {"CAR-LAPTOP", true},
        {"trovix.local:8080", true},
        {"trovix.local.:8080", true},
        {"evil.example", false},
        {"evil.example:8080", false},
        {"192.168.4.2:8080", false},  // an address, but another computer's
        {"127.1:8080", false},        // not an address's one spelling, and no name
        {"0x7f.0.0.1", false},
        {"car-laptop.evil.example", false},
        {"[car-laptop]:8080", false},  // brackets hold addresses only
        {"[::1:8080", false},
        {"[::1]8080", false},
        {"127.0.0.1:", false},
        {"127.0.0.1:0", false},
        {"127.0.0.1:65536", false},
        {"127.0.0.1:80x", false},
        {"127.0.0.1:8080:1", false},
        {"", false},
        {":8080", false},
    };
    for (const Case& item : cases) {
        EXPECT_EQ(door_.isOurs(item.host), item.ours) << item.host;
        // The same host is tried again as part of a whole request. A GET without Origin or Referer
        // leaves only the Host to object to, so a refusal has to be 421; no refusal at all is
        // counted as 200.
        const auto refusal = door_.refusal(requestFor("GET", item.host));
        EXPECT_EQ(refusal ? refusal->status : 200, item.ours ? 200 : 421) << item.host;
    }
}

TEST_F(HostAndOriginTest, AChangeIsDoneOnlyWhenAskedByThisServersOwnPage) {
    // One of this computer's addresses, so no case is turned away for its Host and each 403 below
    // comes from the check of Origin or Referer.
    const std::string host = "192.168.4.1:8080";
    struct Case {
        const char* what;
        std::string method;
        std::string origin;
        std::string referer;
        int status;
    };
    // Origin is looked at first, Referer only when there is no Origin, and a change with neither
    // goes through. Scheme, address and port have to match whole: the origin ending in 8080.evil
    // begins with our entire origin, so comparing beginnings would let it in. Of a Referer, the
    // path and query do not count.
    const std::vector<Case> cases = {
        {"its own page", "POST", "http://192.168.4.1:8080", "", 200},
        {"its own page, in capitals", "DELETE", "HTTP://192.168.4.1:8080", "", 200},
        {"its own page by Referer", "POST", "", "http://192.168.4.1:8080/?x=1", 200},
        {"its own page by Referer without a path", "POST", "", "http://192.168.4.1:8080", 200},
        {"no page said: no browser page", "POST", "", "", 200},
        {"another site", "POST", "http://evil.example", "", 403},
        {"another site by Referer", "DELETE", "", "http://evil.example/page", 403},
        {"another site whose name begins with ours", "POST", "http://192.168.4.1:8080.evil", "",
         403},
        {"another port of this computer", "PUT", "http://192.168.4.1:9090", "", 403},
        {"another scheme", "POST", "https://192.168.4.1:8080", "", 403},
        {"a page of no origin (a sandbox, a file)", "POST", "null", "", 403},
        {"Origin counts over a Referer of ours", "POST", "http://evil.example",
         "http://192.168.4.1:8080/", 403},
        {"a read from another site is answered (the browser keeps it from the page)", "GET",
         "http://evil.example", "", 200},
        {"and so is a look at the headers", "HEAD", "http://evil.example", "", 200},
    };
    for (const Case& item : cases) {
        const auto refusal =
            door_.refusal(requestFor(item.method, host, item.origin, item.referer));
        EXPECT_EQ(refusal ? refusal->status : 200, item.status) << item.what;
    }
}

TEST_F(HostAndOriginTest, ThisComputersOwnNamesAreItsHostnameAndLocalhost) {
    const auto names = HostAndOrigin::namesOfThisComputer({"car.example"});
    // With no addresses in the list, only the names can make a host ours.
    HostAndOrigin door(names, [] { return std::vector<std::string>{}; });
    EXPECT_TRUE(door.isOurs("localhost:8080"));
    EXPECT_TRUE(door.isOurs("car.example"));
    // gethostname need not end a cut-off name with a zero. The array starts zeroed and the call is
    // told 255 of its 256 bytes, so the last byte stays zero and the text ends within it.
    char hostname[256] = {};
    ASSERT_EQ(gethostname(hostname, sizeof hostname - 1), 0);
    EXPECT_TRUE(door.isOurs(std::string(hostname) + ":8080"));
    EXPECT_TRUE(door.isOurs(std::string(hostname) + ".local"));
    EXPECT_FALSE(door.isOurs("127.0.0.1")) << "addresses come from the list given, not names";
}

}  // namespace
}  // namespace trovix
