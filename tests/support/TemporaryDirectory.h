#pragma once

#include <filesystem>
#include <string>

namespace trovix::testing {

// A fresh directory under the system's temporary folder, removed with everything in it when
// the object goes.
class TemporaryDirectory {
public:
    TemporaryDirectory();
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

std::string readTextFile(const std::filesystem::path& path);
void writeFileOfSize(const std::filesystem::path& path, std::uintmax_t size);

}  // namespace trovix::testing
