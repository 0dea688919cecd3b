// The Ceph object gateway the object-storage tests run against, spoken to as the uploader speaks
// to any S3 service: libcurl's own SigV4 signing, path-style addresses. What passes here is what
// those tests may take for granted of the gateway; the admin view (radosgw-admin) checks that
// the gateway did what its S3 answers say.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "S3Gateway.h"

namespace trovix::testing {
namespace {

// What request() brings back. The callbacks fill body and etag while the transfer runs; status is
// set only after curl reports success, so a gateway that cannot be reached leaves 0 where a
// refusal leaves its HTTP code.
struct Reply {
    long status = 0;  // 0: no answer
    std::string body;
    std::string etag;
};

// curl hands over the body in pieces of its own choosing, so each is appended. Returning a count
// other than the one received would make curl abort the transfer.
std::size_t appendBody(char* data, std::size_t size, std::size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

// Called once for each header line, which is not null-terminated. The name is compared in lower
// case, as header names have no fixed case: `ETag: "9a03"` followed by CR LF is kept as 9a03.
std::size_t keepEtag(char* data, std::size_t size, std::size_t count, void* target) {
    const std::string line(data, size * count);
    const std::string name = "etag:";
    // The length test comes first: std::equal reads as many characters of the line as the name
    // has.
    if (line.size() > name.size() &&
        std::equal(name.begin(), name.end(), line.begin(), [](char a, char b) {
            return a == std::tolower(static_cast<unsigned char>(b));
        })) {
        std::string value = line.substr(name.size());
        // The quotes go too, so ETags compare as bare values; the multipart manifest puts them
        // back.
        value.erase(
            std::remove_if(value.begin(), value.end(),
                           [](char c) { return c == '"' || c == ' ' || c == '\r' || c == '\n'; }),
            value.end());
        *static_cast<std::string*>(target) = value;
    }
    // Ignored lines are reported as taken too, or curl would fail the request.
    return size * count;
}

// Where an upload has got to between two calls of readUpload. The bytes are borrowed and must
// outlive the transfer.
struct Upload {
    const std::string* bytes;
    std::size_t offset = 0;
};

// Offset never passes the size, so the subtraction cannot wrap. With 4096 bytes to send and room
// for 65536, the first call copies 4096 and a further one returns 0, which curl takes as the end.
std::size_t readUpload(char* buffer, std::size_t size, std::size_t count, void* source) {
    auto* upload = static_cast<Upload*>(source);
    const std::size_t n = std::min(size * count, upload->bytes->size() - upload->offset);
    std::copy_n(upload->bytes->data() + upload->offset, n, buffer);
    upload->offset += n;
    return n;
}

// One signed request. curl 7.88 signs the payload hash it finds in x-amz-content-sha256 and
// radosgw checks the body against it, so the header is always given; a query is already in
// SigV4's canonical form (names sorted, "name=" for a bare name, values percent-encoded).
Reply request(const S3Gateway& gateway, const std::string& method, const std::string& path,
              const std::string* body = nullptr, const std::string& secret = "") {
    Reply reply;
    CURL* curl = curl_easy_init();
    if (curl == nullptr) {
        return reply;
    }
    const std::string url = gateway.endpoint() + path;
    const std::string sigv4 = "aws:amz:" + gateway.region() + ":s3";
    // An empty secret stands for the gateway's own, so only a test of refused signatures passes
    // one.
    const std::string credentials =
        gateway.accessKey() + ":" + (secret.empty() ? gateway.secretKey() : secret);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_AWS_SIGV4, sigv4.c_str());
    curl_easy_setopt(curl, CURLOPT_USERPWD, credentials.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, keepEtag);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply.etag);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
    curl_slist* headers = curl_slist_append(nullptr, "x-amz-content-sha256: UNSIGNED-PAYLOAD");
    // May hold a null pointer here; only the PUT branch reads it, after replacing null with an
    // empty string.
    Upload upload{body};
    if (method == "PUT") {
        // Static, so the pointer stays valid; a PUT without a body, as for making a bucket, sends
        // zero bytes.
        static const std::string empty;
        upload.bytes = body != nullptr ? body : &empty;
        curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(curl, CURLOPT_READFUNCTION, readUpload);
        curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
        // With the size known beforehand curl sends a Content-Length rather than a chunked body.
        curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE,
                         static_cast<curl_off_t>(upload.bytes->size()));
        // No "Expect:" to skip the 100-continue round trip: curl 7.88 signs that emptied header
        // without sending it, and every signature then differs.
    } else if (method == "POST") {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        // curl does not copy these bytes, so the body has to live until the transfer ends. Without
        // a body an empty string is given, because a null pointer would make curl ask a read
        // callback for the data.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body != nullptr ? body->c_str() : "");
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(body != nullptr ? body->size() : 0));
    } else if (method != "GET") {
        // Reached by DELETE: the request is shaped like a GET and only its method name changes.
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    // An HTTP error such as 403 still counts as a completed transfer here, so its status and XML
    // body reach the caller. The header list is freed only afterwards, since curl uses it during
    // the transfer.
    if (curl_easy_perform(curl) == CURLE_OK) {
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return reply;
}

// The same seed gives the same bytes on every run, and different seeds keep objects or parts that
// were swapped from comparing equal.
std::string randomBytes(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(generator() & 0xff);
    }
    return bytes;
}

