#include "Platform/Web/HttpServer.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

namespace trovix {

std::string HttpRequest::header(const std::string& lowerCaseName) const {
    const auto found = headers.find(lowerCaseName);
    return found != headers.end() ? found->second : std::string();
}

std::string HttpRequest::cookie(const std::string& name) const {
    const auto found = cookies.find(name);
    return found != cookies.end() ? found->second : std::string();
}

HttpResponse HttpResponse::text(int status, std::string body) {
    HttpResponse response;
    response.status = status;
    response.body = std::move(body);
    return response;
}

HttpResponse HttpResponse::json(int status, std::string body) {
    HttpResponse response;
    response.status = status;
    response.contentType = "application/json";
    response.body = std::move(body);
    return response;
}

namespace {

struct ServerContext {
    const HttpServer::Handler* handler;
    const HttpServerLimits* limits;
};

}  // namespace

struct HttpServer::Daemon {
    MHD_Daemon* daemon = nullptr;
    ServerContext context{};
    ~Daemon() {
        if (daemon != nullptr) {
            MHD_stop_daemon(daemon);
        }
    }
};

namespace {

// What a request has gathered between the server's calls: the body arrives in pieces.
struct PendingRequest {
    std::string body;
    bool bodyTooLarge = false;
};

MHD_Result collectHeader(void* target, MHD_ValueKind, const char* key, const char* value) {
    std::string name(key);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    auto& headers = *static_cast<std::map<std::string, std::string>*>(target);
    // A repeated header keeps its first value: a second one cannot replace what was checked.
    headers.emplace(std::move(name), value != nullptr ? value : "");
    return MHD_YES;
}

MHD_Result collectCookie(void* target, MHD_ValueKind, const char* key, const char* value) {
    static_cast<std::map<std::string, std::string>*>(target)->emplace(
        key, value != nullptr ? value : "");
    return MHD_YES;
}

std::string clientAddressOf(MHD_Connection* connection) {
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    if (info == nullptr || info->client_addr == nullptr) {
        return "unknown";
    }
    char text[INET6_ADDRSTRLEN] = {};
    const sockaddr* address = info->client_addr;
    if (address->sa_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text,
                  sizeof text);
    } else if (address->sa_family == AF_INET6) {
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text,
                  sizeof text);
    }
    return text;
}

// A streamed body: what the producer made last, and how much of it was sent.
struct StreamState {
    std::function<bool(std::string&)> next;
    std::string pending;
    std::size_t sent = 0;
};

ssize_t readStream(void* context, std::uint64_t, char* buffer, size_t capacity) {
    auto& state = *static_cast<StreamState*>(context);
    while (state.sent >= state.pending.size()) {
        state.pending.clear();
        state.sent = 0;
        if (!state.next(state.pending)) {
            return MHD_CONTENT_READER_END_OF_STREAM;
        }
    }
    const std::size_t count = std::min(capacity, state.pending.size() - state.sent);
    std::memcpy(buffer, state.pending.data() + state.sent, count);
    state.sent += count;
    return static_cast<ssize_t>(count);
}

MHD_Result send(MHD_Connection* connection, HttpResponse& response) {
    MHD_Response* reply = nullptr;
    if (response.stream) {
        reply = MHD_create_response_from_callback(
            MHD_SIZE_UNKNOWN, 64 * 1024, readStream,
            new StreamState{std::move(response.stream), {}, 0},
            [](void* context) { delete static_cast<StreamState*>(context); });
    } else if (response.fileDescriptor >= 0) {
        // The response owns the descriptor from here on, also when it cannot be made.
        reply = MHD_create_response_from_fd_at_offset64(
            response.fileLength, response.fileDescriptor, response.fileOffset);
        if (reply == nullptr) {
            ::close(response.fileDescriptor);
        }
    } else {
        reply = MHD_create_response_from_buffer(response.body.size(), response.body.data(),
                                                MHD_RESPMEM_MUST_COPY);
    }
    if (reply == nullptr) {
        return MHD_NO;
    }
    MHD_add_response_header(reply, MHD_HTTP_HEADER_CONTENT_TYPE, response.contentType.c_str());
    for (const auto& [name, value] : response.headers) {
        MHD_add_response_header(reply, name.c_str(), value.c_str());
    }
    const MHD_Result queued =
        MHD_queue_response(connection, static_cast<unsigned>(response.status), reply);
    MHD_destroy_response(reply);
    return queued;
}

