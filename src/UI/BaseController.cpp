/*
 * Runs the life cycle of nested screens on top of the toolkit's show and resize events. Showing a
 * screen builds its content first, then announces the appearance in two steps, the second deferred
 * to the event loop. Presenting and dismissing share `presented_` and `coveredChildren_`: the
 * first is the screen on top, the second remembers which embedded screens to show when it goes.
 * Screens are held through QPointer, since one may be destroyed while a slide or a timer is still
 * pending.
 */
#include "UI/BaseController.h"

#include <QPropertyAnimation>
#include <QShowEvent>
#include <QTimer>
#include <algorithm>

#include "UI/AlertPanel.h"
#include "UI/Localized.h"

namespace trovix {

BaseController::BaseController(QWidget* parent) : QWidget(parent) {
    // A QWidget subclass paints a style sheet background only with this attribute set.
    setAttribute(Qt::WA_StyledBackground);
}

void BaseController::loadViewIfNeeded() {
    if (!loaded_) {
        // Set before the hook runs, so that a call coming back here from inside `viewDidLoad` does
        // not build the content twice.
        loaded_ = true;
        viewDidLoad();
    }
}

void BaseController::viewDidLoad() {
    localize();
    decorate();
}

void BaseController::addChildController(BaseController* child) {
    if (!child) {
        return;
    }
    // Reparenting hides a widget in Qt, so the child stays out of sight until the explicit `show`
    // at the end.
    child->setParent(this);
    child->setGeometry(rect());
    child->loadViewIfNeeded();
    children_.emplace_back(child);
    if (presented_) {
        // Embedded under a screen that covers this one: it appears when that one goes.
        coveredChildren_.emplace_back(child);
        presented_->raise();
        return;
    }
    child->show();
}

void BaseController::removeChildController(BaseController* child) {
    // Entries whose screen has been destroyed are swept out too. The widget itself keeps its
    // parent and is not deleted.
    std::erase_if(children_, [child](const auto& entry) { return entry == child || !entry; });
}

std::vector<BaseController*> BaseController::childControllers() const {
    // A separate list, so that a hook which embeds or removes screens does not upset a loop over
    // the result.
    std::vector<BaseController*> alive;
    for (const auto& child : children_) {
        if (child) {
            alive.push_back(child);
        }
    }
    return alive;
}

void BaseController::present(BaseController* controller, bool animated,
                             std::function<void()> completion) {
    // A refused call does not run `completion`.
    if (!controller || presented_) {
        return;
    }
    presented_ = controller;
    controller->setParent(this);
    controller->loadViewIfNeeded();
    controller->setGeometry(rect());
    controller->raise();
    controller->show();
    QPointer<BaseController> self = this;
    QPointer<BaseController> covering = controller;
    auto covered = [self, covering, completion] {
        // A dismissal may come during the slide. Hiding the embedded screens after it would leave
        // them hidden, with no later dismissal due to uncover them.
        if (self && covering && self->presented_ == covering) {
            self->hideCoveredChildren();
        }
        if (completion) {
            completion();
        }
    };
    if (!animated) {
        covered();
        return;
    }
    auto* slide = new QPropertyAnimation(controller, "pos", controller);
    slide->setDuration(kPresentationMilliseconds);
    slide->setStartValue(QPoint(0, height()));
    slide->setEndValue(QPoint(0, 0));
    slide->setEasingCurve(QEasingCurve::OutCubic);
    connect(slide, &QPropertyAnimation::finished, this, covered);
    slide->start(QAbstractAnimation::DeleteWhenStopped);
}

// Embedded screens under a presented one are hidden once it covers them, so they disappear
// as screens do (a recorder stops its camera) instead of working unseen underneath.
void BaseController::hideCoveredChildren() {
    for (BaseController* child : childControllers()) {
        // Only what is visible now is remembered, so an embedded screen that was already hidden
        // stays hidden after the dismissal.
        if (child->isVisible()) {
            coveredChildren_.emplace_back(child);
            child->hide();
        }
    }
}

void BaseController::dismiss(bool animated, std::function<void()> completion) {
    QPointer<BaseController> presented = presented_;
    // Cleared before the slide, so that another screen can be presented from `completion` or while
    // this one is still leaving.
    presented_ = nullptr;
    if (!presented) {
        if (completion) {
            completion();
        }
        return;
    }
    // The covered screens show again under the one sliding away; showing them is their
    // appearance, so only this screen is told it appeared once the slide ends.
    std::vector<QPointer<BaseController>> uncovered = std::move(coveredChildren_);
    // A moved-from vector has no promised content, so it is emptied explicitly.
    coveredChildren_.clear();
    for (const auto& child : uncovered) {
        if (child) {
            child->show();
            presented->raise();
        }
    }
    QPointer<BaseController> self = this;
    auto finish = [self, presented, completion, uncovered] {
        if (presented) {
            presented->hide();
            // Dismissing destroys the screen, so callers must not use it afterwards. Deletion
            // waits for the event loop because this may run from the `finished` signal of the
            // slide, which is the screen's own child.
            presented->deleteLater();
        }
        if (self) {
            self->viewDidAppear();
            for (BaseController* child : self->childControllers()) {
                const bool shownAgain =
                    std::find(uncovered.begin(), uncovered.end(),
                              QPointer<BaseController>(child)) != uncovered.end();
                // Uncovered screens get `viewDidAppear` through their own `showEvent`; telling
                // them here would run it twice. If the dismissal comes 100 ms into the 300 ms
                // arrival, two visible embedded screens were never hidden: `uncovered` is empty
                // and both are told here.
                if (child->isVisible() && !shownAgain) {
                    child->notifyAppeared();
                }
            }
        }
        if (completion) {
            completion();
        }
    };
    if (!animated) {
        finish();
        return;
    }
    auto* slide = new QPropertyAnimation(presented, "pos", presented);
    slide->setDuration(kPresentationMilliseconds);
    // Starts wherever the screen is, which may be partway up if its arrival was cut short.
    slide->setStartValue(presented->pos());
    slide->setEndValue(QPoint(0, height()));
    slide->setEasingCurve(QEasingCurve::InCubic);
    connect(slide, &QPropertyAnimation::finished, this, finish);
    slide->start(QAbstractAnimation::DeleteWhenStopped);
}

void BaseController::setNavigationTitle(const QString& title) {
    // Stored before the callback, so a listener that reads the title back gets the new one. The
    // bar button setters keep the same order.
    navigationTitle_ = title;
    if (onNavigationItemChanged) {
        onNavigationItemChanged();
    }
}

void BaseController::setRightBarButton(std::optional<BarButton> button) {
    rightBarButton_ = std::move(button);
    if (onNavigationItemChanged) {
        onNavigationItemChanged();
    }
}

void BaseController::setLeftBarButton(std::optional<BarButton> button) {
    leftBarButton_ = std::move(button);
    if (onNavigationItemChanged) {
        onNavigationItemChanged();
    }
}

void BaseController::notifyAppeared() {
    viewDidAppear();
    for (BaseController* child : childControllers()) {
        // A hidden screen is skipped together with everything embedded in it.
        if (child->isVisible()) {
            child->notifyAppeared();
        }
    }
}

void BaseController::showAlert(const std::optional<QString>& title,
                               const std::optional<QString>& message, AlertStyle style,
                               std::vector<AlertActionModel> actions) {
    // The panel covers the whole window even when this screen is embedded in part of it. `alert_`
    // follows only the latest panel.
    QWidget* host = window() ? window() : this;
    alert_ = new AlertPanel(host, title, message, style, std::move(actions));
}

void BaseController::confirmDeletion(const std::string& title, const std::string& message,
                                     std::function<void()> onDelete) {
    showAlert(QString::fromStdString(title), QString::fromStdString(message), AlertStyle::alert,
              {{localized("Action__Cancel"), AlertActionStyle::cancel, nullptr},
               {localized("Action__Delete"), AlertActionStyle::destructive, std::move(onDelete)}});
}

void BaseController::dismissAlert() {
    // The pointer turns null when the panel is destroyed, so a late call does nothing.
    if (alert_) {
        alert_->hide();
        alert_->deleteLater();
    }
}

void BaseController::showEvent(QShowEvent* event) {
    loadViewIfNeeded();
    QWidget::showEvent(event);
    if (event->spontaneous()) {
        return;  // a window shown again by the window system, not a new appearance
    }
    viewWillAppear();
    // After the toolkit's own handling of the appearance, as a did-appear hook is.
    QPointer<BaseController> self = this;
    // The zero timer fires once control is back in the event loop. The screen may have been hidden
    // by then, and its appearance is not reported in that case.
    QTimer::singleShot(0, this, [self] {
        if (self && self->isVisible()) {
            self->viewDidAppear();
        }
    });
}

void BaseController::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    for (BaseController* child : childControllers()) {
        // Hidden screens are resized too, so they already fit when they are uncovered.
        child->setGeometry(rect());
    }
    // The presented screen is not among `children_`, so it needs its own resize.
    if (presented_) {
        presented_->setGeometry(rect());
    }
}

}  // namespace trovix
