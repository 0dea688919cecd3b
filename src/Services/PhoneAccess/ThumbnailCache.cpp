#include "Services/PhoneAccess/ThumbnailCache.h"

#include <fstream>
#include <iterator>
#include <set>

namespace trovix {
namespace {

std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

ThumbnailCache::ThumbnailCache(std::filesystem::path folder, Maker maker)
    : folder_(std::move(folder)), maker_(std::move(maker)) {}

std::string ThumbnailCache::jpegFor(const PhoneRecord& record) {
    const std::filesystem::path kept = folder_ / (record.name + ".jpg");
    std::lock_guard lock(makingMutex_);
    std::string jpeg = readFile(kept);
    if (!jpeg.empty()) {
        return jpeg;
    }
    std::string error;
    jpeg = maker_(record.file, error);
    if (jpeg.empty()) {
        return jpeg;
    }
    std::error_code ignored;
    std::filesystem::create_directories(folder_, ignored);
    // Whole or absent: written aside, then renamed.
    const std::filesystem::path partial = kept.string() + ".partial";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out.write(jpeg.data(), static_cast<std::streamsize>(jpeg.size()));
    }
    std::filesystem::rename(partial, kept, ignored);
    return jpeg;
}

void ThumbnailCache::keepOnly(const std::vector<PhoneRecord>& records) {
    std::set<std::string> wanted;
    for (const PhoneRecord& record : records) {
        wanted.insert(record.name + ".jpg");
    }
    std::lock_guard lock(makingMutex_);
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder_, error)) {
        if (!wanted.count(entry.path().filename().string())) {
            std::filesystem::remove(entry.path(), error);
        }
    }
}

}  // namespace trovix
