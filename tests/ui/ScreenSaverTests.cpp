// Keeping the screen lit through a real session bus (a private dbus-daemon) and a screen-saver
// service of the test's own.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusError>
#include <QProcess>
#include <QThread>
#include <atomic>
#include <mutex>

#include "Platform/Display/ScreenSaverInhibitor.h"
#include "RecordingLogWriter.h"

namespace trovix {
namespace {

// Keeps each call as one line of text in arrival order, so a test can check content, order and
// number together. The class info gives the exported slots the interface name that clients call.
class FakeScreenSaver final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")

public:
    // Guards `calls`: the slots append on the service's thread while the test body reads on its
    // own.
    std::mutex mutex;
    std::vector<QString> calls;

public slots:
    uint Inhibit(const QString& application, const QString& reason) {
        std::lock_guard lock(mutex);
        calls.push_back(QStringLiteral("Inhibit %1: %2").arg(application, reason));
        // A fixed cookie. Finding "UnInhibit 42" later shows that the inhibitor hands back the
        // number it was given.
        return 42;
    }
    void UnInhibit(uint cookie) {
        std::lock_guard lock(mutex);
        calls.push_back(QStringLiteral("UnInhibit %1").arg(cookie));
    }
};

// A session bus of the test's own.
class PrivateBus {
public:
    PrivateBus() {
        daemon_.start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--session"), QStringLiteral("--nofork"),
                       QStringLiteral("--print-address=1")});
        // Waits up to five seconds for the address line. If the daemon is not installed or stays
        // silent, `address_` stays empty, which the tests take as having no bus.
        if (daemon_.waitForReadyRead(5000)) {
            address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
        }
    }
    ~PrivateBus() {
        // With `--nofork` the daemon is the direct child, so the kill reaches it. The wait lets it
        // end before the QProcess is destroyed.
        daemon_.kill();
        daemon_.waitForFinished();
    }
    const QString& address() const { return address_; }

private:
    QProcess daemon_;
    QString address_;
};

TEST(ScreenSaverInhibitorTest, InhibitsWhileAskedAndReleasesWithItsCookie) {
    PrivateBus bus;
    if (bus.address().isEmpty()) {
        GTEST_SKIP() << "dbus-daemon did not start";
    }
    // The service answers from a thread of its own, as a desktop's would from its process.
    QThread serviceThread;
    serviceThread.start();
    auto* service = new FakeScreenSaver();
    // Needs an object without a parent, and comes before registration, so that calls from the bus
    // run on the service's thread even if the test's thread is waiting for an answer.
    service->moveToThread(&serviceThread);
    // Qt keeps connections by name, so "service" and "app" are two separate clients of the same
    // daemon.
    QDBusConnection serviceBus = QDBusConnection::connectToBus(bus.address(), "service");
    ASSERT_TRUE(serviceBus.isConnected());
    ASSERT_TRUE(serviceBus.registerService(QStringLiteral("org.freedesktop.ScreenSaver")));
    ASSERT_TRUE(serviceBus.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), service,
                                          QDBusConnection::ExportAllSlots));

    auto logger = std::make_shared<testing::RecordingLogWriter>();
    {
        ScreenSaverInhibitor inhibitor(logger, QDBusConnection::connectToBus(bus.address(), "app"));
        inhibitor.inhibit(QStringLiteral("Recording video"));
        inhibitor.inhibit(QStringLiteral("Recording video"));  // already on: no second call
        EXPECT_TRUE(inhibitor.isInhibiting());
        inhibitor.release();
        EXPECT_FALSE(inhibitor.isInhibiting());
        inhibitor.inhibit(QStringLiteral("Recording video"));
    }  // going away releases
    {
        // Two rounds leave Inhibit, UnInhibit 42, Inhibit, UnInhibit 42. A repeated request passed
        // on to the service would make five entries, and a destructor that did not release would
        // leave three.
        std::lock_guard lock(service->mutex);
        ASSERT_EQ(service->calls.size(), 4u);
        EXPECT_TRUE(service->calls[0].startsWith(QStringLiteral("Inhibit ")));
        EXPECT_TRUE(service->calls[0].endsWith(QStringLiteral(": Recording video")));
        EXPECT_EQ(service->calls[1], QStringLiteral("UnInhibit 42"));
        EXPECT_EQ(service->calls[3], QStringLiteral("UnInhibit 42"));
    }
    EXPECT_TRUE(logger->lines().empty());
    // The object leaves the bus first, then the thread is stopped and waited for. Only then can
    // the service be deleted from this thread, as no slot can still be running.
    serviceBus.unregisterObject(QStringLiteral("/org/freedesktop/ScreenSaver"));
    QDBusConnection::disconnectFromBus("service");
    QDBusConnection::disconnectFromBus("app");
    serviceThread.quit();
    serviceThread.wait();
    delete service;
}

// Without the desktop's service the display server is asked; when it cannot either, one log
// line says so and `inhibit` answers false, for the screen to say it.
TEST(ScreenSaverInhibitorTest, WithoutTheServiceTheDisplayServerIsAskedAndFailingIsSaidOnce) {
    PrivateBus bus;
    struct Case {
        const char* name;
        QDBusConnection connection;
        bool displayServerCan;
    };
    // A connection made from a name that was never opened is simply not connected, which gives the
    // case without a session bus on any machine.
    std::vector<Case> cases{
        {"no session bus", QDBusConnection(QStringLiteral("none")), false},
        {"no session bus, an X server that can", QDBusConnection(QStringLiteral("none")), true}};
    // This case needs a real daemon, so it joins only when one started; the other two run
    // regardless.
    if (!bus.address().isEmpty()) {
        cases.push_back({"no screen saver on the bus",
                         QDBusConnection::connectToBus(bus.address(), "lonely"), false});
    }
    for (auto& test : cases) {
        SCOPED_TRACE(test.name);
        auto logger = std::make_shared<testing::RecordingLogWriter>();
        // Declared before the inhibitor and so destroyed after it: the callback can still write
        // here while the inhibitor is being destroyed.
        std::vector<bool> asked;
        ScreenSaverInhibitor inhibitor(logger, test.connection, [&](bool suspend) {
            asked.push_back(suspend);
            return test.displayServerCan;
        });
        EXPECT_EQ(inhibitor.inhibit(QStringLiteral("Recording video")), test.displayServerCan);
        EXPECT_EQ(inhibitor.inhibit(QStringLiteral("Recording video")), test.displayServerCan);
        EXPECT_EQ(inhibitor.isInhibiting(), test.displayServerCan);
        if (test.displayServerCan) {
            EXPECT_TRUE(logger->lines().empty());
        } else {
            ASSERT_EQ(logger->lines().size(), 1u);
            EXPECT_NE(logger->lines().front().message.find("screen may blank"), std::string::npos);
        }
        inhibitor.release();
        EXPECT_FALSE(inhibitor.isInhibiting());
        // When the display server can, the second request is already satisfied and the release
        // asks once: true, false. When it cannot, each request tries again and the release has
        // nothing to undo: true, true, with still a single log line.
        const std::vector<bool> expected =
            test.displayServerCan ? std::vector<bool>{true, false} : std::vector<bool>{true, true};
        EXPECT_EQ(asked, expected);
    }
    QDBusConnection::disconnectFromBus("lonely");
}

}  // namespace
}  // namespace trovix

#include "ScreenSaverTests.moc"
