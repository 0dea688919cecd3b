/*
 * Talks to an S3-compatible store over one reused libcurl handle, with libcurl signing each
 * request. The public calls only fill in a Request; `perform` turns it into curl options, runs it
 * on the calling thread and returns an S3Reply, while the callbacks feed the body out and sort the
 * answer into status, headers and body or file. As the handle is reset and set up anew for each
 * request, a client can run only one at a time. A multipart upload goes create, upload parts, then
 * complete or abort, tied together by the upload id.
 */
#include "Platform/Network/S3Client.h"

#include <curl/curl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "Platform/Security/Signing.h"
#include "Platform/Text/XmlText.h"

namespace trovix {

namespace {

// Sent as the payload hash of requests that carry no body.
constexpr const char* kEmptyPayloadHash =
    "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// What the callbacks share during one request. It points at the caller's body, reply and file
// without owning them, so all three must outlive the curl call.
struct Transfer {
    const std::string* body = nullptr;
    std::size_t sent = 0;
    S3Reply* reply = nullptr;
    std::FILE* sink = nullptr;
    bool sinkFailed = false;
};

// Hands out the next piece of the body; once `sent` reaches its size this returns 0, which libcurl
// takes as the end. `body` must not be null here, which is why a PUT without one is given an empty
// string.
std::size_t readBody(char* buffer, std::size_t size, std::size_t count, void* context) {
    auto* transfer = static_cast<Transfer*>(context);
    const std::size_t left = transfer->body->size() - transfer->sent;
    const std::size_t taken = std::min(left, size * count);
    std::memcpy(buffer, transfer->body->data() + transfer->sent, taken);
    transfer->sent += taken;
    return taken;
}

// Lets libcurl rewind the body when it has to send it again, for instance after a reused
// connection turns out to be closed. An offset equal to the size is allowed and means that nothing
// is left.
int seekBody(void* context, curl_off_t offset, int origin) {
    auto* transfer = static_cast<Transfer*>(context);
    if (origin != SEEK_SET || offset < 0 ||
        static_cast<std::size_t>(offset) > transfer->body->size()) {
        return CURL_SEEKFUNC_FAIL;
    }
    transfer->sent = static_cast<std::size_t>(offset);
    return CURL_SEEKFUNC_OK;
}

// Relies on `readHeader` having stored the status before the first body byte arrives. Returning
// fewer bytes than were given makes libcurl abort the transfer.
std::size_t writeBody(char* data, std::size_t size, std::size_t count, void* context) {
    auto* transfer = static_cast<Transfer*>(context);
    const std::size_t bytes = size * count;
    // An error's body is kept for its code, whatever was asked for the object's bytes.
    if (transfer->sink != nullptr && transfer->reply->status / 100 == 2) {
        if (std::fwrite(data, 1, bytes, transfer->sink) != bytes) {
            transfer->sinkFailed = true;
            return 0;
        }
        return bytes;
    }
    // The size is tested before the chunk is added, so the body may end up to one chunk past 1
    // MiB. Later chunks are still reported as taken, which lets the transfer run to its end.
    if (transfer->reply->body.size() < (1u << 20)) {
        transfer->reply->body.append(data, bytes);
    }
    return bytes;
}

// A non-zero result makes libcurl abort, so setting the flag from another thread ends a running
// transfer with a transport error.
int progress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* cancel = static_cast<const std::atomic<bool>*>(context);
    return cancel != nullptr && cancel->load() ? 1 : 0;
}

// Gets one header line per call, its line ending included. Names are stored in lower case, so a
// lookup such as `etag` works however the server spells it; a name that comes twice keeps its last
// value.
std::size_t readHeader(char* data, std::size_t size, std::size_t count, void* context) {
    auto* transfer = static_cast<Transfer*>(context);
    const std::size_t bytes = size * count;
    std::string line(data, bytes);
    if (line.starts_with("HTTP/")) {
        // A new answer (after a 100 Continue): what came before is not its own.
        transfer->reply->headers.clear();
        const auto space = line.find(' ');
        if (space != std::string::npos) {
            // "HTTP/1.1 404 Not Found" gives 404: the number starts after the first space and
            // strtol stops at the next.
            transfer->reply->status = std::strtol(line.c_str() + space + 1, nullptr, 10);
        }
        return bytes;
    }
    const auto colon = line.find(':');
    if (colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        std::string value = line.substr(colon + 1);
        const auto first = value.find_first_not_of(" \t");
        const auto last = value.find_last_not_of(" \t\r\n");
        // A value of nothing but blanks and the line ending becomes empty; the check also keeps
        // npos out of substr.
        value = first == std::string::npos ? std::string() : value.substr(first, last - first + 1);
        transfer->reply->headers[name] = value;
    }
    return bytes;
}

// Encodes byte by byte as Signature V4 expects, with upper-case hex and a space as %20: "a b/ü" in
// UTF-8 becomes "a%20b/%C3%BC" with `keepSlash`, and its slash becomes %2F without. `c` is
// unsigned so that bytes above 127 are valid for isalnum and index `kHex` correctly.
std::string percentEncode(const std::string& text, bool keepSlash) {
    static const char* const kHex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' ||
            (keepSlash && c == '/')) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::vector<std::string> metadataHeaders(const S3Client::Metadata& metadata) {
    std::vector<std::string> headers;
    for (const auto& [name, value] : metadata) {
        headers.push_back("x-amz-meta-" + name + ": " + value);
    }
    return headers;
}

}  // namespace

