/*
 * Hosts the settings table and forwards the screen's life cycle to the presenter. The presenter
 * talks back through a small Output object instead of the widget itself, so it can outlive the
 * widget without touching freed memory. While the screen is showing, it also listens for the
 * application becoming active and has the rows reloaded.
 */
#include "Modules/Settings/Main/View/SettingsViewController.h"

#include <QGuiApplication>
#include <QPointer>
#include <QVBoxLayout>

#include "UI/Localized.h"
#include "UI/Table/TableView.h"

namespace trovix {

// Stands between the presenter, which works with smart pointers, and a widget whose lifetime
// follows Qt's parent ownership.
class SettingsViewController::Output final : public SettingsPresenterOutput {
public:
    explicit Output(SettingsViewController* screen) : screen_(screen) {}

    void reloadData() override {
        if (screen_) {
            screen_->tableView_->reloadData();
        }
    }
    void showPermissionAlert(const std::string& title, const std::string& message,
                             std::function<void()> onSettings) override {
        if (!screen_) {
            return;
        }
        // "Not now" has no handler; only "Settings" runs the callback.
        screen_->showAlert(QString::fromStdString(title), QString::fromStdString(message),
                           AlertStyle::alert,
                           {{localized("Action__NotNow"), AlertActionStyle::defaultStyle, nullptr},
                            {localized("Action__Settings"), AlertActionStyle::defaultStyle,
                             std::move(onSettings)}});
    }

private:
    // Turns null by itself when the widget is destroyed, which is what the checks above rely on.
    QPointer<SettingsViewController> screen_;
};

SettingsViewController::SettingsViewController(QWidget* parent)
    : BackgroundController(parent),
      tableView_(new TableView(this)),
      output_(std::make_shared<Output>(this)) {
    setObjectName(QStringLiteral("SettingsViewController"));
    tableView_->setAccessibleName(QStringLiteral("Settings"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(tableView_);
}

SettingsViewController::~SettingsViewController() = default;

std::shared_ptr<SettingsPresenterOutput> SettingsViewController::output() const {
    return output_;
}

// Has to be called before viewDidLoad(), the only place where the table is handed to the
// presenter.
void SettingsViewController::setPresenter(std::shared_ptr<SettingsPresenter> presenter) {
    presenter_ = std::move(presenter);
}

void SettingsViewController::localize() {
    setNavigationTitle(localized("Settings__Title"));
}

void SettingsViewController::viewDidLoad() {
    BackgroundController::viewDidLoad();
    if (presenter_) {
        presenter_->configureTable(*tableView_);
    }
    // The presenter is looked up at the tap, not captured when the button is made.
    setLeftBarButton(BarButton{QString(), [this] {
                                   if (presenter_) {
                                       presenter_->didTapBack();
                                   }
                               }});
}

void SettingsViewController::viewWillAppear() {
    // The screen can appear again without a hide event in between; without this, each appearance
    // would add another connection and one activation would reload several times.
    disconnect(activation_);
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        activation_ = connect(application, &QGuiApplication::applicationStateChanged, this,
                              [this](Qt::ApplicationState state) {
                                  if (state == Qt::ApplicationActive && presenter_) {
                                      presenter_->appDidBecomeActive();
                                  }
                              });
    }
    if (presenter_) {
        presenter_->viewWillAppear();
    }
}

void SettingsViewController::hideEvent(QHideEvent* event) {
    BackgroundController::hideEvent(event);
    // A hidden screen needs no refresh on activation, as viewWillAppear() reloads the rows when it
    // comes back.
    disconnect(activation_);
}

}  // namespace trovix
