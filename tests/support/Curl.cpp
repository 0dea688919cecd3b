/*
 * Runs the curl tool through a shell and splits its output into body and status. The -w option
 * writes a newline and the code after the body, so the last newline is the divider even when the
 * body has its own.
 */
#include "Curl.h"

#include <array>
#include <cstdio>
#include <cstdlib>

namespace trovix::testing {

CurlReply curl(const std::string& arguments) {
    const std::string command = "curl -s -o - -w '\\n%{http_code}' " + arguments + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return {};
    }
    std::string output;
    std::array<char, 65536> chunk{};
    std::size_t got = 0;
    while ((got = fread(chunk.data(), 1, chunk.size(), pipe)) > 0) {
        output.append(chunk.data(), got);
    }
    pclose(pipe);
    const auto newline = output.rfind('\n');
    CurlReply reply;
    if (newline != std::string::npos) {
        reply.status = std::atoi(output.c_str() + newline + 1);
        reply.body = output.substr(0, newline);
    }
    return reply;
}

}  // namespace trovix::testing
