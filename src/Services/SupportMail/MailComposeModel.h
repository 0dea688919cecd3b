#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace trovix {

// One mail to compose.
struct MailComposeModel {
    std::string subject;
    std::string body;
    bool isHTML = false;
    // Data and file name.
    std::optional<std::pair<std::string, std::string>> attachment;
    std::vector<std::string> recipients;
};

}  // namespace trovix
