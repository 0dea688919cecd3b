#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace trovix {

// How hard a jolt must be to count as an impact; stored as its ordinal.
enum class ImpactSensitivity { off, low, medium, high };

inline std::optional<ImpactSensitivity> impactSensitivityFromRaw(std::int64_t raw) {
    if (raw < 0 || raw > static_cast<std::int64_t>(ImpactSensitivity::high)) {
        return std::nullopt;
    }
    return static_cast<ImpactSensitivity>(raw);
}

inline const char* nameOf(ImpactSensitivity sensitivity) {
    switch (sensitivity) {
        case ImpactSensitivity::off:
            return "off";
        case ImpactSensitivity::low:
            return "low";
        case ImpactSensitivity::medium:
            return "medium";
        case ImpactSensitivity::high:
            return "high";
    }
    return "off";
}

inline std::optional<ImpactSensitivity> impactSensitivityNamed(const std::string& name) {
    for (const auto sensitivity : {ImpactSensitivity::off, ImpactSensitivity::low,
                                   ImpactSensitivity::medium, ImpactSensitivity::high}) {
        if (name == nameOf(sensitivity)) {
            return sensitivity;
        }
    }
    return std::nullopt;
}

}  // namespace trovix