// Everything the server does serves the page, never the recording: its threads yield the
// processor and the disk to the recorder's (nice 10, the idle I/O class).
void lowerThisThreadsPriority() {
    thread_local bool lowered = false;
    if (lowered) {
        return;
    }
    lowered = true;
    const auto thread = static_cast<id_t>(syscall(SYS_gettid));
    setpriority(PRIO_PROCESS, thread, 10);
    constexpr int kWhoProcess = 1;
    constexpr int kIdleClass = 3;
    constexpr int kClassShift = 13;
    syscall(SYS_ioprio_set, kWhoProcess, static_cast<int>(thread), kIdleClass << kClassShift);
}

MHD_Result onRequest(void* context, MHD_Connection* connection, const char* url, const char* method,
                     const char*, const char* upload, size_t* uploadSize, void** requestState) {
    const auto& server = *static_cast<const ServerContext*>(context);
    if (*requestState == nullptr) {
        lowerThisThreadsPriority();
        *requestState = new PendingRequest();
        return MHD_YES;
    }
    auto& pending = *static_cast<PendingRequest*>(*requestState);
    if (*uploadSize > 0) {
        if (pending.body.size() + *uploadSize > server.limits->bodyBytes) {
            pending.bodyTooLarge = true;
        } else {
            pending.body.append(upload, *uploadSize);
        }
        *uploadSize = 0;
        return MHD_YES;
    }
    if (pending.bodyTooLarge) {
        HttpResponse refused = HttpResponse::text(413, "Request body too large\n");
        return send(connection, refused);
    }
    HttpRequest request;
    request.method = method;
    request.path = url;
    request.clientAddress = clientAddressOf(connection);
    request.body = std::move(pending.body);
    MHD_get_connection_values(connection, MHD_HEADER_KIND, collectHeader, &request.headers);
    MHD_get_connection_values(connection, MHD_COOKIE_KIND, collectCookie, &request.cookies);
    HttpResponse response = (*server.handler)(request);
    return send(connection, response);
}

void onCompleted(void*, MHD_Connection*, void** requestState, MHD_RequestTerminationCode) {
    delete static_cast<PendingRequest*>(*requestState);
    *requestState = nullptr;
}

}  // namespace

HttpServer::HttpServer(Handler handler, HttpServerLimits limits)
    : handler_(std::move(handler)), limits_(limits) {}

HttpServer::~HttpServer() {
    stop();
}

bool HttpServer::start(const std::string& address, std::uint16_t port, std::string& error) {
    stop();
    sockaddr_in listenAddress{};
    listenAddress.sin_family = AF_INET;
    listenAddress.sin_port = htons(port);
    if (inet_pton(AF_INET, address.c_str(), &listenAddress.sin_addr) != 1) {
        error = "not an IPv4 address: " + address;
        return false;
    }
    auto daemon = std::make_unique<Daemon>();
    daemon->context = {&handler_, &limits_};
    daemon->daemon = MHD_start_daemon(
        MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_THREAD_PER_CONNECTION, port, nullptr, nullptr,
        onRequest, &daemon->context, MHD_OPTION_SOCK_ADDR, &listenAddress,
        MHD_OPTION_CONNECTION_LIMIT, limits_.connections, MHD_OPTION_PER_IP_CONNECTION_LIMIT,
        limits_.connectionsPerAddress, MHD_OPTION_CONNECTION_TIMEOUT, limits_.idleSeconds,
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, limits_.headerBytes, MHD_OPTION_NOTIFY_COMPLETED,
        onCompleted, nullptr, MHD_OPTION_END);
    if (daemon->daemon == nullptr) {
        error = "cannot listen on " + address + ":" + std::to_string(port) + " (" +
                std::strerror(errno) + ")";
        return false;
    }
    const MHD_DaemonInfo* bound = MHD_get_daemon_info(daemon->daemon, MHD_DAEMON_INFO_BIND_PORT);
    port_ = bound != nullptr ? bound->port : port;
    daemon_ = std::move(daemon);
    return true;
}

void HttpServer::stop() {
    daemon_.reset();
}

}  // namespace trovix
