/*
 * Connects a test to a running Ceph object gateway by reading the KEY=VALUE file its fixture
 * wrote, then drives it through a shell script, curl and radosgw-admin. An empty
 * unavailableReason_ is what makes an object usable, so a failed step records its reason there and
 * requests, listings and control commands check it first. Both factories end in readEnvironment(),
 * which fills the address, keys and paths the other methods use. Tests set things up through S3
 * requests, while the two listings read the bucket index directly and divide its entries between
 * them by name prefix.
 */
#include "S3Gateway.h"

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

namespace trovix::testing {
namespace {

// Single quotes for the shell: every path and name here is ours, but one with a quote in it
// must still reach the command whole.
std::string shellQuoted(const std::string& word) {
    // Nothing can be escaped inside single quotes, so a quote in the word closes the string, adds
    // an escaped quote and opens it again: it's becomes 'it'\''s'.
    std::string out = "'";
    for (const char c : word) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

struct CommandResult {
    // Stays -1 when the command could not be launched or a signal ended it, so comparing with 0
    // covers those cases too.
    int exitCode = -1;
    std::string output;
};

// popen() captures standard output alone. Callers append 2>&1 when they want error text in a
// message, or 2>/dev/null when it would spoil what they parse.
CommandResult run(const std::string& command) {
    CommandResult result;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return result;
    }
    std::array<char, 65536> chunk{};
    std::size_t got = 0;
    // Reads to the end before pclose(), so a command with much output can finish writing instead
    // of meeting a closed pipe.
    while ((got = fread(chunk.data(), 1, chunk.size(), pipe)) > 0) {
        result.output.append(chunk.data(), got);
    }
    const int status = pclose(pipe);
    // pclose() returns a wait status, not the exit code, so the code has to be extracted from it.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Splits at the first '=', so a value may contain more of them: "KEY=a=b" gives "a=b". Lines
// without one are skipped, a repeated key keeps its last value, and a file that cannot be opened
// gives an empty map. Nothing is trimmed or unquoted.
std::map<std::string, std::string> readKeyValues(const std::filesystem::path& file) {
    std::map<std::string, std::string> values;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        const auto equals = line.find('=');
        if (equals != std::string::npos) {
            values[line.substr(0, equals)] = line.substr(equals + 1);
        }
    }
    return values;
}

std::string script() {
    return TROVIX_CEPH_GATEWAY_SCRIPT;
}

constexpr const char* kMultipartPrefix = "_multipart_";

}  // namespace

// On false, the reason is already stored, which is why the factories can ignore the result. Fields
// may be filled even then; available() decides whether they count.
bool S3Gateway::readEnvironment(const std::filesystem::path& file) {
    std::error_code error;
    if (!std::filesystem::exists(file, error)) {
        unavailableReason_ = "the gateway's fixture wrote no " + file.string();
        return false;
    }
    const auto values = readKeyValues(file);
    // A missing key and an empty value both come back empty, so one empty() test covers both.
    const auto value = [&](const char* key) {
        const auto found = values.find(key);
        return found == values.end() ? std::string() : found->second;
    };
    if (!value("TROVIX_S3_UNAVAILABLE").empty()) {
        unavailableReason_ = "no Ceph object gateway: " + value("TROVIX_S3_UNAVAILABLE");
        return false;
    }
    // The script's working folder: control() passes it on, and own() looks there for the file of
    // the gateway it started.
    directory_ = file.parent_path();
    endpoint_ = value("TROVIX_S3_ENDPOINT");
    accessKey_ = value("TROVIX_S3_ACCESS_KEY");
    secretKey_ = value("TROVIX_S3_SECRET_KEY");
    region_ = value("TROVIX_S3_REGION");
    name_ = value("TROVIX_S3_GATEWAY_NAME");
    cephConf_ = value("TROVIX_CEPH_CONF");
    curlConfig_ = value("TROVIX_S3_CURLRC");
    const auto colon = endpoint_.rfind(':');
    port_ = colon == std::string::npos
                ? 0
                : static_cast<std::uint16_t>(std::atoi(endpoint_.c_str() + colon + 1));
    if (endpoint_.empty() || port_ == 0 || accessKey_.empty() || secretKey_.empty() ||
        name_.empty()) {
        unavailableReason_ = "the gateway's fixture left an incomplete " + file.string();
        return false;
    }
    return true;
}

// Returns an object even on failure, so callers test available() rather than the pointer. The
// constructor is private, hence plain new instead of make_unique.
std::unique_ptr<S3Gateway> S3Gateway::shared() {
    std::unique_ptr<S3Gateway> gateway(new S3Gateway);
    const char* file = std::getenv("TROVIX_S3_GATEWAY_ENV");
    if (file == nullptr || *file == '\0') {
        gateway->unavailableReason_ =
            "no Ceph object gateway: TROVIX_S3_GATEWAY_ENV is not set (run this through ctest, "
            "whose ceph_gateway fixture starts one)";
        return gateway;
    }
    gateway->readEnvironment(file);
    return gateway;
}

std::unique_ptr<S3Gateway> S3Gateway::own() {
    auto shared = S3Gateway::shared();
    std::unique_ptr<S3Gateway> gateway(new S3Gateway);
    if (!shared->available()) {
        gateway->unavailableReason_ = shared->unavailableReason_;
        return gateway;
    }
    // The process id separates test programs and the counter separates gateways within one: the
    // second in process 4321 is "t4321n2".
    static std::atomic<int> counter{0};
    const std::string name = "t" + std::to_string(getpid()) + "n" + std::to_string(++counter);
    const auto result = run("bash " + shellQuoted(script()) + " start-gateway " +
                            shellQuoted(shared->directory_.string()) + " " + name + " 2>&1");
    if (result.exitCode != 0) {
        gateway->unavailableReason_ = "a gateway of its own did not start: " + result.output;
        return gateway;
    }
    // Makes the destructor remove this gateway; objects from shared() leave it false, so the
    // common gateway outlives them.
    gateway->owned_ = true;
    gateway->readEnvironment(shared->directory_ / ("gateway-" + name + ".env"));
    return gateway;
}

S3Gateway::~S3Gateway() {
    if (owned_) {
        control("remove-gateway");
    }
}

bool S3Gateway::control(const std::string& command) {
    if (!available()) {
        return false;
    }
    const auto result = run("bash " + shellQuoted(script()) + " " + command + " " +
                            shellQuoted(directory_.string()) + " " + shellQuoted(name_) + " 2>&1");
    if (result.exitCode != 0) {
        std::fprintf(stderr, "ceph-gateway %s %s: %s\n", command.c_str(), name_.c_str(),
                     result.output.c_str());
    }
    return result.exitCode == 0;
}

bool S3Gateway::stop() {
    return control("stop-gateway");
}
bool S3Gateway::start() {
    return control("start-gateway");
}
bool S3Gateway::restart() {
    return control("restart-gateway");
}

// Characters outside a-z, 0-9 and '-' become '-', so "s3_copy" may give "s3-copy-4321-1". S3
// allows 63 characters and the cut takes the end, where the distinguishing numbers stand, so keep
// prefixes short.
std::string S3Gateway::uniqueBucketName(const std::string& prefix) {
    static std::atomic<int> counter{0};
    std::string name = prefix + "-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
    for (char& c : name) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) {
            c = '-';
        }
    }
    return name.substr(0, 63);
}

