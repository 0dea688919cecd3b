#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace trovix {

// One answer of the object store, or why none came.
struct S3Reply {
    long status = 0;             // 0: no answer (no route, refused, timed out, TLS refused)
    std::string transportError;  // why there was no answer
    std::string body;
    std::map<std::string, std::string> headers;  // names in lower case

    bool answered() const { return status != 0; }
    bool ok() const { return status >= 200 && status < 300 && errorCode().empty(); }
    // The S3 error's <Code>, when the body is one (CompleteMultipartUpload can say it with 200).
    std::string errorCode() const;
    // "403 SignatureDoesNotMatch: The request signature we calculated…", or the transport's
    // error: what the log says, never a header of the request.
    std::string describe() const;
};

// The S3 requests the uploader and the office's command make, path-style
// (ENDPOINT/BUCKET/KEY), signed with Signature V4 by libcurl's own AWS signing.
//
// libcurl rather than an S3 library: Debian's libcurl is maintained with security fixes by the
// distribution, signs V4 itself since 7.75 and takes the payload's hash from the
// x-amz-content-sha256 header since 7.87 (Debian 12 has 7.88), so the few requests S3 needs are
// a small file of our own; libs3 is unmaintained upstream and the AWS SDK is not packaged.
// Every payload is hashed into that header (never UNSIGNED-PAYLOAD): the store refuses a part
// that changed on the way. Certificates are checked; plain HTTP only where the configuration
// allows it. Not thread-safe: one client a thread.
class S3Client {
public:
    // Which bucket of which store, path-style.
    struct Target {
        std::string endpoint;  // "https://host:port", without a path
        std::string bucket;
        std::string region = "us-east-1";
        bool allowPlainHttp = false;
    };
    // The access key pair; the secret never leaves this object but into the signature.
    struct Keys {
        std::string accessKey;
        std::string secretKey;
    };

    S3Client(Target target, Keys keys);
    ~S3Client();
    S3Client(const S3Client&) = delete;
    S3Client& operator=(const S3Client&) = delete;

    using Metadata = std::map<std::string, std::string>;  // x-amz-meta-NAME: value

    S3Reply headObject(const std::string& key);
    S3Reply putObject(const std::string& key, const std::string& bytes, const Metadata& metadata,
                      const std::string& contentType = "application/octet-stream");
    S3Reply getObject(const std::string& key);
    // Writes the object's bytes to `file` (replaced only when the whole object arrived).
    S3Reply getObjectToFile(const std::string& key, const std::filesystem::path& file);
    S3Reply deleteObject(const std::string& key);

    S3Reply createMultipartUpload(const std::string& key, const Metadata& metadata);
    S3Reply uploadPart(const std::string& key, const std::string& uploadId, int partNumber,
                       const std::string& bytes);
    struct UploadedPiece {
        int number = 0;
        std::string etag;
    };
    S3Reply completeMultipartUpload(const std::string& key, const std::string& uploadId,
                                    const std::vector<UploadedPiece>& parts);
    S3Reply abortMultipartUpload(const std::string& key, const std::string& uploadId);

    // One page of ListObjectsV2 below `prefix`; the next page's token in
    // <NextContinuationToken> while <IsTruncated> is true.
    S3Reply listObjects(const std::string& prefix, const std::string& continuation = {});
    // Every key below `prefix`, through all pages; false (with `reply` the failed one) on error.
    bool listAllKeys(const std::string& prefix, std::vector<std::string>& keys, S3Reply& reply);
    S3Reply listMultipartUploads();
    S3Reply createBucket();

    // Once `cancel` holds true, a request under way ends at once with no answer, so that a
    // program ending never waits for a part crawling at the rate cap. It must outlive the client.
    void setCancel(const std::atomic<bool>* cancel) { cancel_ = cancel; }
    // Bytes a second the requests' bodies may go at; 0: no cap.
    void setMaxSendRate(std::int64_t bytesPerSecond) { maxSendRate_ = bytesPerSecond; }
    const Target& target() const { return target_; }
    // Requests made, answered or not.
    std::uint64_t requestsMade() const { return requests_.load(); }

    // The key as a URL path: each character but the unreserved ones and "/" as %XX, which is
    // also the canonical form V4 signs.
    static std::string encodePath(const std::string& key);
    // A query value: "/" encoded too.
    static std::string encodeQueryValue(const std::string& value);

    // Every <tag>…</tag> text in `xml`, its entities undone.
    static std::vector<std::string> xmlValues(const std::string& xml, const std::string& tag);
    static std::string sha256Hex(const std::string& bytes);

private:
    struct Request {
        std::string method = "GET";
        std::string key;    // empty: the bucket itself
        std::string query;  // already in canonical order and encoding
        std::vector<std::string> headers;
        const std::string* body = nullptr;
        std::FILE* sink = nullptr;  // the body goes here instead of into the reply
    };
    S3Reply perform(const Request& request);

    Target target_;
    Keys keys_;
    void* handle_ = nullptr;  // CURL*, kept for its connection
    std::int64_t maxSendRate_ = 0;
    const std::atomic<bool>* cancel_ = nullptr;
    std::atomic<std::uint64_t> requests_{0};
};

}  // namespace trovix
