#include "Platform/Display/ScreenSaverInhibitor.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusReply>

#include "Core/Logging/LogMacros.h"

namespace trovix {
namespace {

const QString kService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kPath = QStringLiteral("/org/freedesktop/ScreenSaver");
constexpr int kCallTimeoutMilliseconds = 2000;

}  // namespace

ScreenSaverInhibitor::ScreenSaverInhibitor(std::shared_ptr<ILogWriter> logger, QDBusConnection bus)
    : logger_(std::move(logger)), bus_(std::move(bus)) {}

ScreenSaverInhibitor::~ScreenSaverInhibitor() {
    release();
}

void ScreenSaverInhibitor::inhibit(const QString& reason) {
    if (cookie_) {
        return;
    }
    QString problem;
    if (!bus_.isConnected()) {
        problem = QStringLiteral("no session bus");
    } else {
        QDBusMessage call =
            QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Inhibit"));
        call << QCoreApplication::applicationName() << reason;
        const QDBusReply<quint32> reply = bus_.call(call, QDBus::Block, kCallTimeoutMilliseconds);
        if (reply.isValid()) {
            cookie_ = reply.value();
            return;
        }
        problem = reply.error().message();
    }
    if (!reportedUnavailable_) {
        reportedUnavailable_ = true;
        TROVIX_LOG_WARNING(logger_, "The screen may blank while recording: cannot keep it on (" +
                                        problem.toStdString() + ")");
    }
}

void ScreenSaverInhibitor::release() {
    if (!cookie_) {
        return;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("UnInhibit"));
    call << *cookie_;
    bus_.call(call, QDBus::Block, kCallTimeoutMilliseconds);
    cookie_.reset();
}

}  // namespace trovix
