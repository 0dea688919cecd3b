/*
 * Turns "key = value" text into checked settings: the key pair the uploader signs with, and where
 * and how footage is sent. Both loaders go through readPairs, which splits the text and remembers
 * each key's line, and then apply their own rules to the values. The first rule broken ends the
 * reading with no result and a message in `error`, so a caller never gets a half-filled
 * configuration. The credentials file also has to pass checks on its type, owner and mode before a
 * byte of it is read. Parsing the configuration only works out the path of the credentials file
 * and does not open it.
 */
#include "Services/FleetUpload/FleetConfig.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

namespace trovix {

namespace {

// The carriage return is in the set so that a file with Windows line ends reads the same. Inner
// blanks stay: "  a b " has its first kept character at 2 and its last at 4, giving "a b". Text of
// blanks alone gives an empty string.
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// "key = value" lines; a line that is neither that, blank nor a comment is refused by number.
bool readPairs(const std::string& text, std::map<std::string, std::string>& pairs,
               std::map<std::string, int>& lineOf, std::string& error) {
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        const std::string content = trimmed(line);
        // Only a "#" that starts the line makes a comment. After a value it belongs to the value,
        // so "max-upload-rate = 2M # cap" is later refused as a rate.
        if (content.empty() || content.front() == '#') {
            continue;
        }
        // Split at the first "=", so a value may hold more of them, as a key ending in base64
        // padding does.
        const auto equals = content.find('=');
        if (equals == std::string::npos) {
            error = "line " + std::to_string(number) + " is not \"key = value\"";
            return false;
        }
        const std::string key = trimmed(content.substr(0, equals));
        if (key.empty()) {
            error = "line " + std::to_string(number) + " has no key";
            return false;
        }
        // A repeated key is refused rather than letting the first or the last one win unnoticed.
        if (pairs.contains(key)) {
            error = "line " + std::to_string(number) + " sets \"" + key + "\" again";
            return false;
        }
        // An empty value is stored as such; whether that is allowed is left to the caller.
        pairs[key] = trimmed(content.substr(equals + 1));
        lineOf[key] = number;
    }
    return true;
}

// Exact lower-case words only: "Yes" gives none, which the caller reports instead of taking it for
// no.
std::optional<bool> yesOrNo(const std::string& value) {
    if (value == "yes" || value == "true" || value == "on" || value == "1") {
        return true;
    }
    if (value == "no" || value == "false" || value == "off" || value == "0") {
        return false;
    }
    return std::nullopt;
}

// Bytes a second from a number and an optional unit, in powers of 1024. "2M" reads 2, leaves "M"
// as the unit and gives 2 * 1048576 = 2097152; "2 M" gives the same, as the unit is trimmed.
std::optional<std::int64_t> rate(const std::string& value) {
    // std::stoll would accept leading blanks and a sign, so the first character has to be a digit.
    if (value.empty() || !std::isdigit(static_cast<unsigned char>(value.front()))) {
        return std::nullopt;
    }
    std::size_t used = 0;
    std::int64_t number = 0;
    try {
        number = std::stoll(value, &used);
    } catch (...) {
        // std::stoll throws when the number does not fit; that counts as an unreadable rate, not
        // as an error to pass on.
        return std::nullopt;
    }
    std::string unit = trimmed(value.substr(used));
    std::int64_t scale = 1;
    if (unit == "K" || unit == "k" || unit == "KiB") {
        scale = 1024;
    } else if (unit == "M" || unit == "MiB") {
        scale = 1024 * 1024;
    } else if (!unit.empty()) {
        return std::nullopt;
    }
    // The limit of 2^40 is divided by the scale before anything is multiplied, so the product
    // below cannot overflow. With "M" the largest number accepted is 1048576.
    if (number < 0 || number > (std::int64_t{1} << 40) / scale) {
        return std::nullopt;
    }
    return number * scale;
}

// True for empty text as well, so callers that need a value test for that separately. The cast is
// needed because std::isalnum is undefined for negative char values.
bool allOf(const std::string& text, const char* extra) {
    return std::all_of(text.begin(), text.end(), [extra](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || std::strchr(extra, c) != nullptr;
    });
}

}  // namespace

