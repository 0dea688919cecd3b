#include <gtest/gtest.h>
#include <locale.h>
#include <stdlib.h>

#include "Platform/Locale/SystemLocale.h"

namespace trovix {
namespace {

TEST(SystemLocaleTest, IdentifierDropsEncodingAndModifier) {
    struct Case {
        const char* name;
        const char* identifier;
    };
    const std::vector<Case> cases = {
        {"en_GB.UTF-8", "en_GB"}, {"de_DE.UTF-8@euro", "de_DE"}, {"en_US", "en_US"},
        {"C", "en_US_POSIX"},     {"C.UTF-8", "en_US_POSIX"},    {"POSIX", "en_US_POSIX"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SystemLocale::identifierFromLocaleName(c.name), c.identifier) << c.name;
    }
}

bool localeInstalled(const char* name) {
    locale_t locale = newlocale(LC_MEASUREMENT_MASK, name, nullptr);
    if (locale == nullptr) {
        return false;
    }
    freelocale(locale);
    return true;
}

TEST(SystemLocaleTest, MeasurementSystemFollowsTheEnvironment) {
    struct Case {
        const char* locale;
        bool metric;
    };
    const std::vector<Case> cases = {
        {"en_US.UTF-8", false},
        {"en_GB.UTF-8", true},
        {"de_DE.UTF-8", true},
        {"xx_NOWHERE.UTF-8", true},  // unknown locale: the C answer
    };
    const char* saved = getenv("LC_ALL");
    const std::string restore = saved != nullptr ? saved : "";
    for (const auto& c : cases) {
        if (c.locale[0] != 'x' && !localeInstalled(c.locale)) {
            ADD_FAILURE() << c.locale << " is not installed (scripts/install-deps generates it)";
            continue;
        }
        setenv("LC_ALL", c.locale, 1);
        SystemLocale locale;
        EXPECT_EQ(locale.usesMetricSystem(), c.metric) << c.locale;
    }
    if (saved != nullptr) {
        setenv("LC_ALL", restore.c_str(), 1);
    } else {
        unsetenv("LC_ALL");
    }
}

}  // namespace
}  // namespace trovix
