#include "Platform/Web/HttpServer.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <list>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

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

using Clock = std::chrono::steady_clock;

// One accepted socket, as the event loop keeps it (touched on the loop's thread only).
struct ConnectionState {
    int socket = -1;
    std::string address;
    bool trusted = false;  // as counted when it opened
    // Since when the request being received has been awaited: the connection's opening, or
    // the end of the answer before.
    Clock::time_point since;
    bool receiving = true;
    bool cut = false;
};

// What a request has gathered between the server's calls: its target as sent, the body
// arriving in pieces, and the handler's answer once a handler thread has made it.
struct PendingRequest {
    std::string target;
    bool started = false;
    std::string body;
    bool bodyTooLarge = false;
    std::optional<HttpResponse> response;

    ~PendingRequest() {
        // An answer made but never sent (the server stopped first) still owns its file.
        if (response && response->fileDescriptor >= 0) {
            ::close(response->fileDescriptor);
        }
    }
};

// A streamed body: made on a thread of its own, one piece ahead of what the event loop sends,
// so that the loop never waits for the producer. While nothing is made the connection is
// suspended; the producer resumes it with the next piece or the end.
struct StreamState {
    std::function<bool(std::string&)> next;
    MHD_Connection* connection = nullptr;
    int wake = -1;  // the event loop's
    std::mutex mutex;
    std::condition_variable changed;
    std::string made;
    bool haveMade = false;
    bool ended = false;
    bool abandoned = false;  // the connection let go of the answer
    bool suspended = false;
    std::string sending;  // loop thread
    std::size_t sent = 0;
    std::atomic<bool> finished{false};
    std::thread thread;
};

struct Job {
    MHD_Connection* connection = nullptr;
    PendingRequest* pending = nullptr;
    HttpRequest request;
};

// Everything the server does serves the page, never the recording: its threads yield the
// processor to the recorder's (nice 10), and the handlers' the disk too (the idle I/O class).
// The event loop keeps the lowest best-effort class instead: it sends the files, and under
// the recorder's writes an idle class would stall every connection at once.
void lowerThisThreadsPriority(bool idleDisk) {
    const auto thread = static_cast<id_t>(syscall(SYS_gettid));
    setpriority(PRIO_PROCESS, thread, 10);
    constexpr int kWhoProcess = 1;
    constexpr int kBestEffortClass = 2;
    constexpr int kIdleClass = 3;
    constexpr int kLowestLevel = 7;
    constexpr int kClassShift = 13;
    const int priority =
        idleDisk ? kIdleClass << kClassShift : (kBestEffortClass << kClassShift) | kLowestLevel;
    syscall(SYS_ioprio_set, kWhoProcess, static_cast<int>(thread), priority);
}

std::string textOf(const sockaddr* address) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address == nullptr) {
        return "unknown";
    }
    if (address->sa_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text,
                  sizeof text);
    } else if (address->sa_family == AF_INET6) {
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text,
                  sizeof text);
    }
    return text;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

bool isControl(unsigned char c) {
    return c < 0x20 || c == 0x7f;
}

// The target's path, percent-decoded; nothing when it holds a control character (a NUL
// among them, which would cut a name short wherever it is taken as a C string), a bad
// escape, a backslash, or a '/' that came encoded (which would make one name look like two).
std::optional<std::string> decodedPath(const std::string& target) {
    const std::string raw = target.substr(0, target.find('?'));
    std::string path;
    path.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        auto c = static_cast<unsigned char>(raw[i]);
        if (c == '%') {
            const int high = i + 2 < raw.size() ? hexValue(raw[i + 1]) : -1;
            const int low = i + 2 < raw.size() ? hexValue(raw[i + 2]) : -1;
            if (high < 0 || low < 0) {
                return std::nullopt;
            }
            c = static_cast<unsigned char>(high * 16 + low);
            if (c == '/') {
                return std::nullopt;
            }
            i += 2;
        }
        if (isControl(c) || c == '\\') {
            return std::nullopt;
        }
        path.push_back(static_cast<char>(c));
    }
    return path;
}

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

