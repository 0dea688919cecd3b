#pragma once

#include <string>
#include <vector>

namespace trovix {

// Where a phone on the same network reaches a server listening on `listened`: that address
// itself, or for "0.0.0.0" each of this computer's IPv4 addresses but loopback (loopback alone
// when there is no other).
std::vector<std::string> reachableAddresses(const std::string& listened);

}  // namespace trovix
