#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace trovix {

// A coordinator creates screen modules, presents them and decides what happens when one is
// done. Its owner sets `onFinish` and keeps it among its children until then. Main thread.
class BaseCoordinator : public std::enable_shared_from_this<BaseCoordinator> {
public:
    virtual ~BaseCoordinator() = default;

    virtual void start() = 0;

    std::function<void()> onFinish;

    // Calls `onFinish` through a copy: the owner usually lets go of this coordinator (and so of
    // `onFinish`) from inside it.
    void finish() {
        if (onFinish) {
            auto callback = onFinish;
            callback();
        }
    }

    const std::vector<std::shared_ptr<BaseCoordinator>>& children() const { return children_; }

    // The same object is never a child twice.
    void addChild(std::shared_ptr<BaseCoordinator> child) {
        if (child && std::find(children_.begin(), children_.end(), child) == children_.end()) {
            children_.push_back(std::move(child));
        }
    }
    // Removes the first entry that is this very object; one that is not a child changes nothing.
    void removeChild(const BaseCoordinator* child) {
        const auto found =
            std::find_if(children_.begin(), children_.end(),
                         [child](const auto& entry) { return entry.get() == child; });
        if (found != children_.end()) {
            children_.erase(found);
        }
    }

protected:
    // For callbacks that must not keep the coordinator alive.
    template <typename Self>
    std::weak_ptr<Self> weakSelf(Self*) {
        return std::static_pointer_cast<Self>(shared_from_this());
    }

private:
    std::vector<std::shared_ptr<BaseCoordinator>> children_;
};

}  // namespace trovix
