// trovix-fleet: the office's view of a fleet's bucket. It lists the vehicles and their incidents
// from the event objects the cars upload, fetches one incident's files, and checks a clip against
// its signed manifest as trovix-verify does. It reads the cars' fleet.conf format (the office's
// own keys in their own 0600 file). Exit 0: done (verify: intact); 1: failed or refused; 2:
// wrong use.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Network/S3Client.h"
#include "Services/Evidence/EvidenceManifest.h"
#include "Services/FleetUpload/FleetConfig.h"

using namespace trovix;

namespace {

void usage(std::FILE* to) {
    std::fprintf(to,
                 "usage: trovix-fleet --fleet FILE list [VEHICLE]\n"
                 "       trovix-fleet --fleet FILE fetch ID [--to FOLDER]\n"
                 "       trovix-fleet --fleet FILE verify ID [--device FINGERPRINT]\n"
                 "  list    the vehicles and their incidents, newest first: time, place, reason,\n"
                 "          peak\n"
                 "  fetch   downloads the incident's clip, route and manifest (into FOLDER, the\n"
                 "          current folder by default)\n"
                 "  verify  fetches them into a temporary folder and checks the clip against\n"
                 "          its signed manifest\n"
                 "  FILE is in the format of a car's fleet.conf; its credentials file must be\n"
                 "  0600 and the user's own.\n");
}

struct Event {
    std::string key;
    nlohmann::json json;
};

std::string text(const nlohmann::json& value, const char* name) {
    const auto found = value.find(name);
    return found != value.end() && found->is_string() ? found->get<std::string>() : std::string();
}

std::optional<double> number(const nlohmann::json& value, const char* name) {
    const auto found = value.find(name);
    return found != value.end() && found->is_number() ? std::optional(found->get<double>())
                                                      : std::nullopt;
}

// Every event object below `prefix`, newest first.
bool events(S3Client& client, const std::string& prefix, std::vector<Event>& found) {
    std::vector<std::string> keys;
    S3Reply reply;
    if (!client.listAllKeys(prefix, keys, reply)) {
        std::fprintf(stderr, "trovix-fleet: the bucket cannot be listed: %s\n",
                     reply.describe().c_str());
        return false;
    }
    for (const auto& key : keys) {
        if (!key.ends_with(".event.json")) {
            continue;
        }
        const S3Reply got = client.getObject(key);
        if (!got.ok()) {
            std::fprintf(stderr, "trovix-fleet: %s cannot be read: %s\n", key.c_str(),
                         got.describe().c_str());
            continue;
        }
        auto json = nlohmann::json::parse(got.body, nullptr, false);
        if (!json.is_object()) {
            std::fprintf(stderr, "trovix-fleet: %s is not an event object\n", key.c_str());
            continue;
        }
        found.push_back({key, std::move(json)});
    }
    std::sort(found.begin(), found.end(), [](const Event& a, const Event& b) {
        return text(a.json, "time") > text(b.json, "time");
    });
    return true;
}

const Event* findEvent(const std::vector<Event>& all, const std::string& id) {
    for (const auto& event : all) {
        if (text(event.json, "id") == id) {
            return &event;
        }
    }
    return nullptr;
}

// The object's last name, as a file name: nothing that climbs out of the folder.
std::optional<std::string> localName(const std::string& key) {
    const std::string name = key.substr(key.rfind('/') + 1);
    if (name.empty() || name == "." || name == ".." || name.starts_with(".")) {
        return std::nullopt;
    }
    return name;
}

int list(S3Client& client, const std::string& vehicle) {
    std::vector<Event> all;
    if (!events(client, vehicle.empty() ? std::string() : vehicle + "/", all)) {
        return 1;
    }
    std::vector<std::string> vehicles;
    for (const auto& event : all) {
        const std::string name = text(event.json, "vehicle");
        if (std::find(vehicles.begin(), vehicles.end(), name) == vehicles.end()) {
            vehicles.push_back(name);
        }
    }
    std::sort(vehicles.begin(), vehicles.end());
    for (const auto& name : vehicles) {
        std::printf("%s\n", name.c_str());
        for (const auto& event : all) {
            if (text(event.json, "vehicle") != name) {
                continue;
            }
            std::string place = "no fix";
            const auto lat = number(event.json, "lat");
            const auto lon = number(event.json, "lon");
            if (lat && lon) {
                char buffer[64];
                std::snprintf(buffer, sizeof buffer, "%.5f,%.5f", *lat, *lon);
                place = buffer;
            }
            std::string peak;
            if (const auto g = number(event.json, "peakG")) {
                char buffer[32];
                std::snprintf(buffer, sizeof buffer, " peak %.1f g", *g);
                peak = buffer;
            }
            std::string speed;
            if (const auto metres = number(event.json, "speed")) {
                char buffer[32];
                std::snprintf(buffer, sizeof buffer, " %.0f km/h", *metres * 3.6);
                speed = buffer;
            }
            std::printf("  %s  %s  %s  %s%s%s\n", text(event.json, "id").c_str(),
                        text(event.json, "time").c_str(), place.c_str(),
                        text(event.json, "reason").c_str(), peak.c_str(), speed.c_str());
        }
    }
    return 0;
}

// Downloads the event's files into `folder`; the clip's and the manifest's paths.
bool fetch(S3Client& client, const Event& event, const std::filesystem::path& folder,
           std::filesystem::path& clip, std::filesystem::path& manifest) {
    const auto files = event.json.find("files");
    if (files == event.json.end() || !files->is_array()) {
        std::fprintf(stderr, "trovix-fleet: %s names no files\n", event.key.c_str());
        return false;
    }
    for (const auto& file : *files) {
        if (!file.is_string()) {
            continue;
        }
        const std::string key = file.get<std::string>();
        const auto name = localName(key);
        if (!name) {
            std::fprintf(stderr, "trovix-fleet: %s is no file name; skipped\n", key.c_str());
            continue;
        }
        const auto target = folder / *name;
        const S3Reply got = client.getObjectToFile(key, target);
        if (!got.ok()) {
            std::fprintf(stderr, "trovix-fleet: %s cannot be fetched: %s\n", key.c_str(),
                         got.describe().c_str());
            return false;
        }
        std::printf("fetched %s\n", target.c_str());
        if (name->ends_with(".mp4")) {
            clip = target;
        } else if (name->ends_with(".mp4.json")) {
            manifest = target;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<std::string> fleetFile;
    std::optional<std::string> to;
    EvidenceManifest::Expectations expectations;
    std::vector<std::string> words;
    for (int index = 1; index < argc; ++index) {
        const std::string argument = argv[index];
        if (argument == "--help" || argument == "-h") {
            usage(stdout);
            return 0;
        }
        if ((argument == "--fleet" || argument == "--to" || argument == "--device") &&
            index + 1 < argc) {
            const std::string value = argv[++index];
            if (argument == "--fleet") {
                fleetFile = value;
            } else if (argument == "--to") {
                to = value;
            } else {
                expectations.device = value;
            }
            continue;
        }
        if (argument.starts_with("-")) {
            std::fprintf(stderr, "trovix-fleet: unknown option %s\n", argument.c_str());
            usage(stderr);
            return 2;
        }
        words.push_back(argument);
    }
    if (!fleetFile || words.empty() || (words[0] == "list" && words.size() > 2) ||
        (words[0] != "list" && words.size() != 2) ||
        (words[0] != "list" && words[0] != "fetch" && words[0] != "verify")) {
        usage(stderr);
        return 2;
    }
    std::string error;
    const auto config = FleetConfig::load(*fleetFile, error);
    const auto credentials =
        config ? FleetCredentials::load(config->credentialsFile, error) : std::nullopt;
    if (!credentials) {
        std::fprintf(stderr, "trovix-fleet: %s\n", error.c_str());
        return 1;
    }
    S3Client client(config->target(), credentials->keys());
    if (words[0] == "list") {
        return list(client, words.size() == 2 ? words[1] : std::string());
    }
    std::vector<Event> all;
    if (!events(client, {}, all)) {
        return 1;
    }
    const Event* event = findEvent(all, words[1]);
    if (event == nullptr) {
        std::fprintf(stderr, "trovix-fleet: no incident %s in the bucket\n", words[1].c_str());
        return 1;
    }
    std::filesystem::path clip;
    std::filesystem::path manifest;
    if (words[0] == "fetch") {
        return fetch(client, *event, to.value_or("."), clip, manifest) ? 0 : 1;
    }
    std::error_code ignored;
    auto folder = std::filesystem::temp_directory_path(ignored) /
                  ("trovix-fleet-" + std::to_string(::getpid()));
    if (to) {
        folder = *to;
    }
    std::filesystem::create_directories(folder, ignored);
    const bool fetched = fetch(client, *event, folder, clip, manifest);
    int status = 1;
    if (fetched && !clip.empty() && !manifest.empty()) {
        const auto verdict = EvidenceManifest::verify(clip, manifest, expectations);
        for (const auto& line : verdict.checked) {
            std::printf("ok: %s\n", line.c_str());
        }
        for (const auto& line : verdict.refused) {
            std::printf("REFUSED: %s\n", line.c_str());
        }
        std::printf(verdict.intact ? "intact: the incident %s from %s, signed by device %s\n"
                                   : "not intact: the incident %s from %s (device %s)\n",
                    words[1].c_str(), text(event->json, "vehicle").c_str(),
                    verdict.device.empty() ? "unknown" : verdict.device.c_str());
        status = verdict.intact ? 0 : 1;
    } else if (fetched) {
        std::printf("not intact: the incident %s has no %s in the bucket\n", words[1].c_str(),
                    clip.empty() ? "clip" : "manifest");
    }
    if (!to) {
        std::filesystem::remove_all(folder, ignored);
    }
    return status;
}
