#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace trovix {

// A file named by the user (a replayed drive, a log) read only when it is a regular file of at
// most a given size. It is opened without blocking and checked before anything is read: a FIFO
// nobody writes to, a device that never ends (/dev/zero), a folder or a link to one is refused at
// once instead of holding up the program or filling its memory. Reads end at the size the file
// had when it was opened, so one that grows meanwhile cannot keep its reader busy.
class BoundedRegularFile {
public:
    // The file, or nothing with `problem` saying why ("drive.csv cannot be opened",
    // "/dev/zero is not a regular file of at most 64 MiB").
    static std::optional<BoundedRegularFile> open(const std::filesystem::path& path,
                                                  std::int64_t largest, std::string& problem);
    // All of it, or nothing with `problem` saying why.
    static std::optional<std::string> readAll(const std::filesystem::path& path,
                                              std::int64_t largest, std::string& problem);

    BoundedRegularFile(BoundedRegularFile&& other) noexcept;
    BoundedRegularFile& operator=(BoundedRegularFile&& other) noexcept;
    BoundedRegularFile(const BoundedRegularFile&) = delete;
    BoundedRegularFile& operator=(const BoundedRegularFile&) = delete;
    ~BoundedRegularFile();

    // Its size when it was opened.
    std::int64_t size() const { return size_; }
    // Up to `count` more bytes into `into`: how many, 0 at its end or when it cannot be read.
    std::size_t readSome(char* into, std::size_t count);

private:
    BoundedRegularFile(int descriptor, std::int64_t size) : descriptor_(descriptor), size_(size) {}

    int descriptor_ = -1;
    std::int64_t size_ = 0;
    std::int64_t read_ = 0;
};

}  // namespace trovix
