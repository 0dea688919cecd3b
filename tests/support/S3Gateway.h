#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Curl.h"

namespace trovix::testing {

// A real Ceph object gateway on loopback, started by the `ceph_gateway` ctest fixture
// (tests/support/ceph-gateway) and shared by every test program that names that fixture; the
// fixture hands over where it wrote the gateway's address and keys in TROVIX_S3_GATEWAY_ENV.
//
//   auto gateway = S3Gateway::shared();
//   if (!gateway->available()) GTEST_SKIP() << gateway->unavailableReason();
//
// A test that stops its gateway takes one of its own (S3Gateway::own), on the same cluster with
// the same keys, so that the tests beside it keep theirs.
class S3Gateway {
public:
    struct Object {
        std::string key;
        std::uint64_t size = 0;
        std::string etag;  // without quotes
    };
    struct IncompleteUpload {
        std::string key;
        std::string uploadId;
        int storedParts = 0;
    };

    static std::unique_ptr<S3Gateway> shared();
    // Another radosgw on the shared cluster, on a port of its own, gone with the returned object.
    // Not available when the shared one is not, or when it could not start (the reason says).
    static std::unique_ptr<S3Gateway> own();

    S3Gateway(const S3Gateway&) = delete;
    S3Gateway& operator=(const S3Gateway&) = delete;
    ~S3Gateway();

    bool available() const { return unavailableReason_.empty(); }
    const std::string& unavailableReason() const { return unavailableReason_; }

    // "http://127.0.0.1:PORT", path-style: buckets are the first segment of the path.
    const std::string& endpoint() const { return endpoint_; }
    std::uint16_t port() const { return port_; }
    const std::string& accessKey() const { return accessKey_; }
    const std::string& secretKey() const { return secretKey_; }
    // The zonegroup's name, what a SigV4 signature's scope names as the region.
    const std::string& region() const { return region_; }

    // The radosgw process only, on the same port; the cluster behind it keeps everything.
    bool stop();
    bool start();
    bool restart();

    // A bucket name no other test (in this or another program) uses.
    static std::string uniqueBucketName(const std::string& prefix);

    // S3 through the curl program, signed with the gateway's keys: what a test sets up or checks
    // with, independent of the client under test. `pathAndQuery` starts with '/'.
    CurlReply s3(const std::string& method, const std::string& pathAndQuery,
                 const std::string& moreCurlArguments = "") const;
    bool createBucket(const std::string& bucket) const;

    // The gateway's own view of a bucket (radosgw-admin, past S3): the objects in it and the
    // multipart uploads begun and neither completed nor aborted, with the parts stored so far.
    std::vector<Object> objects(const std::string& bucket) const;
    std::vector<IncompleteUpload> incompleteUploads(const std::string& bucket) const;

private:
    S3Gateway() = default;
    bool control(const std::string& command);
    bool readEnvironment(const std::filesystem::path& file);

    std::string unavailableReason_;
    std::filesystem::path directory_;
    std::string name_;
    bool owned_ = false;
    std::string endpoint_;
    std::uint16_t port_ = 0;
    std::string accessKey_;
    std::string secretKey_;
    std::string region_;
    std::filesystem::path cephConf_;
    std::filesystem::path curlConfig_;
};

}  // namespace trovix::testing