// The descriptor is opened once and then used for every check and for the reading, and each way
// out after that closes it first.
std::optional<FleetCredentials> FleetCredentials::load(const std::filesystem::path& file,
                                                       std::string& error) {
    const std::string name = file.string();
    // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link.
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (descriptor < 0) {
        error = "the credentials file " + name + " cannot be opened: " + std::strerror(errno);
        return std::nullopt;
    }
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        error = "the credentials file " + name + " is not a regular file";
        return std::nullopt;
    }
    // Checked on the file opened, not on its name, so that it cannot be swapped in between.
    if (status.st_uid != ::geteuid()) {
        ::close(descriptor);
        error = "the credentials file " + name + " is not owned by the user Trovix runs as";
        return std::nullopt;
    }
    // The mask covers every permission of group and others: 0640 leaves 040 and is refused, 0600
    // and 0400 leave 0.
    if ((status.st_mode & 077) != 0) {
        ::close(descriptor);
        // Four octal digits and the terminating zero fit, since the mode is masked to 07777.
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
        error = "the credentials file " + name + " may be read by others (mode " + mode +
                "): make it 0600 (chmod 600 " + name + ")";
        return std::nullopt;
    }
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(descriptor, buffer, sizeof buffer);
        // A signal that interrupts the read is no end of file, so the read is tried again.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // Bounds the memory a wrongly named large file can take: the size is tested before each
        // append, so the text ends at most one buffer above 65536 bytes.
        if (got <= 0 || text.size() > 65536) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(descriptor);
    std::map<std::string, std::string> pairs;
    std::map<std::string, int> lineOf;
    std::string why;
    if (!readPairs(text, pairs, lineOf, why)) {
        // The line's number says where; its text could be the secret.
        error = "the credentials file " + name + ": " + why;
        return std::nullopt;
    }
    FleetCredentials credentials;
    // Indexing the map gives an empty string for a key that is not there, so a missing key and an
    // empty one meet the same refusal below.
    credentials.accessKey = pairs["access-key"];
    credentials.secretKey = pairs["secret-key"];
    if (credentials.accessKey.empty() || credentials.secretKey.empty()) {
        error = "the credentials file " + name + " needs both access-key and secret-key";
        return std::nullopt;
    }
    // Both travel in an HTTP header: nothing that could end it or start another.
    if (!allOf(credentials.accessKey, "+/=_-.") || !allOf(credentials.secretKey, "+/=_-.")) {
        error = "the credentials file " + name + " holds a key with characters keys never have";
        return std::nullopt;
    }
    return credentials;
}

// The path goes along to the parser because messages name it and a relative credentials path is
// resolved against its folder.
std::optional<FleetConfig> FleetConfig::load(const std::filesystem::path& file,
                                             std::string& error) {
    std::ifstream stream(file);
    if (!stream) {
        error = "the fleet configuration " + file.string() + " cannot be read";
        return std::nullopt;
    }
    std::ostringstream text;
    text << stream.rdbuf();
    return parse(text.str(), file, error);
}

