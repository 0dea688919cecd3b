#pragma once

#include <cstdint>
#include <string>

namespace trovix::testing {

struct CurlReply {
    int status = 0;  // 0: no answer (nothing listens)
    std::string body;
};

// Runs curl with `arguments` (shell words, the address among them) and returns the status and
// the body, as a phone's browser or a script would see them.
CurlReply curl(const std::string& arguments);

// The same from `source`, an address of 127.0.0.0/8 (loopback takes the whole block: each
// address stands for another client on the car's network).
CurlReply curlFrom(const std::string& source, const std::string& arguments);

// "127.0.0.N": the Nth of those addresses (N from 1 to 254).
std::string loopbackAddress(int n);

// A TCP connection to 127.0.0.1:`port` from `source`, or -1 when it cannot be made.
int connectFrom(const std::string& source, std::uint16_t port);

// Writes all of `text` to `socket`; false when the peer is gone.
bool sendAll(int socket, const std::string& text);

// What arrives on `socket` until the peer closes, `until` has arrived, or `seconds` passed.
std::string readFor(int socket, double seconds, const std::string& until = "\r\n\r\n");

// Whether the peer has closed `socket` (or reset it), waiting at most `seconds` to see.
bool closedByPeer(int socket, double seconds);

}  // namespace trovix::testing
