/*
 * Builds one plain screen and pushes it without animation. The title and the Done button are set
 * before the push, so the navigation controller receives a complete screen; Done then leads back
 * to finish. Without a navigation controller nothing is built.
 */
#include "PlaceholderFlowCoordinator.h"

#include <QLabel>
#include <QVBoxLayout>

#include "UI/AppFonts.h"
#include "UI/BackgroundController.h"
#include "UI/Localized.h"

namespace trovix {

void PlaceholderFlowCoordinator::start() {
    if (!navigation) {
        return;
    }
    auto* screen = new BackgroundController();
    screen->setObjectName(QStringLiteral("PlaceholderScreen"));
    auto* text = new QLabel(summary_ ? summary_() : QString(), screen);
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignCenter);
    text->setFont(appFont(QStringLiteral("SFProText-Regular"), 18));
    text->setStyleSheet(QStringLiteral("color: #B8C7E0; background: transparent;"));
    text->setAccessibleName(text->text());
    auto* column = new QVBoxLayout(screen);
    column->setContentsMargins(40, 40, 40, 40);
    column->addWidget(text);
    screen->setNavigationTitle(title_);
    screen->setRightBarButton(
        BaseController::BarButton{localized("Action__Done"), [weak = weakSelf(this)] {
                                      if (auto self = weak.lock()) {
                                          self->finish();
                                      }
                                  }});
    navigation->push(screen, false);
}

}  // namespace trovix
