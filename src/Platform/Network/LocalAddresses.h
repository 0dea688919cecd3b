#pragma once

#include <string>
#include <vector>

namespace trovix {

// Where a phone on the same network reaches a server listening on `listened`: that address
// itself, or for "0.0.0.0" each of this computer's IPv4 addresses but loopback (loopback alone
// when there is no other).
std::vector<std::string> reachableAddresses(const std::string& listened);

// Every address this computer has now, IPv4 and IPv6, loopback among them (an IPv6 one
// without its zone).
std::vector<std::string> localAddresses();

}  // namespace trovix