// Goes by the body and not the status, because S3 can answer the completion of a multipart upload
// with 200 and still report an error inside. An error document without a code yields "Error", so
// it is not taken for success.
std::string S3Reply::errorCode() const {
    if (body.find("<Error") == std::string::npos) {
        return {};
    }
    const auto codes = S3Client::xmlValues(body, "Code");
    return codes.empty() ? std::string("Error") : codes.front();
}

// Reads like "404 NoSuchKey: The specified key does not exist."; the store's message is cut at 200
// bytes to keep the line short.
std::string S3Reply::describe() const {
    if (!answered()) {
        return "no answer: " + transportError;
    }
    std::string text = std::to_string(status);
    const std::string code = errorCode();
    if (!code.empty()) {
        text += " " + code;
        const auto messages = S3Client::xmlValues(body, "Message");
        if (!messages.empty()) {
            text += ": " + messages.front().substr(0, 200);
        }
    }
    return text;
}

S3Client::S3Client(Target target, Keys keys) : target_(std::move(target)), keys_(std::move(keys)) {
    static std::once_flag once;
    // Global setup must run once before any handle is used, and its older versions are not
    // thread-safe, so clients made on several threads share this one call.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    // May be null when libcurl cannot start; `perform` checks for that and reports it instead of
    // the constructor failing.
    handle_ = curl_easy_init();
}

S3Client::~S3Client() {
    if (handle_ != nullptr) {
        curl_easy_cleanup(static_cast<CURL*>(handle_));
    }
}

std::string S3Client::encodePath(const std::string& key) {
    return percentEncode(key, true);
}

std::string S3Client::encodeQueryValue(const std::string& value) {
    return percentEncode(value, false);
}

// A plain text search, not a parser: it finds the tag at any depth, in document order, but not
// when the opening tag carries attributes. An element that is never closed ends the search, and
// the values found before it are kept.
std::vector<std::string> S3Client::xmlValues(const std::string& xml, const std::string& tag) {
    std::vector<std::string> values;
    const std::string open = "<" + tag + ">";
    const std::string close = "</" + tag + ">";
    for (std::size_t at = xml.find(open); at != std::string::npos; at = xml.find(open, at)) {
        const std::size_t start = at + open.size();
        const std::size_t end = xml.find(close, start);
        if (end == std::string::npos) {
            break;
        }
        values.push_back(unescapeXml(xml.substr(start, end - start)));
        at = end + close.size();
    }
    return values;
}

std::string S3Client::sha256Hex(const std::string& bytes) {
    return signing::sha256Hex(bytes);
}

