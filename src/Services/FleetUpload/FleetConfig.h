#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "Platform/Network/S3Client.h"

namespace trovix {

// The access key pair the uploader signs with, read from a file of its own that only its owner
// may read: the configuration can be shown and copied from car to car, the pair cannot.
struct FleetCredentials {
    std::string accessKey;
    std::string secretKey;

    // The file holds "access-key = ..." and "secret-key = ..." lines. It must be a regular
    // file owned by the user this runs as and readable by nobody else (mode 0600 or 0400);
    // otherwise none, with `error` saying why (and never what the file holds).
    static std::optional<FleetCredentials> load(const std::filesystem::path& file,
                                                std::string& error);
    S3Client::Keys keys() const { return {accessKey, secretKey}; }
};

// Where a car's footage goes: fleet.conf, "key = value" lines, "#" starting a comment.
//
//   endpoint = https://objects.example.com     the S3-compatible service (path-style)
//   bucket = company-footage
//   region = us-east-1
//   vehicle = van-17                           the start of every object's name
//   credentials = fleet.credentials            relative to fleet.conf's folder
//   allow-plain-http = no                      yes: an http:// endpoint is accepted
//   max-upload-rate = 2M                       bytes a second (K and M suffixes); 0: no cap
//   temporaries-while-parked = no              yes: the loop's segments go too while parked
struct FleetConfig {
    static constexpr const char* kFileName = "fleet.conf";

    std::filesystem::path file;  // where it was read from
    std::string endpoint;        // scheme, host and port, without a path or a trailing slash
    std::string bucket;
    std::string region = "us-east-1";
    std::string vehicle;
    std::filesystem::path credentialsFile;
    bool allowPlainHttp = false;
    std::int64_t maxBytesPerSecond = 0;
    bool temporariesWhileParked = false;

    // None, with `error` naming the file and the line, when the file cannot be read or a value
    // is missing or not one this accepts. The credentials are not read here.
    static std::optional<FleetConfig> load(const std::filesystem::path& file, std::string& error);
    static std::optional<FleetConfig> parse(const std::string& text,
                                            const std::filesystem::path& file, std::string& error);

    // "endpoint https://…, bucket …, vehicle …": for the log and the settings, nothing secret.
    std::string description() const;
    S3Client::Target target() const { return {endpoint, bucket, region, allowPlainHttp}; }
};

}  // namespace trovix
