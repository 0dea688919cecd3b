#pragma once

#include <string>

namespace trovix {

// Converts a quantity into the user's unit and names that unit.
class IUnitRepresenter {
public:
    virtual ~IUnitRepresenter() = default;
    // Metres per second in, the chosen unit out.
    virtual double convertedSpeed(double metresPerSecond) const = 0;
    virtual std::string unitTitle() const = 0;
};

}  // namespace trovix
