#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace trovix {

// Hands addresses and mails to the desktop's own programs (a browser, a mail program).
class IDesktopLauncher {
public:
    virtual ~IDesktopLauncher() = default;
    // False when no opener could be started.
    virtual bool openURL(const std::string& address) = 0;
    // Opens a new mail in the user's mail program; `done(false)` when there is none to open it.
    virtual void composeMail(const std::vector<std::string>& recipients, const std::string& subject,
                             const std::string& body, const std::filesystem::path& attachment,
                             std::function<void(bool opened)> done) = 0;
};

}  // namespace trovix