ConnectionState* stateOf(MHD_Connection* connection) {
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    return info != nullptr ? static_cast<ConnectionState*>(info->socket_context) : nullptr;
}

ssize_t readStream(void* context, std::uint64_t, char* buffer, size_t capacity) {
    auto& state = **static_cast<std::shared_ptr<StreamState>*>(context);
    if (state.sent >= state.sending.size()) {
        std::lock_guard lock(state.mutex);
        if (state.haveMade) {
            state.sending = std::move(state.made);
            state.sent = 0;
            state.haveMade = false;
            state.changed.notify_all();
        } else if (state.ended) {
            return MHD_CONTENT_READER_END_OF_STREAM;
        } else {
            // Suspended under the lock the producer resumes under: it cannot resume first.
            state.suspended = true;
            MHD_suspend_connection(state.connection);
            return 0;
        }
    }
    const std::size_t count = std::min(capacity, state.sending.size() - state.sent);
    std::memcpy(buffer, state.sending.data() + state.sent, count);
    state.sent += count;
    return static_cast<ssize_t>(count);
}

// A file whose every piece is asked for first: read here, not sent by the kernel straight
// from the descriptor, so that an answer can end between two pieces.
struct AskedFile {
    int descriptor;
    std::uint64_t offset;
    std::function<bool()> stillAllowed;
};

ssize_t readAskedFile(void* context, std::uint64_t position, char* buffer, size_t capacity) {
    auto& file = *static_cast<AskedFile*>(context);
    if (!file.stillAllowed()) {
        return MHD_CONTENT_READER_END_WITH_ERROR;
    }
    const ssize_t count =
        ::pread(file.descriptor, buffer, capacity, static_cast<off_t>(file.offset + position));
    // A file cut shorter than it was when opened ends the answer too.
    return count > 0 ? count : MHD_CONTENT_READER_END_WITH_ERROR;
}

// The library notices a resumed connection only on its next run: the loop is woken for it
// rather than left to its next timeout.
void wakeLoop(int wake) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wake, &one, sizeof one);
}

void produceStream(StreamState& state) {
    lowerThisThreadsPriority(true);
    for (;;) {
        std::string chunk;
        const bool more = state.next(chunk);
        std::unique_lock lock(state.mutex);
        if (more) {
            state.changed.wait(lock, [&] { return !state.haveMade || state.abandoned; });
            state.made = std::move(chunk);
            state.haveMade = !state.abandoned;
        }
        // Abandoned (the server stopping) ends it too: the loop must not suspend it again.
        state.ended = !more || state.abandoned;
        if (state.suspended) {
            state.suspended = false;
            MHD_resume_connection(state.connection);
            wakeLoop(state.wake);
        }
        if (state.ended) {
            break;
        }
    }
    state.finished = true;
}

}  // namespace

struct HttpServer::Daemon {
    const HttpServer::Handler* handler = nullptr;
    const HttpServerLimits* limits = nullptr;
    MHD_Daemon* daemon = nullptr;
    int epoll = -1;
    int wake = -1;
    std::thread loop;
    std::atomic<bool> quit{false};
    std::atomic<bool> stopping{false};

    // The event loop's own.
    std::set<ConnectionState*> connections;
    std::map<std::string, unsigned> perAddress;
    unsigned untrusted = 0;
    Clock::time_point lastSweep;

    std::mutex trustMutex;
    std::map<std::string, Clock::time_point> trustedUntil;

    std::mutex jobsMutex;
    std::condition_variable jobsChanged;
    std::deque<Job> trustedJobs;
    std::deque<Job> otherJobs;
    std::vector<std::thread> workers;

    std::mutex streamsMutex;
    std::list<std::shared_ptr<StreamState>> streams;

