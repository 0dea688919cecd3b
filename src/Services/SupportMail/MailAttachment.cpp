#include "Services/SupportMail/MailAttachment.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>

namespace trovix {

// A folder only this user can read, for the attachment the mail program picks up later.
std::optional<std::filesystem::path> MailAttachment::writePrivate(const std::string& name,
                                                                  const std::string& content) {
    std::error_code error;
    const auto base = std::filesystem::temp_directory_path(error);
    if (error) {
        return std::nullopt;
    }
    std::string pattern = (base / "trovix-mail-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        return std::nullopt;
    }
    const auto file = std::filesystem::path(pattern) / name;
    std::ofstream out(file, std::ios::binary);
    out << content;
    out.close();
    if (!out) {
        return std::nullopt;
    }
    ::chmod(file.c_str(), 0600);
    return file;
}

}  // namespace trovix
