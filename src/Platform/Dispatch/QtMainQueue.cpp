/*
 * Hands tasks to Qt's event loop as queued calls, so even a post from the GUI thread returns
 * before its task runs.
 */
#include "Platform/Dispatch/QtMainQueue.h"

#include <QMetaObject>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace trovix {

void QtMainQueue::async(Task task) {
    QMetaObject::invokeMethod(this, std::move(task), Qt::QueuedConnection);
}

void QtMainQueue::asyncAfter(double seconds, Task task) {
    // Rounded up so that the timer is not set short: 0.0004 s becomes 1 ms, not 0.
    const int milliseconds = static_cast<int>(std::ceil(std::max(0.0, seconds) * 1000));
    // The timer must belong to the GUI thread, whichever thread posts.
    QMetaObject::invokeMethod(
        this,
        [this, milliseconds, task = std::move(task)]() mutable {
            QTimer::singleShot(milliseconds, this, std::move(task));
        },
        Qt::QueuedConnection);
}

bool QtMainQueue::isCurrent() const {
    return QThread::currentThread() == thread();
}

}  // namespace trovix
