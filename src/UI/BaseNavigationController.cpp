/*
 * Keeps screens in a stacked widget under a bar, with the current page as the top screen. Push and
 * pop change the stack and then call refreshBar, which rebuilds the bar from the top screen's
 * title and buttons. Each pushed screen also gets a callback to refreshBar, so changes made while
 * it shows reach the bar as well. The bar's buttons look up the top screen at the moment of the
 * click, so their connections never need renewing.
 */
#include "UI/BaseNavigationController.h"

#include <QPropertyAnimation>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "UI/NavigationBar.h"

namespace trovix {

BaseNavigationController::BaseNavigationController(QWidget* parent)
    : BaseController(parent), bar_(new NavigationBar(this)), stack_(new QStackedWidget(this)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(bar_);
    column->addWidget(stack_, 1);
    connect(bar_->backButton(), &QPushButton::clicked, this, [this] {
        if (auto* top = topController(); top && top->leftBarButton()) {
            // The action is copied before it runs, since it may replace the button that holds it.
            // A screen with a left button is never popped from here, even if its action is empty.
            if (auto action = top->leftBarButton()->action) {
                action();
            }
            return;
        }
        pop(true);
    });
    connect(bar_->rightButton(), &QPushButton::clicked, this, [this] {
        if (auto* top = topController();
            top && top->rightBarButton() && top->rightBarButton()->action) {
            top->rightBarButton()->action();
        }
    });
    refreshBar();
}

void BaseNavigationController::push(BaseController* controller, bool animated) {
    if (!controller) {
        return;
    }
    // Loaded first, so a title or button set in viewDidLoad is already there when the bar is
    // refreshed.
    controller->loadViewIfNeeded();
    controller->onNavigationItemChanged = [this] { refreshBar(); };
    stack_->addWidget(controller);
    // Adding a page makes it current only when the stack was empty, so later ones must be selected
    // explicitly.
    stack_->setCurrentWidget(controller);
    refreshBar();
    // The count already includes the new screen, so the first one appears without a slide.
    if (animated && stack_->count() > 1 && isVisible()) {
        auto* slide = new QPropertyAnimation(controller, "pos", controller);
        slide->setDuration(kPresentationMilliseconds);
        slide->setStartValue(QPoint(stack_->width(), 0));
        slide->setEndValue(QPoint(0, 0));
        slide->setEasingCurve(QEasingCurve::OutCubic);
        slide->start(QAbstractAnimation::DeleteWhenStopped);
    }
}

void BaseNavigationController::pop(bool) {
    // The last screen is never popped.
    if (stack_->count() < 2) {
        return;
    }
    QWidget* top = stack_->currentWidget();
    stack_->removeWidget(top);
    // Taking a page out of the stack does not delete it. Deletion is deferred because the pop may
    // have been started by code of that very screen.
    top->deleteLater();
    // Made current, the revealed screen is shown again, and that is its appearance.
    stack_->setCurrentIndex(stack_->count() - 1);
    refreshBar();
}

BaseController* BaseNavigationController::topController() const {
    // The cast holds because push is the only place that adds pages, and it takes a
    // BaseController. An empty stack gives null.
    return static_cast<BaseController*>(stack_->currentWidget());
}

std::vector<BaseController*> BaseNavigationController::controllers() const {
    std::vector<BaseController*> all;
    for (int index = 0; index < stack_->count(); ++index) {
        all.push_back(static_cast<BaseController*>(stack_->widget(index)));
    }
    return all;
}

void BaseNavigationController::setNavigationBarHidden(bool hidden) {
    bar_->setVisible(!hidden);
}

bool BaseNavigationController::isNavigationBarHidden() const {
    // Reports the bar's own hidden flag, so the answer is right even before the window is on
    // screen, when nothing is visible yet.
    return bar_->isHidden();
}

void BaseNavigationController::refreshBar() {
    BaseController* top = topController();
    bar_->setTitle(top ? top->navigationTitle() : QString());
    // A lone screen without a left button shows no back button; a second screen, or a left button
    // on the first, brings it up.
    bar_->setBackVisible(stack_->count() > 1 || (top && top->leftBarButton()));
    const std::optional<BarButton> right = top ? top->rightBarButton() : std::optional<BarButton>();
    bar_->setRightButton(right ? right->title : QString(), right ? right->enabled : false);
}

}  // namespace trovix