    ~Daemon() { shutDown(); }

    bool isTrusted(const std::string& address) {
        std::lock_guard lock(trustMutex);
        const auto found = trustedUntil.find(address);
        if (found == trustedUntil.end()) {
            return false;
        }
        if (found->second < Clock::now()) {
            trustedUntil.erase(found);
            return false;
        }
        return true;
    }

    void trust(const std::string& address) {
        std::lock_guard lock(trustMutex);
        trustedUntil[address] =
            Clock::now() + std::chrono::duration_cast<Clock::duration>(
                               std::chrono::duration<double>(limits->trustSeconds));
    }

    MHD_Result send(MHD_Connection* connection, HttpResponse& response);
    // False when the server is stopping: nothing runs the request.
    bool dispatch(MHD_Connection* connection, PendingRequest& pending, HttpRequest request);
    void work(bool trustedOnly);
    void run();
    void sweep();
    void shutDown();
};

MHD_Result HttpServer::Daemon::send(MHD_Connection* connection, HttpResponse& response) {
    if (ConnectionState* state = stateOf(connection)) {
        state->receiving = false;
    }
    MHD_Response* reply = nullptr;
    if (response.stream) {
        std::lock_guard lock(streamsMutex);
        streams.remove_if([](const std::shared_ptr<StreamState>& stream) {
            if (!stream->finished) {
                return false;
            }
            stream->thread.join();
            return true;
        });
        if (stopping || streams.size() >= limits->streams) {
            response = HttpResponse::text(503, "Too many streams at once\n");
            response.headers.emplace_back("Retry-After", "5");
        } else {
            auto stream = std::make_shared<StreamState>();
            stream->next = std::move(response.stream);
            stream->connection = connection;
            stream->wake = wake;
            reply = MHD_create_response_from_callback(
                MHD_SIZE_UNKNOWN, 64 * 1024, readStream, new std::shared_ptr<StreamState>(stream),
                [](void* context) {
                    auto* held = static_cast<std::shared_ptr<StreamState>*>(context);
                    {
                        std::lock_guard streamLock((*held)->mutex);
                        (*held)->abandoned = true;
                        (*held)->changed.notify_all();
                    }
                    delete held;
                });
            if (reply != nullptr) {
                stream->thread = std::thread([raw = stream.get()] { produceStream(*raw); });
                streams.push_back(std::move(stream));
            }
        }
    }
    if (reply == nullptr && response.fileDescriptor >= 0 && response.stillAllowed) {
        auto* file = new AskedFile{response.fileDescriptor, response.fileOffset,
                                   std::move(response.stillAllowed)};
        reply = MHD_create_response_from_callback(
            response.fileLength, 64 * 1024, readAskedFile, file, [](void* context) {
                auto* asked = static_cast<AskedFile*>(context);
                ::close(asked->descriptor);
                delete asked;
            });
        if (reply == nullptr) {
            ::close(file->descriptor);
            delete file;
        }
        response.fileDescriptor = -1;
    } else if (reply == nullptr && response.fileDescriptor >= 0) {
        // The response owns the descriptor from here on, also when it cannot be made.
        reply = MHD_create_response_from_fd_at_offset64(
            response.fileLength, response.fileDescriptor, response.fileOffset);
        if (reply == nullptr) {
            ::close(response.fileDescriptor);
        }
        response.fileDescriptor = -1;
    } else if (reply == nullptr) {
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

bool HttpServer::Daemon::dispatch(MHD_Connection* connection, PendingRequest& pending,
                                  HttpRequest request) {
    const bool trusted = isTrusted(request.clientAddress);
    {
        // Under the lock the handler threads end under: a job queued here is still taken.
        std::lock_guard lock(jobsMutex);
        if (stopping) {
            return false;
        }
        MHD_suspend_connection(connection);
        (trusted ? trustedJobs : otherJobs).push_back({connection, &pending, std::move(request)});
    }
    jobsChanged.notify_all();
    return true;
}

void HttpServer::Daemon::work(bool trustedOnly) {
    lowerThisThreadsPriority(true);
    for (;;) {
        Job job;
        {
            std::unique_lock lock(jobsMutex);
            jobsChanged.wait(lock, [&] {
                return stopping || !trustedJobs.empty() || (!trustedOnly && !otherJobs.empty());
            });
            auto& queue = !trustedJobs.empty() ? trustedJobs : otherJobs;
            if (queue.empty() || (trustedOnly && &queue == &otherJobs)) {
                return;  // stopping, and nothing left for this thread
            }
            job = std::move(queue.front());
            queue.pop_front();
        }
        HttpResponse response;
        if (stopping) {
            response = HttpResponse::text(503, "The server is stopping\n");
        } else {
            try {
                response = (*handler)(job.request);
            } catch (const std::exception&) {
                response = HttpResponse::text(500, "Internal error\n");
            }
        }
        if (response.trustedClient) {
            trust(job.request.clientAddress);
        }
        {
            std::lock_guard lock(jobsMutex);
            job.pending->response = std::move(response);
        }
        MHD_resume_connection(job.connection);
        wakeLoop(wake);
    }
}

// Cuts every connection whose request has not arrived whole in time. Shutting the socket
// down (not closing it: it stays the library's) makes the loop see its end and let it go.
void HttpServer::Daemon::sweep() {
    const auto now = Clock::now();
    if (now - lastSweep < std::chrono::milliseconds(100)) {
        return;
    }
    lastSweep = now;
    const auto allowed = std::chrono::duration<double>(limits->requestSeconds);
    for (ConnectionState* state : connections) {
        if (state->receiving && !state->cut && now - state->since > allowed) {
            state->cut = true;
            ::shutdown(state->socket, SHUT_RDWR);
        }
    }
}

void HttpServer::Daemon::run() {
    lowerThisThreadsPriority(false);
    epoll_event events[4];
    while (!quit) {
        int waitMs = 100;
        MHD_UNSIGNED_LONG_LONG timeout = 0;
        if (MHD_get_timeout(daemon, &timeout) == MHD_YES) {
            waitMs = static_cast<int>(std::min<MHD_UNSIGNED_LONG_LONG>(timeout, 100));
        }
        const int ready = epoll_wait(epoll, events, 4, waitMs);
        for (int i = 0; i < ready; ++i) {
            if (events[i].data.fd == wake) {
                std::uint64_t count = 0;
                [[maybe_unused]] const auto got = ::read(wake, &count, sizeof count);
            }
        }
        MHD_run(daemon);
        sweep();
    }
}

void HttpServer::Daemon::shutDown() {
    if (daemon == nullptr) {
        return;
    }
    // Every suspended connection must be resumed before the library stops: the handlers
    // running finish (those waiting get 503), then the streams end.
    {
        std::lock_guard lock(jobsMutex);
        stopping = true;
    }
    jobsChanged.notify_all();
    for (std::thread& worker : workers) {
        worker.join();
    }
    workers.clear();
    // No stream starts from here on (`stopping`): those there are taken out and ended.
    std::list<std::shared_ptr<StreamState>> ending;
    {
        std::lock_guard lock(streamsMutex);
        ending.swap(streams);
    }
    for (const auto& stream : ending) {
        {
            std::lock_guard streamLock(stream->mutex);
            stream->abandoned = true;
            stream->changed.notify_all();
        }
        stream->thread.join();
    }
    quit = true;
    wakeLoop(wake);
    if (loop.joinable()) {
        loop.join();
    }
    MHD_stop_daemon(daemon);
    daemon = nullptr;
    ::close(epoll);
    ::close(wake);
}

namespace {

HttpServer::Daemon& daemonOf(void* context) {
    return *static_cast<HttpServer::Daemon*>(context);
}

MHD_Result onAccept(void* context, const sockaddr* address, socklen_t) {
    auto& server = daemonOf(context);
    const std::string text = textOf(address);
    const auto open = server.perAddress.find(text);
    const unsigned fromThere = open != server.perAddress.end() ? open->second : 0;
    if (server.isTrusted(text)) {
        return fromThere < server.limits->trustedPerAddress ? MHD_YES : MHD_NO;
    }
    const unsigned forStrangers =
        server.limits->connections -
        std::min(server.limits->connections, server.limits->reservedForTrusted);
    return fromThere < server.limits->connectionsPerAddress && server.untrusted < forStrangers
               ? MHD_YES
               : MHD_NO;
}

void onConnection(void* context, MHD_Connection* connection, void** socketContext,
                  MHD_ConnectionNotificationCode code) {
    auto& server = daemonOf(context);
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
        auto* state = new ConnectionState();
        const MHD_ConnectionInfo* socket =
            MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
        const MHD_ConnectionInfo* address =
            MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
        state->socket = socket != nullptr ? socket->connect_fd : -1;
        state->address = textOf(address != nullptr ? address->client_addr : nullptr);
        state->trusted = server.isTrusted(state->address);
        state->since = Clock::now();
        ++server.perAddress[state->address];
        if (!state->trusted) {
            ++server.untrusted;
        }
        server.connections.insert(state);
        *socketContext = state;
        return;
    }
    auto* state = static_cast<ConnectionState*>(*socketContext);
    if (state == nullptr) {
        return;
    }
    *socketContext = nullptr;
    server.connections.erase(state);
    if (--server.perAddress[state->address] == 0) {
        server.perAddress.erase(state->address);
    }
    if (!state->trusted) {
        --server.untrusted;
    }
    delete state;
}

void* onTarget(void*, const char* target, MHD_Connection*) {
    auto* pending = new PendingRequest();
    pending->target = target != nullptr ? target : "";
    return pending;
}

MHD_Result refuse(HttpServer::Daemon& server, MHD_Connection* connection, int status,
                  const std::string& text) {
    HttpResponse refused = HttpResponse::text(status, text);
    // The rest of what the client sends is not read: the connection ends after the answer.
    refused.headers.emplace_back("Connection", "close");
    return server.send(connection, refused);
}

MHD_Result onRequest(void* context, MHD_Connection* connection, const char* url, const char* method,
                     const char*, const char* upload, size_t* uploadSize, void** requestState) {
    auto& server = daemonOf(context);
    if (*requestState == nullptr) {
        *requestState = onTarget(nullptr, url, connection);
    }
    auto& pending = *static_cast<PendingRequest*>(*requestState);
    if (!pending.started) {
        pending.started = true;
        // A body declared too large is refused before a byte of it is read.
        const char* length = MHD_lookup_connection_value(connection, MHD_HEADER_KIND,
                                                         MHD_HTTP_HEADER_CONTENT_LENGTH);
        if (length != nullptr) {
            errno = 0;
            char* end = nullptr;
            const unsigned long long declared = std::strtoull(length, &end, 10);
            if (errno == ERANGE || declared > server.limits->bodyBytes) {
                return refuse(server, connection, 413, "Request body too large\n");
            }
        }
        return MHD_YES;
    }
    if (pending.response) {  // made by a handler thread, which resumed the connection
        std::optional<HttpResponse> response;
        {
            std::lock_guard lock(server.jobsMutex);
            response.swap(pending.response);
        }
        return server.send(connection, *response);
    }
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
        return refuse(server, connection, 413, "Request body too large\n");
    }
    const auto path = decodedPath(pending.target);
    if (!path) {
        return refuse(server, connection, 400, "Bad request target\n");
    }
    if (ConnectionState* state = stateOf(connection)) {
        state->receiving = false;
    }
    HttpRequest request;
    request.method = method;
    request.path = *path;
    const MHD_ConnectionInfo* address =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    request.clientAddress = textOf(address != nullptr ? address->client_addr : nullptr);
    request.body = std::move(pending.body);
    MHD_get_connection_values(connection, MHD_HEADER_KIND, collectHeader, &request.headers);
    MHD_get_connection_values(connection, MHD_COOKIE_KIND, collectCookie, &request.cookies);
    if (!server.dispatch(connection, pending, std::move(request))) {
        return refuse(server, connection, 503, "The server is stopping\n");
    }
    return MHD_YES;
}

void onCompleted(void*, MHD_Connection* connection, void** requestState,
                 MHD_RequestTerminationCode) {
    delete static_cast<PendingRequest*>(*requestState);
    *requestState = nullptr;
    // The next request on this connection gets the whole allowance from now.
    if (ConnectionState* state = stateOf(connection)) {
        state->receiving = true;
        state->since = Clock::now();
    }
}

}  // namespace

