#include "Flow/App/AppWindow.h"

#include <QGuiApplication>
#include <QScreen>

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
    const QSize size = screen->size();
    return size.width() <= kLargestCarScreen.width() && size.height() <= kLargestCarScreen.height();
}

}  // namespace

AppWindow::AppWindow() {
    setWindowTitle(QStringLiteral("Trovix"));
    setMinimumSize(kMinimumSize);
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
            resize(kDesktopSize.boundedTo(screen->availableSize()).expandedTo(kMinimumSize));
        }
        show();
    }
    raise();
    activateWindow();
}

}  // namespace trovix
