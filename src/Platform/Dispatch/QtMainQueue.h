#pragma once

#include <QObject>

#include "Platform/Dispatch/IMainQueue.h"

namespace trovix {

// The main queue on Qt's event loop: tasks posted from any thread run on the thread that owns
// this object (the GUI thread), in posting order; delayed ones through a single-shot timer.
class QtMainQueue final : public QObject, public IMainQueue {
public:
    explicit QtMainQueue(QObject* parent = nullptr) : QObject(parent) {}

    void async(Task task) override;
    void asyncAfter(double seconds, Task task) override;
    bool isCurrent() const override;
};

}  // namespace trovix
