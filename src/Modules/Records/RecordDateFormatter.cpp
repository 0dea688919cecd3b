#include "Modules/Records/RecordDateFormatter.h"

#include "Platform/Locale/SystemLocale.h"

namespace trovix {

std::shared_ptr<const IDateFormatter> recordDateFormatter() {
    static const std::shared_ptr<const IDateFormatter> formatter =
        makeDateFormatter(SystemLocale().identifier());
    return formatter;
}

std::shared_ptr<const IDateFormatter> recordTimeFormatter() {
    static const std::shared_ptr<const IDateFormatter> formatter =
        makeTimeFormatter(SystemLocale().identifier());
    return formatter;
}

}  // namespace trovix
