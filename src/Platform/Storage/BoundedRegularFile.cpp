/*
 * Opens a file by path, refuses it unless it is regular and small enough, and then hands out its
 * bytes up to the size seen at opening. All checks happen in open; readAll is open followed by
 * readSome until the file runs out. Each object owns its descriptor, which passes on with a move
 * and is closed by the destructor.
 */
#include "Platform/Storage/BoundedRegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace trovix {

namespace {

// Whole mebibytes are written short: 67108864 gives "64 MiB", while 1000 gives "1000 bytes".
std::string sizeText(std::int64_t bytes) {
    constexpr std::int64_t kMiB = 1024 * 1024;
    return bytes % kMiB == 0 ? std::to_string(bytes / kMiB) + " MiB"
                             : std::to_string(bytes) + " bytes";
}

}  // namespace

std::optional<BoundedRegularFile> BoundedRegularFile::open(const std::filesystem::path& path,
                                                           std::int64_t largest,
                                                           std::string& problem) {
    // O_NONBLOCK only matters to the open itself: a FIFO's would otherwise wait for a writer.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        problem = path.string() + " cannot be opened";
        return std::nullopt;
    }
    struct stat status {};
    // The open descriptor is examined, not the path, so the file checked is the very one read
    // later, even if the path is renamed or replaced in between.
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > largest) {
        problem = path.string() + " is not a regular file of at most " + sizeText(largest);
        ::close(descriptor);
        return std::nullopt;
    }
    return BoundedRegularFile(descriptor, status.st_size);
}

std::optional<std::string> BoundedRegularFile::readAll(const std::filesystem::path& path,
                                                       std::int64_t largest, std::string& problem) {
    auto file = open(path, largest, problem);
    if (!file) {
        return std::nullopt;
    }
    std::string content(static_cast<std::size_t>(file->size()), '\0');
    std::size_t filled = 0;
    // One read may give less than was asked for, so each round goes on after the bytes already
    // filled.
    while (filled < content.size()) {
        const std::size_t got = file->readSome(content.data() + filled, content.size() - filled);
        if (got == 0) {
            break;  // it shrank meanwhile
        }
        filled += got;
    }
    content.resize(filled);
    return content;
}

// The source is left with -1, so its destructor closes nothing and its readSome gives 0.
BoundedRegularFile::BoundedRegularFile(BoundedRegularFile&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)), size_(other.size_), read_(other.read_) {}

BoundedRegularFile& BoundedRegularFile::operator=(BoundedRegularFile&& other) noexcept {
    if (this != &other) {
        if (descriptor_ >= 0) {
            ::close(descriptor_);
        }
        descriptor_ = std::exchange(other.descriptor_, -1);
        size_ = other.size_;
        read_ = other.read_;
    }
    return *this;
}

BoundedRegularFile::~BoundedRegularFile() {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
    }
}

std::size_t BoundedRegularFile::readSome(char* into, std::size_t count) {
    // With size_ 10 and read_ 8, a request for 5 bytes is cut to 2; once nothing is left, the file
    // is not read again.
    const auto left = static_cast<std::size_t>(std::max<std::int64_t>(size_ - read_, 0));
    count = std::min(count, left);
    while (descriptor_ >= 0 && count > 0) {
        const ssize_t got = ::read(descriptor_, into, count);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return 0;
        }
        read_ += got;
        return static_cast<std::size_t>(got);
    }
    return 0;
}

}  // namespace trovix
