#pragma once

#include <string_view>

#include "Core/Logging/ILogWriter.h"

namespace trovix {

// The call site path as logs show it: the source path relative to src/ without its
// extension. The build maps the source tree's root away from __FILE__, so paths arrive as
// "src/Services/VideoWriter/VideoWriter.cpp", or as "./src/..." where the distribution's
// flags map it to "." first (-ffile-prefix-map, for reproducible builds).
constexpr std::string_view logCallSitePath(std::string_view file) {
    constexpr std::string_view kSourceRoot = "src/";
    if (file.starts_with("./")) {
        file.remove_prefix(2);
    }
    if (const auto root = file.rfind("/src/"); root != std::string_view::npos) {
        file.remove_prefix(root + 5);
    } else if (file.starts_with(kSourceRoot)) {
        file.remove_prefix(kSourceRoot.size());
    }
    const auto slash = file.rfind('/');
    const auto dot = file.rfind('.');
    if (dot != std::string_view::npos && dot != 0 &&
        (slash == std::string_view::npos || dot > slash + 1)) {
        file = file.substr(0, dot);
    }
    return file;
}

inline ILogWriter& logWriterOf(ILogWriter& writer) {
    return writer;
}
template <typename Pointer>
ILogWriter& logWriterOf(const Pointer& writer) {
    return *writer;
}

}  // namespace trovix

#define TROVIX_LOG_AT(writer, level, message)                                                  \
    ::trovix::logWriterOf(writer).log((level), (message), ::trovix::logCallSitePath(__FILE__), \
                                      __func__, __LINE__)

// With the operation named explicitly, where logs name it by its signature ("move(at:to:)").
#define TROVIX_LOG_IN(writer, level, function, message)                                        \
    ::trovix::logWriterOf(writer).log((level), (message), ::trovix::logCallSitePath(__FILE__), \
                                      (function), __LINE__)

#define TROVIX_LOG_DEBUG(writer, message) TROVIX_LOG_AT(writer, ::trovix::LogLevel::debug, message)
#define TROVIX_LOG_INFO(writer, message) TROVIX_LOG_AT(writer, ::trovix::LogLevel::info, message)
#define TROVIX_LOG_WARNING(writer, message) \
    TROVIX_LOG_AT(writer, ::trovix::LogLevel::warning, message)
#define TROVIX_LOG_ERROR(writer, message) TROVIX_LOG_AT(writer, ::trovix::LogLevel::error, message)