HttpServer::HttpServer(Handler handler, HttpServerLimits limits)
    : handler_(std::move(handler)), limits_(limits) {
    limits_.handlerThreads = std::max(2u, limits_.handlerThreads);
}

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
    daemon->handler = &handler_;
    daemon->limits = &limits_;
    Daemon* context = daemon.get();
    daemon->daemon = MHD_start_daemon(
        MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME, port, onAccept, context, onRequest, context,
        MHD_OPTION_SOCK_ADDR, &listenAddress, MHD_OPTION_CONNECTION_LIMIT, limits_.connections,
        MHD_OPTION_CONNECTION_TIMEOUT, limits_.idleSeconds, MHD_OPTION_CONNECTION_MEMORY_LIMIT,
        limits_.headerBytes, MHD_OPTION_URI_LOG_CALLBACK, onTarget, nullptr,
        MHD_OPTION_NOTIFY_COMPLETED, onCompleted, nullptr, MHD_OPTION_NOTIFY_CONNECTION,
        onConnection, context, MHD_OPTION_END);
    if (daemon->daemon == nullptr) {
        error = "cannot listen on " + address + ":" + std::to_string(port) + " (" +
                std::strerror(errno) + ")";
        return false;
    }
    const MHD_DaemonInfo* bound = MHD_get_daemon_info(daemon->daemon, MHD_DAEMON_INFO_BIND_PORT);
    const MHD_DaemonInfo* events = MHD_get_daemon_info(daemon->daemon, MHD_DAEMON_INFO_EPOLL_FD);
    daemon->epoll = epoll_create1(EPOLL_CLOEXEC);
    daemon->wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    epoll_event watched{};
    watched.events = EPOLLIN;
    watched.data.fd = events != nullptr ? events->epoll_fd : -1;
    epoll_event woken{};
    woken.events = EPOLLIN;
    woken.data.fd = daemon->wake;
    if (events == nullptr || daemon->epoll < 0 || daemon->wake < 0 ||
        epoll_ctl(daemon->epoll, EPOLL_CTL_ADD, events->epoll_fd, &watched) != 0 ||
        epoll_ctl(daemon->epoll, EPOLL_CTL_ADD, daemon->wake, &woken) != 0) {
        error = std::string("cannot wait for connections (") + std::strerror(errno) + ")";
        MHD_stop_daemon(daemon->daemon);
        daemon->daemon = nullptr;
        return false;
    }
    port_ = bound != nullptr ? bound->port : port;
    daemon->loop = std::thread([context] { context->run(); });
    for (unsigned i = 0; i < limits_.handlerThreads; ++i) {
        // The first thread is kept for trusted clients: strangers never hold them all.
        daemon->workers.emplace_back([context, i] { context->work(i == 0); });
    }
    daemon_ = std::move(daemon);
    return true;
}

void HttpServer::stop() {
    daemon_.reset();
}

}  // namespace trovix
