#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "ControlChannel.h"
#include "Engine/PhoneAccess.h"
#include "Flow/Launch/RecorderOptions.h"

namespace trovix {

// The running recorder's answers to --pair and --forget-phones. `access`: none when the phone
// page is not served; `pages`: its addresses ("http://192.168.4.1:8080/").
//   pair   → "page URL"…, "code DIGITS", "link URL#pair=SECRET", "seconds N", "open"; then, once
//            the window closes, "closed paired|wrong-codes|timed-out|by-driver|reopened".
//            The window closes as soon as the asking command hangs up.
//   forget → "forgotten"
//   others → "error …"
void answerPhoneCommand(const std::string& command, ControlConnection& connection,
                        PhoneAccess* access, const std::vector<std::string>& pages,
                        const std::filesystem::path& sessionsFile);

// The asking end, trovix-record --pair or --forget-phones: prints what the running recorder
// answered (for --pair the pages, the code and the QR code, received over the socket and
// printed here, so that none of it reaches the recorder's own output, which may be a
// journal). Returns the exit status.
int runPhoneCommand(RecorderOptions::PhoneCommand command,
                    const std::filesystem::path& settingsDirectory);

// Where a recorder of this home keeps its paired phones.
std::filesystem::path phoneSessionsFile(const std::filesystem::path& settingsDirectory);

}  // namespace trovix
