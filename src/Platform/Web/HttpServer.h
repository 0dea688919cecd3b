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
    // Percent-decoded, without the query. Never holds a NUL or another control character, nor
    // a separator ('/' or '\') that came encoded: the server refuses such a target (400).
    std::string path;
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
    // When set beside a descriptor, asked before each piece of the file is read: false ends the
    // answer there, cut short (its client lost the right to it meanwhile: a session revoked).
    std::function<bool()> stillAllowed;
    // When set, the body is made as it is sent, of a length not known before: each call fills
    // `chunk` with what comes next and returns false at the end. It runs on a thread of the
    // stream's own and may block it, never the server's other connections.
    std::function<bool(std::string& chunk)> stream;
    // The request came from a client the handler knows (a paired phone): its address gets
    // the connections and the handlers kept for such clients for a while.
    bool trustedClient = false;

    static HttpResponse text(int status, std::string body);
    static HttpResponse json(int status, std::string body);
};

// What the server refuses before a handler sees a request, so that clients it does not know
// cannot hold it shut:
// - connections beyond `connections` in all; of them `reservedForTrusted` are kept for
//   addresses a handler said were trusted, so that strangers can take only the rest, and at
//   most `connectionsPerAddress` each (`trustedPerAddress` for a trusted address);
// - a request whose line, headers and body have not all arrived `requestSeconds` after its
//   connection opened or its previous answer was sent (however slowly they trickle in: a
//   slow sender, or a keep-alive connection left idle);
// - a request line and headers beyond `headerBytes` (431/414);
// - a body beyond `bodyBytes`: 413, at once when its declared length says so;
// - answers making no progress for `idleSeconds` (a client that stops reading).
// Handlers run on `handlerThreads` threads, a request from a trusted address first and one
// thread for those alone; at most `streams` streamed answers at once (503 beyond).
struct HttpServerLimits {
    unsigned connections = 384;
    unsigned reservedForTrusted = 64;
    unsigned connectionsPerAddress = 6;
    unsigned trustedPerAddress = 16;
    double requestSeconds = 5;
    unsigned idleSeconds = 15;
    std::size_t headerBytes = 16 * 1024;
    std::size_t bodyBytes = 4 * 1024;
    unsigned handlerThreads = 4;
    unsigned streams = 8;
    // How long an address stays trusted after its last trusted request.
    double trustSeconds = 600;
};

// An HTTP/1.1 server on an event loop of its own (epoll: a connection costs no thread), with
// handlers on a few threads beside it.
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
    // Closes the listening socket and ends every connection, once the handlers running have
    // returned and every stream has ended.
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
