#pragma once

#include <string>
#include <string_view>

namespace trovix {

// Text put between XML tags or in a quoted attribute: &, <, > and " written as entities.
std::string escapeXml(std::string_view text);

// The reverse for the five predefined entities; any other '&' is kept as it stands, so a
// damaged document reads as its characters rather than failing.
std::string unescapeXml(std::string_view text);

}  // namespace trovix
