#pragma once

#include <QMetaObject>
#include <memory>

#include "Modules/Settings/Main/Presenter/SettingsPresenter.h"
#include "UI/BackgroundController.h"

namespace trovix {

class TableView;

// The main settings screen: one table, a back button; rows refresh whenever the application
// becomes active again (a microphone or GPS receiver may have been plugged in meanwhile).
class SettingsViewController final : public BackgroundController {
public:
    explicit SettingsViewController(QWidget* parent = nullptr);
    ~SettingsViewController() override;

    std::shared_ptr<SettingsPresenterOutput> output() const;
    void setPresenter(std::shared_ptr<SettingsPresenter> presenter);
    TableView* tableView() const { return tableView_; }
    // Reads the settings and what they need again (the permission alerts' "Settings").
    void reloadRows() {
        if (presenter_) {
            presenter_->appDidBecomeActive();
        }
    }

protected:
    void viewDidLoad() override;
    void localize() override;
    void viewWillAppear() override;
    void hideEvent(QHideEvent* event) override;

private:
    class Output;

    TableView* tableView_;
    std::shared_ptr<Output> output_;
    std::shared_ptr<SettingsPresenter> presenter_;
    QMetaObject::Connection activation_;
};

}  // namespace trovix
