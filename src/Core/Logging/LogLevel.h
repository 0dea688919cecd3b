/*
 * Ranks log messages in five severities, from verbose to error.
 */
#pragma once

namespace trovix {

enum class LogLevel { verbose, debug, info, warning, error };

}  // namespace trovix
