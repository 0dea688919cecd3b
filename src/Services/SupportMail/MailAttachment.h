#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace trovix {

// The file a support mail carries, written where the mail program can pick it up later.
class MailAttachment {
public:
    // `content` as `name` in a new folder only this user can read; none when it cannot be written.
    static std::optional<std::filesystem::path> writePrivate(const std::string& name,
                                                             const std::string& content);
};

}  // namespace trovix