// Text of the first such element, which must carry no attributes and no nested tags. An absent
// element and an empty one both give an empty string.
std::string xmlValue(const std::string& xml, const std::string& tag) {
    const std::regex pattern("<" + tag + ">([^<]*)</" + tag + ">");
    std::smatch match;
    return std::regex_search(xml, match, pattern) ? match[1].str() : std::string();
}

// The search moves on by one character, so overlapping matches count: "aa" is found twice in
// "aaa".
int countOf(const std::string& text, const std::string& what) {
    int count = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++count;
    }
    return count;
}

class S3GatewayTest : public ::testing::Test {
protected:
    void SetUp() override {
        gateway_ = S3Gateway::shared();
        if (!gateway_->available()) {
            // Skipping in SetUp also keeps the test body from running, so the tests need no check
            // of their own.
            GTEST_SKIP() << gateway_->unavailableReason();
        }
        // The gateway is shared between tests, and several of them expect exact object counts or
        // an empty bucket, so each works in its own.
        bucket_ = S3Gateway::uniqueBucketName("smoke");
        ASSERT_EQ(request(*gateway_, "PUT", "/" + bucket_).status, 200);
    }

    std::unique_ptr<S3Gateway> gateway_;
    std::string bucket_;
};

// The sizes cover an empty body, a single byte and 3 MiB + 17 = 3145745 bytes, which takes several
// callbacks each way. The last key has a space and a plus, which are escaped in the path but must
// be listed unescaped.
TEST_F(S3GatewayTest, ObjectsComeBackByteIdenticalUnderTheirKeys) {
    struct Case {
        std::string key;       // as the bucket lists it
        std::string pathPart;  // as it goes into the URL
        std::size_t size;
    };
    const std::vector<Case> cases = {
        {"empty.json", "empty.json", 0},
        {"one-byte", "one-byte", 1},
        {"car-7/2027/01/03/clip.mp4", "car-7/2027/01/03/clip.mp4", 3 * 1024 * 1024 + 17},
        {"car-7/2027/01/03/a clip+track.gpx", "car-7/2027/01/03/a%20clip%2Btrack.gpx", 4096},
    };
    unsigned seed = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // Each object gets its own seed, so one returned under another's key would not match.
        const std::string bytes = randomBytes(c.size, seed++);
        const auto put = request(*gateway_, "PUT", "/" + bucket_ + "/" + c.pathPart, &bytes);
        ASSERT_EQ(put.status, 200) << put.body;
        const auto get = request(*gateway_, "GET", "/" + bucket_ + "/" + c.pathPart);
        ASSERT_EQ(get.status, 200) << get.body;
        // Compared inside EXPECT_TRUE so that a failure prints sizes and not megabytes of binary.
        EXPECT_TRUE(get.body == bytes) << "got " << get.body.size() << " bytes of " << c.size;
        EXPECT_EQ(get.etag, put.etag);
    }
    // The gateway's own index holds each key once with its size, whatever S3 answered.
    const auto objects = gateway_->objects(bucket_);
    ASSERT_EQ(objects.size(), cases.size());
    for (const auto& c : cases) {
        const auto found = std::find_if(objects.begin(), objects.end(),
                                        [&](const auto& o) { return o.key == c.key; });
        ASSERT_NE(found, objects.end()) << c.key;
        EXPECT_EQ(found->size, c.size) << c.key;
    }
    // And a listing by prefix (a '/' percent-encoded in the signed query) reads like a folder.
    const auto listing = request(*gateway_, "GET", "/" + bucket_ + "?list-type=2&prefix=car-7%2F");
    ASSERT_EQ(listing.status, 200) << listing.body;
    // Two of the four keys start with car-7/; the other two lie outside the prefix.
    EXPECT_EQ(countOf(listing.body, "<Key>"), 2);
}

