#pragma once

#include <memory>

#include "Platform/Locale/LocaleFormatters.h"

namespace trovix {

// The one formatter of the records' start times (short date, medium time, the user's locale),
// made on first use and shared by the list and the player.
std::shared_ptr<const IDateFormatter> recordDateFormatter();
// The times of day a gap between records runs between, as the same locale writes them.
std::shared_ptr<const IDateFormatter> recordTimeFormatter();

}  // namespace trovix
