#pragma once

#include <string>

namespace trovix::testing {

struct CurlReply {
    int status = 0;  // 0: no answer (nothing listens)
    std::string body;
};

// Runs curl with `arguments` (shell words, the address among them) and returns the status and
// the body, as a phone's browser or a script would see them.
CurlReply curl(const std::string& arguments);

}  // namespace trovix::testing