TEST_F(S3GatewayTest, AnAbortedMultipartUploadLeavesNothingBehind) {
    const std::string key = "/" + bucket_ + "/car-7/2027/01/03/long.mp4";
    const auto begun = request(*gateway_, "POST", key + "?uploads=");
    ASSERT_EQ(begun.status, 200) << begun.body;
    const std::string uploadId = xmlValue(begun.body, "UploadId");
    ASSERT_FALSE(uploadId.empty()) << begun.body;
    // Parts of 1 MiB are enough here: S3 applies its minimum part size when an upload is
    // completed, and this one is aborted.
    for (int part = 1; part <= 2; ++part) {
        const std::string bytes = randomBytes(1024 * 1024, 100 + part);
        const auto sent =
            request(*gateway_, "PUT",
                    key + "?partNumber=" + std::to_string(part) + "&uploadId=" + uploadId, &bytes);
        ASSERT_EQ(sent.status, 200) << sent.body;
        EXPECT_FALSE(sent.etag.empty());
    }

    const auto during = request(*gateway_, "GET", "/" + bucket_ + "?uploads=");
    ASSERT_EQ(during.status, 200) << during.body;
    EXPECT_EQ(countOf(during.body, "<Upload>"), 1) << during.body;
    EXPECT_EQ(xmlValue(during.body, "UploadId"), uploadId);
    // The admin view must agree with the S3 listing on the upload's id, and also tells that both
    // parts are stored.
    const auto unfinished = gateway_->incompleteUploads(bucket_);
    ASSERT_EQ(unfinished.size(), 1u);
    EXPECT_EQ(unfinished[0].key, "car-7/2027/01/03/long.mp4");
    EXPECT_EQ(unfinished[0].uploadId, uploadId);
    EXPECT_EQ(unfinished[0].storedParts, 2);

    ASSERT_EQ(request(*gateway_, "DELETE", key + "?uploadId=" + uploadId).status, 204);
    const auto after = request(*gateway_, "GET", "/" + bucket_ + "?uploads=");
    ASSERT_EQ(after.status, 200) << after.body;
    EXPECT_EQ(countOf(after.body, "<Upload>"), 0) << after.body;
    // Neither the parts nor an object under the key may remain once the abort has been answered.
    EXPECT_TRUE(gateway_->incompleteUploads(bucket_).empty());
    EXPECT_TRUE(gateway_->objects(bucket_).empty());
}

