#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace trovix {

// The unit system; `unknown` is the stored default and means "not chosen yet".
enum class MeasureSystem : std::int64_t { unknown = 0, metric = 1, US = 2 };

// The choices offered to the user (`unknown` never is).
inline constexpr std::array<MeasureSystem, 2> kAllMeasureSystems = {MeasureSystem::metric,
                                                                    MeasureSystem::US};

std::optional<MeasureSystem> measureSystemFromRaw(std::int64_t raw);
// The case name, "metric" or "US" ("unknown" for the unset value).
std::string caseName(MeasureSystem system);
// The string-table key of the option title; asking for `unknown` stops the program.
std::string titleKey(MeasureSystem system);

}  // namespace trovix
