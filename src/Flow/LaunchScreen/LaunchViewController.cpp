/*
 * Fills the controller edge to edge with the Launch form and passes each appearance on to
 * onAppear, doing nothing when no callback is set.
 */
#include "Flow/LaunchScreen/LaunchViewController.h"

#include <QVBoxLayout>

#include "UI/XibView.h"
#include "ui_Launch.h"

namespace trovix {

LaunchViewController::LaunchViewController(QWidget* parent) : BaseController(parent) {
    setObjectName(QStringLiteral("LaunchViewController"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new XibView<Ui::Launch>(this));
}

void LaunchViewController::viewDidAppear() {
    if (onAppear) {
        onAppear();
    }
}

}  // namespace trovix
