#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace trovix {

struct HttpRequest {
    std::string method;
    std::string path;  // percent-decoded, without the query
    std::string clientAddress;
    std::map<std::string, std::string> headers;  // names in lower case
    std::map<std::string, std::string> cookies;
    std::string body;

    // The header's value, or empty when the request has none.
    std::string header(const std::string& lowerCaseName) const;
    std::string cookie(const std::string& name) const;
};

struct HttpResponse {
    int status = 200;
    std::string contentType = "text/plain; charset=utf-8";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    // When set, the response carries `fileLength` bytes of this descriptor from `fileOffset`
    // instead of the body; the server closes it when the response is done or dropped.
    int fileDescriptor = -1;
    std::uint64_t fileOffset = 0;
    std::uint64_t fileLength = 0;
    // When set, the body is made as it is sent, of a length not known before: each call fills
    // `chunk` with what comes next (it may block the connection's own thread) and returns false
    // at the end.
    std::function<bool(std::string& chunk)> stream;

    static HttpResponse text(int status, std::string body);
    static HttpResponse json(int status, std::string body);
};

// What the server refuses before a handler sees a request: more connections than
// `connections` (or `connectionsPerAddress` from one address), a connection idle for
// `idleSeconds` (a slow sender), a request line and headers beyond `headerBytes`, a body beyond
// `bodyBytes` (413).
struct HttpServerLimits {
    unsigned connections = 16;
    unsigned connectionsPerAddress = 8;
    unsigned idleSeconds = 15;
    std::size_t headerBytes = 16 * 1024;
    std::size_t bodyBytes = 4 * 1024;
};

// An HTTP/1.1 server on threads of its own (one per connection); the handler runs on the
// connection's thread and may block it, never the others.
class HttpServer {
public:
    using Handler = std::function<HttpResponse(const HttpRequest&)>;

    explicit HttpServer(Handler handler, HttpServerLimits limits = {});
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Listens on `address` (an IPv4 address; "0.0.0.0" for every interface) and `port` (0: one
    // the system chooses). False, with `error` set, when it cannot.
    bool start(const std::string& address, std::uint16_t port, std::string& error);
    // Closes the listening socket and ends every connection.
    void stop();
    // The port listened on, once started.
    std::uint16_t port() const { return port_; }

    struct Daemon;

private:
    Handler handler_;
    HttpServerLimits limits_;
    std::unique_ptr<Daemon> daemon_;
    std::uint16_t port_ = 0;
};

}  // namespace trovix
