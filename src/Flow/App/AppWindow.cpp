#include "Flow/App/AppWindow.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

namespace trovix {
namespace {

constexpr QSize kLargestCarScreen{1280, 800};

bool isCarScreen() {
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("eglfs") || platform == QLatin1String("linuxfb")) {
        return true;
    }
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        return false;
    }
    // Either way up: a portrait screen is a car screen turned.
    const QSize size = screen->size();
    const int longer = std::max(size.width(), size.height());
    const int shorter = std::min(size.width(), size.height());
    return longer <= kLargestCarScreen.width() && shorter <= kLargestCarScreen.height();
}

}  // namespace

AppWindow::AppWindow() {
    setWindowTitle(QStringLiteral("Trovix"));
    setMinimumSize(kMinimumSize.height(), kMinimumSize.height());  // 800x480 either way up
    resize(kDesktopSize);
    setStyleSheet(QStringLiteral("QMainWindow { background: #0B0E14; }"));
}

void AppWindow::setRootController(BaseController* controller) {
    if (root_ == controller) {
        return;
    }
    if (QWidget* previous = takeCentralWidget()) {
        previous->deleteLater();
    }
    root_ = controller;
    setCentralWidget(controller);
}

void AppWindow::makeKeyAndVisible() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (isCarScreen()) {
        // Without a window manager nobody else sizes the window to the screen.
        if (screen) {
            setGeometry(screen->geometry());
        }
        showFullScreen();
    } else {
        if (screen && !isVisible()) {
            const QSize available = screen->availableSize();
            const QSize desktop =
                available.height() > available.width() ? kDesktopSize.transposed() : kDesktopSize;
            resize(desktop.boundedTo(available).expandedTo(minimumSize()));
        }
        show();
    }
    raise();
    activateWindow();
}

}  // namespace trovix
