/*
 * Holds off blanking in one of two ways: a cookie from the session bus service or, when that call
 * cannot be made or fails, a suspend at the display server. `inhibit` records which one worked in
 * `cookie_` or `displayServerSuspended_`, and `release` undoes what is recorded, so a second
 * `inhibit` during a hold and a second `release` do nothing. Bus calls block the calling thread
 * until they are answered or time out.
 */
#include "Platform/Display/ScreenSaverInhibitor.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusReply>
#include <utility>

#include "Core/Logging/LogMacros.h"
#include "Platform/Display/XScreenSaverSuspend.h"

namespace trovix {
namespace {

const QString kService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kPath = QStringLiteral("/org/freedesktop/ScreenSaver");
constexpr int kCallTimeoutMilliseconds = 2000;

}  // namespace

ScreenSaverInhibitor::ScreenSaverInhibitor(std::shared_ptr<ILogWriter> logger, QDBusConnection bus,
                                           DisplayServerSuspend displayServer)
    : logger_(std::move(logger)), bus_(std::move(bus)), displayServer_(std::move(displayServer)) {}

ScreenSaverInhibitor::DisplayServerSuspend ScreenSaverInhibitor::defaultDisplayServerSuspend() {
    return [](bool suspend) { return suspendXScreenSaver(suspend); };
}

ScreenSaverInhibitor::~ScreenSaverInhibitor() {
    release();
}

bool ScreenSaverInhibitor::inhibit(const QString& reason) {
    if (isInhibiting()) {
        return true;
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
            return true;
        }
        problem = reply.error().message();
    }
    // An empty `displayServer_` means there is no fallback; calling an empty std::function would
    // throw.
    if (displayServer_ && displayServer_(true)) {
        displayServerSuspended_ = true;
        return true;
    }
    // The flag is never cleared, so later failures of this object add no log line while `inhibit`
    // still answers false.
    if (!reportedUnavailable_) {
        reportedUnavailable_ = true;
        TROVIX_LOG_WARNING(logger_, "The screen may blank while recording: cannot keep it on (" +
                                        problem.toStdString() + "; nor does the display server)");
    }
    return false;
}

void ScreenSaverInhibitor::release() {
    // Reading the flag also clears it, so one suspend is resumed only once.
    if (std::exchange(displayServerSuspended_, false) && displayServer_) {
        displayServer_(false);
    }
    if (!cookie_) {
        return;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("UnInhibit"));
    call << *cookie_;
    // The reply is not examined: the cookie is dropped even when the call fails, and the next
    // `inhibit` asks for a new one.
    bus_.call(call, QDBus::Block, kCallTimeoutMilliseconds);
    cookie_.reset();
}

}  // namespace trovix