S3Reply S3Client::perform(const Request& request) {
    S3Reply reply;
    auto* curl = static_cast<CURL*>(handle_);
    if (curl == nullptr) {
        reply.transportError = "libcurl could not start";
        return reply;
    }
    ++requests_;
    // Clears the last request's options, among them pointers to its local variables, but keeps the
    // open connections, so requests in a row need no new TLS handshake.
    curl_easy_reset(curl);
    // Path style, with the bucket after the endpoint; an empty key therefore addresses the bucket
    // itself, as listing and creating a bucket need.
    std::string url = target_.endpoint + "/" + target_.bucket;
    if (!request.key.empty()) {
        url += "/" + encodePath(request.key);
    }
    if (!request.query.empty()) {
        url += "?" + request.query;
    }
    Transfer transfer;
    transfer.reply = &reply;
    transfer.body = request.body;
    transfer.sink = request.sink;
    char errorText[CURL_ERROR_SIZE] = {};
    const std::string sigv4 = "aws:amz:" + target_.region + ":s3";
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, target_.allowPlainHttp ? "http,https" : "https");
    // A redirect is handed back as its 3xx answer.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // Keeps libcurl from using signals for its timeouts, which is unsafe in a program with several
    // threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 15L);
    // A transfer that stalls (the network gone without a reset) ends rather than hangs.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
    if (cancel_ != nullptr) {
        // The progress callback runs only with NOPROGRESS off.
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, progress);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, cancel_);
    }
    curl_easy_setopt(curl, CURLOPT_AWS_SIGV4, sigv4.c_str());
    curl_easy_setopt(curl, CURLOPT_USERNAME, keys_.accessKey.c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, keys_.secretKey.c_str());
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, readHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);

    std::vector<std::string> headers = request.headers;
    // A PUT body reaches libcurl through a callback, piece by piece, so its hash is worked out
    // here and given along for the signature.
    headers.push_back("x-amz-content-sha256: " +
                      (request.body ? sha256Hex(*request.body) : std::string(kEmptyPayloadHash)));
    // No "Expect:" to turn off 100 Continue: libcurl 7.88 would sign that empty header it does
    // not send, and the store refuses the signature. 100 Continue is welcome anyway: a refusal
    // comes before the part's megabytes are sent.
    if (request.method == "HEAD") {
        // Without this libcurl would wait for the body that the Content-Length of a HEAD answer
        // announces but that never comes.
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else if (request.method == "PUT") {
        // Static, because `transfer` keeps a pointer to it beyond this block.
        static const std::string kNothing;
        transfer.body = request.body ? request.body : &kNothing;
        curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(curl, CURLOPT_READFUNCTION, readBody);
        curl_easy_setopt(curl, CURLOPT_READDATA, &transfer);
        curl_easy_setopt(curl, CURLOPT_SEEKFUNCTION, seekBody);
        curl_easy_setopt(curl, CURLOPT_SEEKDATA, &transfer);
        // With the size known, the body goes out with a Content-Length instead of in chunks.
        curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE,
                         static_cast<curl_off_t>(transfer.body->size()));
        if (maxSendRate_ > 0) {
            curl_easy_setopt(curl, CURLOPT_MAX_SEND_SPEED_LARGE,
                             static_cast<curl_off_t>(maxSendRate_));
        }
    } else if (request.method == "POST") {
        static const std::string kNothing;
        const std::string& body = request.body ? *request.body : kNothing;
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        // libcurl keeps this pointer without copying, so the body has to stay unchanged until the
        // transfer ends.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        // Said, so that the header signed is the one sent (libcurl's own form type otherwise).
        headers.push_back("Content-Type: application/xml");
    } else if (request.method != "GET") {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    curl_slist* list = nullptr;
    for (const auto& header : headers) {
        list = curl_slist_append(list, header.c_str());
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
    const CURLcode result = curl_easy_perform(curl);
    // libcurl reads the list during the transfer, so it can be freed only now.
    curl_slist_free_all(list);
    if (result != CURLE_OK) {
        // `readHeader` may already have stored a 200 before the connection broke; zeroing it keeps
        // a cut-off answer from passing as success.
        reply.status = 0;
        // A failed write comes first, as libcurl would only report that a callback refused data.
        // Next comes its detailed message, and the general text for the code if that is empty.
        reply.transportError = transfer.sinkFailed ? "the file the object goes to cannot be written"
                               : errorText[0] != '\0' ? errorText
                                                      : curl_easy_strerror(result);
        return reply;
    }
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    reply.status = status;
    return reply;
}

S3Reply S3Client::headObject(const std::string& key) {
    Request request;
    request.method = "HEAD";
    request.key = key;
    return perform(request);
}

S3Reply S3Client::putObject(const std::string& key, const std::string& bytes,
                            const Metadata& metadata, const std::string& contentType) {
    Request request;
    request.method = "PUT";
    request.key = key;
    // Only borrowed: `perform` returns after the transfer has ended, so the caller's string
    // outlives its use.
    request.body = &bytes;
    request.headers = metadataHeaders(metadata);
    request.headers.push_back("Content-Type: " + contentType);
    return perform(request);
}

S3Reply S3Client::getObject(const std::string& key) {
    Request request;
    request.key = key;
    return perform(request);
}

// The bytes gather in a hidden file beside the target, "clip.mp4" in ".clip.mp4.partial", so that
// readers of the final name do not see a half-written object. Being in the same folder, it can be
// renamed without a copy.
S3Reply S3Client::getObjectToFile(const std::string& key, const std::filesystem::path& file) {
    const auto partial = file.parent_path() / ("." + file.filename().string() + ".partial");
    std::FILE* sink = std::fopen(partial.c_str(), "wb");
    if (sink == nullptr) {
        S3Reply reply;
        reply.transportError = "the file " + file.string() + " cannot be written";
        return reply;
    }
    Request request;
    request.key = key;
    request.sink = sink;
    S3Reply reply = perform(request);
    // The order matters: fflush moves stdio's buffer to the kernel, then fsync moves it to the
    // disk. Doing both before the rename keeps a power cut from leaving the final name on missing
    // data.
    const bool flushed = std::fflush(sink) == 0 && ::fsync(fileno(sink)) == 0;
    std::fclose(sink);
    std::error_code ignored;
    if (reply.ok() && flushed) {
        std::filesystem::rename(partial, file, ignored);
    } else {
        std::filesystem::remove(partial, ignored);
    }
    return reply;
}

S3Reply S3Client::deleteObject(const std::string& key) {
    Request request;
    request.method = "DELETE";
    request.key = key;
    return perform(request);
}

S3Reply S3Client::createMultipartUpload(const std::string& key, const Metadata& metadata) {
    static const std::string kNothing;
    Request request;
    request.method = "POST";
    request.key = key;
    // The "=" is written out because V4 signs a parameter without a value in that form.
    request.query = "uploads=";
    request.body = &kNothing;
    request.headers = metadataHeaders(metadata);
    return perform(request);
}

// The answer's `etag` header has to be kept with the part number, since `completeMultipartUpload`
// needs both.
S3Reply S3Client::uploadPart(const std::string& key, const std::string& uploadId, int partNumber,
                             const std::string& bytes) {
    Request request;
    request.method = "PUT";
    request.key = key;
    // In name order, as V4 signs them. The id is encoded because it may hold characters such as
    // "+" or "/" that mean something else in a query.
    request.query =
        "partNumber=" + std::to_string(partNumber) + "&uploadId=" + encodeQueryValue(uploadId);
    request.body = &bytes;
    return perform(request);
}

// Parts are listed in the order given, and S3 expects ascending numbers, so the caller has to sort
// pieces that finished out of order.
S3Reply S3Client::completeMultipartUpload(const std::string& key, const std::string& uploadId,
                                          const std::vector<UploadedPiece>& parts) {
    std::string xml = "<CompleteMultipartUpload>";
    for (const auto& part : parts) {
        // An ETag normally comes with its double quotes, which are escaped here with the rest.
        xml += "<Part><PartNumber>" + std::to_string(part.number) + "</PartNumber><ETag>" +
               escapeXml(part.etag) + "</ETag></Part>";
    }
    xml += "</CompleteMultipartUpload>";
    Request request;
    request.method = "POST";
    request.key = key;
    request.query = "uploadId=" + encodeQueryValue(uploadId);
    request.body = &xml;
    return perform(request);
}

S3Reply S3Client::abortMultipartUpload(const std::string& key, const std::string& uploadId) {
    Request request;
    request.method = "DELETE";
    request.key = key;
    request.query = "uploadId=" + encodeQueryValue(uploadId);
    return perform(request);
}

S3Reply S3Client::listObjects(const std::string& prefix, const std::string& continuation) {
    Request request;
    // In the canonical order V4 signs: by name.
    if (!continuation.empty()) {
        request.query = "continuation-token=" + encodeQueryValue(continuation) + "&";
    }
    request.query += "list-type=2&prefix=" + encodeQueryValue(prefix);
    return perform(request);
}

// Follows the continuation tokens page by page and appends to `keys` without clearing it. On
// failure it returns false with the failed answer in `reply`, and `keys` still holds the earlier
// pages, so the list is complete only on true.
bool S3Client::listAllKeys(const std::string& prefix, std::vector<std::string>& keys,
                           S3Reply& reply) {
    std::string continuation;
    for (;;) {
        reply = listObjects(prefix, continuation);
        if (!reply.ok()) {
            return false;
        }
        for (auto& key : xmlValues(reply.body, "Key")) {
            keys.push_back(std::move(key));
        }
        const auto truncated = xmlValues(reply.body, "IsTruncated");
        const auto next = xmlValues(reply.body, "NextContinuationToken");
        // A page marked as truncated but without a token also ends the loop; asking again with an
        // empty token would fetch the first page over and over.
        if (truncated.empty() || truncated.front() != "true" || next.empty()) {
            return true;
        }
        continuation = next.front();
    }
}

// Without a key the request goes to the bucket, where the same `uploads=` that starts an upload
// when posted to an object lists the unfinished ones instead.
S3Reply S3Client::listMultipartUploads() {
    Request request;
    request.query = "uploads=";
    return perform(request);
}

S3Reply S3Client::createBucket() {
    static const std::string kNothing;
    Request request;
    request.method = "PUT";
    request.body = &kNothing;
    return perform(request);
}

}  // namespace trovix
