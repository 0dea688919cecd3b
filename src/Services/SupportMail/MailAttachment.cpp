/*
 * Writes an attachment into a fresh folder of its own under the temporary directory, and later
 * sweeps such folders away. The two functions share no state but the folder prefix, which is how a
 * sweep recognises folders made by earlier runs.
 */
#include "Services/SupportMail/MailAttachment.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

namespace trovix {
namespace {

constexpr const char* kFolderPrefix = "trovix-mail-";

}  // namespace

// A folder only this user can read, for the attachment the mail program picks up later.
std::optional<std::filesystem::path> MailAttachment::writePrivate(const std::string& name,
                                                                  const std::string& content) {
    std::error_code error;
    const auto base = std::filesystem::temp_directory_path(error);
    if (error) {
        return std::nullopt;
    }
    // mkdtemp needs a writable string: it replaces the six X's in place and creates the folder
    // with mode 0700, so pattern then holds the real path.
    std::string pattern = (base / (std::string(kFolderPrefix) + "XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) {
        return std::nullopt;
    }
    const auto file = std::filesystem::path(pattern) / name;
    std::ofstream out(file, std::ios::binary);
    out << content;
    // Closing flushes the buffer, so the check below also catches a write that fails late, as on a
    // full disk.
    out.close();
    if (!out) {
        return std::nullopt;
    }
    ::chmod(file.c_str(), 0600);
    return file;
}

int MailAttachment::removeLeftOver(std::chrono::seconds age) {
    std::error_code error;
    const auto base = std::filesystem::temp_directory_path(error);
    if (error) {
        return 0;
    }
    const auto oldest = std::filesystem::file_time_type::clock::now() - age;
    int removed = 0;
    for (const auto& entry : std::filesystem::directory_iterator(base, error)) {
        struct stat info {};
        const std::string name = entry.path().filename().string();
        // Not followed through a link, and never another user's folder of that name.
        if (!name.starts_with(kFolderPrefix) || ::lstat(entry.path().c_str(), &info) != 0 ||
            !S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) {
            continue;
        }
        std::error_code ignored;
        // A failed time read yields the smallest time, which looks old, and a failed remove_all
        // yields a huge count; the two error checks keep both from counting as a removal.
        if (std::filesystem::last_write_time(entry.path(), ignored) < oldest && !ignored &&
            std::filesystem::remove_all(entry.path(), ignored) > 0 && !ignored) {
            ++removed;
        }
    }
    return removed;
}

}  // namespace trovix