// The order of the checks matters: required keys come first, so later code can count on them being
// non-empty, and the yes/no options come before the endpoint, whose check depends on one of them.
std::optional<FleetConfig> FleetConfig::parse(const std::string& text,
                                              const std::filesystem::path& file,
                                              std::string& error) {
    const std::string where = "the fleet configuration " + file.string() + ": ";
    std::map<std::string, std::string> pairs;
    std::map<std::string, int> lineOf;
    std::string why;
    if (!readPairs(text, pairs, lineOf, why)) {
        error = where + why;
        return std::nullopt;
    }
    static const char* const kKeys[] = {
        "endpoint",    "bucket",           "region",          "vehicle",
        "credentials", "allow-plain-http", "max-upload-rate", "temporaries-while-parked"};
    // Unknown keys are refused so that a misspelt option does not silently leave its default in
    // force. The map is sorted, so of several unknown keys the alphabetically first is reported.
    for (const auto& [key, value] : pairs) {
        if (std::find_if(std::begin(kKeys), std::end(kKeys),
                         [&](const char* known) { return key == known; }) == std::end(kKeys)) {
            error = where + "line " + std::to_string(lineOf[key]) + ": unknown key \"" + key + "\"";
            return std::nullopt;
        }
    }
    // Names the line only when the key occurs in the file; a missing required key has none. It
    // returns std::nullopt so that a check can report and leave in one statement.
    const auto bad = [&](const std::string& key, const std::string& what) {
        error = where + (lineOf.contains(key) ? "line " + std::to_string(lineOf[key]) + ": " : "") +
                what;
        return std::nullopt;
    };
    for (const char* required : {"endpoint", "bucket", "vehicle", "credentials"}) {
        if (pairs[required].empty()) {
            return bad(required, std::string("\"") + required + "\" is missing");
        }
    }
    FleetConfig config;
    config.file = file;
    // Each option is paired with the field it sets; an absent one keeps the default from the
    // struct.
    for (const auto& [key, flag] :
         {std::pair<const char*, bool*>{"allow-plain-http", &config.allowPlainHttp},
          {"temporaries-while-parked", &config.temporariesWhileParked}}) {
        if (pairs.contains(key)) {
            const auto value = yesOrNo(pairs[key]);
            if (!value) {
                return bad(key, std::string("\"") + key + "\" is yes or no");
            }
            *flag = *value;
        }
    }
    std::string endpoint = pairs["endpoint"];
    while (endpoint.ends_with("/")) {
        endpoint.pop_back();
    }
    const bool https = endpoint.starts_with("https://");
    const bool http = endpoint.starts_with("http://");
    if (!https && !http) {
        return bad("endpoint", "the endpoint is an https:// address");
    }
    const std::string authority = endpoint.substr(https ? 8 : 7);
    if (authority.empty() || !allOf(authority, ".-:[]")) {
        return bad("endpoint", "the endpoint is a scheme, a host and a port, without a path");
    }
    if (http && !config.allowPlainHttp) {
        return bad("endpoint",
                   "the endpoint is plain http: footage and signatures would travel unprotected "
                   "(allow-plain-http = yes allows it, for a gateway on this computer)");
    }
    config.endpoint = endpoint;
    // Path-style addressing puts the bucket in the path: the names S3 allows, nothing else.
    config.bucket = pairs["bucket"];
    if (config.bucket.size() < 3 || config.bucket.size() > 63 || !allOf(config.bucket, ".-") ||
        std::any_of(config.bucket.begin(), config.bucket.end(),
                    [](char c) { return std::isupper(static_cast<unsigned char>(c)); })) {
        return bad("bucket", "the bucket is 3 to 63 lower-case letters, digits, dots or dashes");
    }
    // Leaving the region out keeps the default, while writing it with an empty value is an error.
    if (pairs.contains("region")) {
        config.region = pairs["region"];
        if (config.region.empty() || !allOf(config.region, "-_")) {
            return bad("region", "the region is letters, digits and dashes");
        }
    }
    // The call to front() relies on the required-key check above. Without "/" in the allowed set,
    // the name stays a single level of an object's name.
    config.vehicle = pairs["vehicle"];
    if (config.vehicle.size() > 64 || !allOf(config.vehicle, "._-") ||
        config.vehicle.front() == '.') {
        return bad("vehicle",
                   "the vehicle is up to 64 letters, digits, dots, dashes or underscores, as it "
                   "starts every object's name");
    }
    // With /etc/trovix/fleet.conf, "fleet.credentials" becomes /etc/trovix/fleet.credentials,
    // whatever the working directory is.
    config.credentialsFile = pairs["credentials"];
    if (config.credentialsFile.is_relative()) {
        config.credentialsFile = file.parent_path() / config.credentialsFile;
    }
    if (pairs.contains("max-upload-rate")) {
        const auto cap = rate(pairs["max-upload-rate"]);
        if (!cap) {
            return bad("max-upload-rate",
                       "max-upload-rate is bytes a second, with K or M after it, or 0");
        }
        config.maxBytesPerSecond = *cap;
    }
    return config;
}

// Gives the path of the credentials file, never its contents. A rate of 0 means no cap and is left
// out.
std::string FleetConfig::description() const {
    std::string text = "endpoint " + endpoint + ", bucket " + bucket + ", region " + region +
                       ", vehicle " + vehicle + ", credentials from " + credentialsFile.string();
    if (maxBytesPerSecond > 0) {
        text += ", at most " + std::to_string(maxBytesPerSecond) + " bytes a second";
    }
    if (temporariesWhileParked) {
        text += ", the loop's segments too while parked";
    }
    return text;
}

}  // namespace trovix
