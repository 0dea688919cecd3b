#pragma once

#include <string_view>

#include "Core/Logging/LogLevel.h"

namespace trovix {

// The logger every service holds. Callable from any thread; never reports failure.
// Log through the TROVIX_LOG_* macros, which add the call site.
class ILogWriter {
public:
    virtual ~ILogWriter() = default;

    // `file` is the call site's path below src/ without extension
    // ("Services/VideoWriter/VideoWriter"), `function` the calling function.
    virtual void log(LogLevel level, std::string_view message, std::string_view file,
                     std::string_view function, int line) = 0;

    // Returns once every line logged so far is written (a program's last step before it ends).
    virtual void flush() {}
};

}  // namespace trovix
