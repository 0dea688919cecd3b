#pragma once

#include <QDBusConnection>
#include <QString>
#include <memory>
#include <optional>

#include "Core/Logging/ILogWriter.h"

namespace trovix {

// Keeps the screen from blanking while a screen that must stay lit is visible, through the
// desktop's org.freedesktop.ScreenSaver service on the session bus. Without a session bus or
// the service, one log line says so and nothing else changes.
class ScreenSaverInhibitor {
public:
    ScreenSaverInhibitor(std::shared_ptr<ILogWriter> logger,
                         QDBusConnection bus = QDBusConnection::sessionBus());
    ~ScreenSaverInhibitor();

    void inhibit(const QString& reason);
    void release();
    bool isInhibiting() const { return cookie_.has_value(); }

private:
    std::shared_ptr<ILogWriter> logger_;
    QDBusConnection bus_;
    std::optional<quint32> cookie_;
    bool reportedUnavailable_ = false;
};

}  // namespace trovix
