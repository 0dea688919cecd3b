#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Services/PhoneAccess/IPhoneAccessRecorder.h"

namespace trovix {

// A small JPEG of each segment's first picture for the phone page's list, made the first time
// it is asked for and kept in a folder of its own until its segment is gone.
class ThumbnailCache {
public:
    using Maker =
        std::function<std::string(const std::filesystem::path& movie, std::string& error)>;

    ThumbnailCache(std::filesystem::path folder, Maker maker);

    // The segment's picture, made now (on the caller's thread) when it is not kept yet; empty
    // when the movie cannot be read.
    std::string jpegFor(const PhoneRecord& record);
    // Deletes the pictures of segments that are no longer listed.
    void keepOnly(const std::vector<PhoneRecord>& records);

private:
    std::filesystem::path folder_;
    Maker maker_;
    // One picture is made at a time: two phones opening the list do not decode twice.
    std::mutex makingMutex_;
};

}  // namespace trovix
