#pragma once

#include <QDBusConnection>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "Core/Logging/ILogWriter.h"

namespace trovix {

// Keeps the screen from blanking while a screen that must stay lit is visible, through the
// desktop's org.freedesktop.ScreenSaver service on the session bus, or else by asking the
// display server itself (an X server without a desktop). When neither can, one log line says
// so and `inhibit` answers false, for the screen to tell the driver.
class ScreenSaverInhibitor {
public:
    // Suspends (true) or resumes (false) the display server's own blanking; false: it cannot.
    using DisplayServerSuspend = std::function<bool(bool suspend)>;

    ScreenSaverInhibitor(std::shared_ptr<ILogWriter> logger,
                         QDBusConnection bus = QDBusConnection::sessionBus(),
                         DisplayServerSuspend displayServer = defaultDisplayServerSuspend());
    ~ScreenSaverInhibitor();

    // True when the screen is kept on.
    bool inhibit(const QString& reason);
    void release();
    bool isInhibiting() const { return cookie_.has_value() || displayServerSuspended_; }

    static DisplayServerSuspend defaultDisplayServerSuspend();

private:
    std::shared_ptr<ILogWriter> logger_;
    QDBusConnection bus_;
    DisplayServerSuspend displayServer_;
    std::optional<quint32> cookie_;
    bool displayServerSuspended_ = false;
    bool reportedUnavailable_ = false;
};

}  // namespace trovix