// `moreCurlArguments` goes in unquoted so that it can hold several arguments; the caller quotes
// whatever in it needs quoting.
CurlReply S3Gateway::s3(const std::string& method, const std::string& pathAndQuery,
                        const std::string& moreCurlArguments) const {
    if (!available()) {
        return {};
    }
    return curl("-K " + shellQuoted(curlConfig_.string()) + " -X " + shellQuoted(method) + " " +
                moreCurlArguments + " " + shellQuoted(endpoint_ + pathAndQuery));
}

bool S3Gateway::createBucket(const std::string& bucket) const {
    return s3("PUT", "/" + bucket).status == 200;
}

namespace {

// Parsing runs with exceptions off, so bad output yields a discarded value that is no array. A
// failed command, unreadable output and an empty bucket therefore all look like an empty list to
// the callers.
nlohmann::json bucketIndex(const std::filesystem::path& conf, const std::string& bucket) {
    const auto result =
        run("radosgw-admin -c " + shellQuoted(conf.string()) +
            " bucket list --max-entries=100000 --bucket=" + shellQuoted(bucket) + " 2>/dev/null");
    if (result.exitCode != 0) {
        return nlohmann::json::array();
    }
    auto entries = nlohmann::json::parse(result.output, nullptr, false);
    return entries.is_array() ? entries : nlohmann::json::array();
}

}  // namespace

std::vector<S3Gateway::Object> S3Gateway::objects(const std::string& bucket) const {
    std::vector<Object> objects;
    if (!available()) {
        return objects;
    }
    for (const auto& entry : bucketIndex(cephConf_, bucket)) {
        const std::string name = entry.value("name", "");
        if (name.rfind(kMultipartPrefix, 0) == 0) {
            continue;
        }
        Object object;
        object.key = name;
        // An entry without "meta" is still listed, with size 0 and an empty etag.
        if (entry.contains("meta")) {
            object.size = entry["meta"].value("size", std::uint64_t{0});
            object.etag = entry["meta"].value("etag", "");
        }
        objects.push_back(object);
    }
    return objects;
}

// An upload in progress is one index entry "_multipart_KEY.UPLOADID.meta" and one
// "_multipart_KEY.UPLOADID.N" per part stored; upload ids hold no dot.
std::vector<S3Gateway::IncompleteUpload> S3Gateway::incompleteUploads(
    const std::string& bucket) const {
    std::vector<IncompleteUpload> uploads;
    if (!available()) {
        return uploads;
    }
    // Parts are counted and metas collected first and joined afterwards, so the order of the index
    // entries does not matter.
    std::map<std::string, int> parts;
    std::vector<std::string> metas;
    const std::string prefix = kMultipartPrefix;
    for (const auto& entry : bucketIndex(cephConf_, bucket)) {
        const std::string name = entry.value("name", "");
        if (name.rfind(prefix, 0) != 0) {
            continue;
        }
        const auto lastDot = name.rfind('.');
        if (lastDot == std::string::npos || lastDot <= prefix.size()) {
            continue;
        }
        // "_multipart_a/b.mp4.XYZ.2" gives the stem "a/b.mp4.XYZ" and counts as one part of it;
        // the same name ending in ".meta" announces the upload itself.
        const std::string stem = name.substr(prefix.size(), lastDot - prefix.size());
        if (name.substr(lastDot + 1) == "meta") {
            metas.push_back(stem);
        } else {
            ++parts[stem];
        }
    }
    // Only a meta entry makes an upload, so parts without one are left out. An upload with no
    // parts yet gets 0, the value the map creates for a new stem.
    for (const auto& stem : metas) {
        // Keys may contain dots, so the split is at the last one: "a/b.mp4.XYZ" is key "a/b.mp4"
        // and upload id "XYZ".
        const auto dot = stem.rfind('.');
        if (dot == std::string::npos) {
            continue;
        }
        uploads.push_back({stem.substr(0, dot), stem.substr(dot + 1), parts[stem]});
    }
    return uploads;
}

}  // namespace trovix::testing
