#pragma once

#include <functional>
#include <string_view>

namespace trovix {

// Stops the process on a programming or packaging error. The message goes to standard error
// and, once a log exists, to the log; then the process aborts. Never returns.
[[noreturn]] void fatal(std::string_view message);

// Where `fatal` also writes its message. The logger installs itself here when it is created;
// an empty function removes the hook.
using FatalLogHook = std::function<void(std::string_view message)>;
void setFatalLogHook(FatalLogHook hook);

}  // namespace trovix
