#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace trovix {

// What has reached the office, and the multipart uploads under way, in a folder "fleet" inside
// the incidents' folder: "sent/<mark>" for each file or incident the store holds whole, and
// "uploads/<local file name>.json" for each upload under way. Kept apart from the footage, so
// that the records folders hold only what their managers know; kept there rather than in a
// queue of its own, so that the queue is what the folders hold minus what is marked sent, and
// survives any restart. Every write is whole (aside, synced, renamed, the folder synced).
class FleetLedger {
public:
    static constexpr const char* kFolderName = "fleet";

    explicit FleetLedger(std::filesystem::path incidentsFolder);

    // Whether the incident with `id` has reached the office: its files and its event object.
    static bool incidentDelivered(const std::filesystem::path& incidentsFolder,
                                  const std::string& id);
    static std::string incidentMark(const std::string& id) { return "incident-" + id; }
    static std::string fileMark(const std::filesystem::path& file) {
        return "file-" + file.filename().string();
    }

    bool isSent(const std::string& mark) const;
    // Writes the mark with `detail` (a line of JSON: when, where to); false when it cannot.
    bool markSent(const std::string& mark, const std::string& detail);
    // Marks of files no longer on the car go: the driver deleted them.
    void forgetMarksBut(const std::vector<std::string>& kept);

    // An upload of `file` under way: which object, which upload, which parts are in and their
    // ETags; with the file's size, time and hash, so that a file that changed is not finished
    // with the parts of the one before.
    struct Upload {
        std::filesystem::path file;
        std::string key;
        std::string uploadId;
        std::int64_t size = 0;
        std::int64_t modified = 0;  // nanoseconds since the epoch
        std::string sha256;
        std::int64_t partSize = 0;
        struct Piece {
            int number = 0;
            std::string etag;
            bool operator==(const Piece&) const = default;
        };
        std::vector<Piece> parts;  // in the order sent

        bool operator==(const Upload&) const = default;
        std::string encoded() const;
        static std::optional<Upload> decode(const std::string& text);
    };
    std::filesystem::path uploadFileFor(const std::filesystem::path& file) const;
    std::optional<Upload> upload(const std::filesystem::path& file) const;
    bool saveUpload(const Upload& upload);
    void removeUpload(const std::filesystem::path& file);
    // Every upload under way, those whose file is gone among them.
    std::vector<Upload> uploads() const;

    const std::filesystem::path& folder() const { return folder_; }

    // Writes `text` to `file` whole or leaves what was there; false when it cannot.
    static bool writeWhole(const std::filesystem::path& file, const std::string& text);

private:
    std::filesystem::path folder_;
};

}  // namespace trovix