TEST_F(S3GatewayTest, ACompletedMultipartUploadIsThePartsInOrder) {
    const std::string key = "/" + bucket_ + "/big.mp4";
    const auto begun = request(*gateway_, "POST", key + "?uploads=");
    ASSERT_EQ(begun.status, 200) << begun.body;
    const std::string uploadId = xmlValue(begun.body, "UploadId");
    // Every part but the last is at least 5 MiB, as S3 requires.
    const std::vector<std::string> parts = {randomBytes(5 * 1024 * 1024, 7),
                                            randomBytes(123457, 8)};
    // The manifest names each part by its number, counted from 1, with the ETag its PUT returned,
    // so it is built while the parts are sent.
    std::string manifest = "<CompleteMultipartUpload>";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::string number = std::to_string(i + 1);
        const auto sent = request(
            *gateway_, "PUT", key + "?partNumber=" + number + "&uploadId=" + uploadId, &parts[i]);
        ASSERT_EQ(sent.status, 200) << sent.body;
        manifest += "<Part><PartNumber>" + number + "</PartNumber><ETag>\"" + sent.etag +
                    "\"</ETag></Part>";
    }
    manifest += "</CompleteMultipartUpload>";
    const auto completed = request(*gateway_, "POST", key + "?uploadId=" + uploadId, &manifest);
    ASSERT_EQ(completed.status, 200) << completed.body;

    const auto get = request(*gateway_, "GET", key);
    ASSERT_EQ(get.status, 200);
    // The object must be 5242880 + 123457 = 5366337 bytes, the first part's followed by the
    // second's.
    EXPECT_TRUE(get.body == parts[0] + parts[1]) << "got " << get.body.size() << " bytes";
    EXPECT_TRUE(gateway_->incompleteUploads(bucket_).empty());
}

// The access key stays right and only the secret differs, so the refusal has to come from the
// signature; the admin view then shows that the body was not kept.
TEST_F(S3GatewayTest, AWrongSecretIsRefusedAndStoresNothing) {
    const std::string bytes = "refused";
    const auto put =
        request(*gateway_, "PUT", "/" + bucket_ + "/nope", &bytes, "not-the-secret-key-at-all");
    EXPECT_EQ(put.status, 403);
    EXPECT_EQ(xmlValue(put.body, "Code"), "SignatureDoesNotMatch");
    EXPECT_TRUE(gateway_->objects(bucket_).empty());
}

// The uploader's tests stop the gateway in the middle of their work: a gateway of the test's
// own goes away and comes back on its port, and what it stored is still there, while the shared
// one answers throughout.
TEST_F(S3GatewayTest, AGatewayOfItsOwnStopsAndComesBackWithWhatItStored) {
    auto own = S3Gateway::own();
    ASSERT_TRUE(own->available()) << own->unavailableReason();
    // Both must listen at once, as the shared gateway is asked while this one is down.
    EXPECT_NE(own->port(), gateway_->port());
    const std::string bytes = randomBytes(70000, 3);
    const std::string path = "/" + bucket_ + "/kept.bin";
    // The bucket was made through the shared gateway and is used here through the other: both
    // serve the same store, which is why the shared one can return this object below.
    ASSERT_EQ(request(*own, "PUT", path, &bytes).status, 200);

    ASSERT_TRUE(own->stop());
    // Status 0 means that no HTTP answer came at all, unlike an error from a running gateway.
    EXPECT_EQ(request(*own, "GET", path).status, 0);
    EXPECT_EQ(request(*gateway_, "GET", path).status, 200);
    ASSERT_TRUE(own->start());
    const auto back = request(*own, "GET", path);
    ASSERT_EQ(back.status, 200);
    EXPECT_TRUE(back.body == bytes);

    // restart() has to keep the stored object just as the separate stop and start did.
    ASSERT_TRUE(own->restart());
    EXPECT_EQ(request(*own, "GET", path).status, 200);
}

}  // namespace
}  // namespace trovix::testing
