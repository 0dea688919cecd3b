#include "Utils/SettingsMigration/LaunchCounter.h"

#include <cstdio>
#include <limits>

#include "Utils/UserSettings/IUserSettings.h"

namespace trovix {

void LaunchCounter::configure(const LaunchOptions*) {
    const auto settings = container_.resolve<IUserSettings>();
    const auto launches = settings->appLaunches();
    // Only a hand-edited store can hold the largest count; the counter then stays there
    // instead of stopping the recorder at every launch.
    if (launches == std::numeric_limits<std::int64_t>::max()) {
        std::fprintf(stderr, "LaunchCounter. Launch count cannot grow past %lld\n",
                     static_cast<long long>(launches));
        return;
    }
    settings->setAppLaunches(launches + 1);
}

}  // namespace trovix
