/*
 * Makes uniquely named directories with mkdtemp, deletes them with their contents on destruction,
 * and adds helpers to read a whole file and to create one of a given size.
 */
#include "TemporaryDirectory.h"

#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace trovix::testing {

TemporaryDirectory::TemporaryDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "trovix-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a temporary directory");
    }
    path_ = pattern;
}

TemporaryDirectory::~TemporaryDirectory() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code error;
    std::filesystem::remove_all(path_, error);
}

std::string readTextFile(const std::filesystem::path& path) {
    // A file that cannot be opened reads as an empty string.
    std::ifstream file(path, std::ios::binary);
    std::ostringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

void writeFileOfSize(const std::filesystem::path& path, std::uintmax_t size) {
    { std::ofstream file(path, std::ios::binary); }
    std::filesystem::resize_file(path, size);
}

}  // namespace trovix::testing
