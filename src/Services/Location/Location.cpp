#include "Services/Location/Location.h"

#include <array>

namespace trovix {

std::string caseName(CompassDirection direction) {
    static const std::array<const char*, 9> names = {"N",  "NE", "E",  "SE",     "S",
                                                     "SW", "W",  "NW", "unknown"};
    return names[static_cast<std::size_t>(direction)];
}

}  // namespace trovix
