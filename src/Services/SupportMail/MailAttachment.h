#pragma once

#include <chrono>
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
    // The folders earlier mails left (the mail program may still have been reading them when
    // the application ended), once they are older than `age`; only this user's. How many went.
    static int removeLeftOver(std::chrono::seconds age = std::chrono::hours(24));
};

}  // namespace trovix
