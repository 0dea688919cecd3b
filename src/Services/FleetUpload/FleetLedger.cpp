/*
 * Keeps the state of deliveries on disk, below the incidents folder, so that it outlives a
 * restart. A mark is a file whose mere existence says that something was sent; an unfinished
 * upload is a JSON record named after its file. Both are written through writeWhole, which puts a
 * complete file in place by renaming. Queries go to the disk each time and no copy is held in
 * memory, so a new ledger on the same folder sees the same state.
 */
#include "Services/FleetUpload/FleetLedger.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "Platform/Storage/FileOperations.h"

namespace trovix {

namespace {

// These folder names are part of the stored format: after a change, marks and records already on
// disk would no longer be found.
constexpr const char* kSent = "sent";
constexpr const char* kUploads = "uploads";

// None means the file could not be opened; an empty file gives empty text, which then fails to
// decode.
std::optional<std::string> readText(const std::filesystem::path& file) {
    std::ifstream stream(file);
    if (!stream) {
        return std::nullopt;
    }
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
}

}  // namespace

FleetLedger::FleetLedger(std::filesystem::path incidentsFolder)
    : folder_(std::move(incidentsFolder) / kFolderName) {}

// Builds the same path as isSent, but from the incidents folder it is given. The error code keeps
// a missing folder from throwing; the answer is then no.
bool FleetLedger::incidentDelivered(const std::filesystem::path& incidentsFolder,
                                    const std::string& id) {
    std::error_code error;
    return std::filesystem::is_regular_file(
        incidentsFolder / kFolderName / kSent / incidentMark(id), error);
}

bool FleetLedger::writeWhole(const std::filesystem::path& file, const std::string& text) {
    // Made one level at a time below the incidents folder and never above it, so a card
    // pulled out leaves nothing behind on the disk below its mount point.
    std::error_code error;
    // Failures are not examined here, as the folders may already exist; if one is really absent,
    // opening the partial file fails and the method returns false.
    std::filesystem::create_directory(file.parent_path().parent_path(), error);
    std::filesystem::create_directory(file.parent_path(), error);
    const auto partial = FileOperations::hiddenPartialBeside(file);
    const int descriptor =
        ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor < 0) {
        return false;
    }
    // The data has to reach the disk before the rename. Otherwise a power cut could leave the
    // final name on an empty or shortened file, and for a mark the name alone counts.
    const bool written =
        FileOperations::writeAll(descriptor, text.data(), text.size()) && ::fsync(descriptor) == 0;
    ::close(descriptor);
    if (!written || ::rename(partial.c_str(), file.c_str()) != 0) {
        ::unlink(partial.c_str());
        return false;
    }
    // The rename is an entry in the folder, so the folder is synced too for the new name to last.
    FileOperations::syncFolder(file.parent_path());
    return true;
}

bool FleetLedger::isSent(const std::string& mark) const {
    std::error_code error;
    return std::filesystem::is_regular_file(folder_ / kSent / mark, error);
}

// The detail is stored for whoever opens the file; isSent looks only at whether the file exists.
bool FleetLedger::markSent(const std::string& mark, const std::string& detail) {
    return writeWhole(folder_ / kSent / mark, detail + "\n");
}

// Removes the marks whose names are not listed, so an empty list clears them all. Names starting
// with a dot are passed over, and a mark that cannot be removed does not stop the rest.
void FleetLedger::forgetMarksBut(const std::vector<std::string>& kept) {
    std::error_code error;
    for (const auto& file : FileOperations::contentsOfDirectory(folder_ / kSent, error)) {
        const std::string name = file.filename().string();
        if (name.starts_with(".") || std::find(kept.begin(), kept.end(), name) != kept.end()) {
            continue;
        }
        std::filesystem::remove(file, error);
    }
}

// The member names here must match those decode asks for, since decode refuses a record that lacks
// one of them.
std::string FleetLedger::Upload::encoded() const {
    nlohmann::json parts = nlohmann::json::array();
    for (const auto& part : this->parts) {
        parts.push_back({{"number", part.number}, {"etag", part.etag}});
    }
    return nlohmann::json{{"file", file.string()}, {"key", key},           {"uploadId", uploadId},
                          {"size", size},          {"modified", modified}, {"sha256", sha256},
                          {"partSize", partSize},  {"parts", parts}}
        .dump();
}

std::optional<FleetLedger::Upload> FleetLedger::Upload::decode(const std::string& text) {
    // With exceptions turned off, broken text gives a discarded value, which is not an object and
    // so ends in none below.
    const auto json = nlohmann::json::parse(text, nullptr, false);
    if (!json.is_object()) {
        return std::nullopt;
    }
    try {
        Upload upload;
        upload.file = json.at("file").get<std::string>();
        upload.key = json.at("key").get<std::string>();
        upload.uploadId = json.at("uploadId").get<std::string>();
        upload.size = json.at("size").get<std::int64_t>();
        upload.modified = json.at("modified").get<std::int64_t>();
        upload.sha256 = json.at("sha256").get<std::string>();
        upload.partSize = json.at("partSize").get<std::int64_t>();
        for (const auto& part : json.at("parts")) {
            upload.parts.push_back(
                {part.at("number").get<int>(), part.at("etag").get<std::string>()});
        }
        // A record without an upload id or key, or with a part size of zero or less, cannot be
        // used to continue an upload and counts as no record.
        if (upload.uploadId.empty() || upload.key.empty() || upload.partSize <= 0) {
            return std::nullopt;
        }
        return upload;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

// Only the file's name is used, so the record is still found after the file moves to another
// folder. Two files of the same name in different folders share one record, and the later save
// replaces the earlier.
std::filesystem::path FleetLedger::uploadFileFor(const std::filesystem::path& file) const {
    return folder_ / kUploads / (file.filename().string() + ".json");
}

std::optional<FleetLedger::Upload> FleetLedger::upload(const std::filesystem::path& file) const {
    const auto text = readText(uploadFileFor(file));
    if (!text) {
        return std::nullopt;
    }
    auto upload = Upload::decode(*text);
    // The stored path may name another folder, but the file name must agree. The recorded size and
    // modification time are handed over without being compared with the file.
    if (upload && upload->file.filename() != file.filename()) {
        return std::nullopt;
    }
    return upload;
}

bool FleetLedger::saveUpload(const Upload& upload) {
    return writeWhole(uploadFileFor(upload.file), upload.encoded());
}

// Removing a record that does not exist is no error. The folder is synced so that the removal
// outlasts a power cut.
void FleetLedger::removeUpload(const std::filesystem::path& file) {
    std::error_code error;
    std::filesystem::remove(uploadFileFor(file), error);
    FileOperations::syncFolder(folder_ / kUploads);
}

// Records that cannot be read or decoded are left out, so one damaged file does not hide the
// others.
std::vector<FleetLedger::Upload> FleetLedger::uploads() const {
    std::vector<Upload> found;
    std::error_code error;
    for (const auto& file : FileOperations::contentsOfDirectory(folder_ / kUploads, error)) {
        if (file.filename().string().starts_with(".") || file.extension() != ".json") {
            continue;
        }
        if (const auto text = readText(file)) {
            if (auto upload = Upload::decode(*text)) {
                found.push_back(std::move(*upload));
            }
        }
    }
    return found;
}

}  // namespace trovix
