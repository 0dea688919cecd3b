/*
 * Joins the settings table, the interactor and the owner's navigation callbacks. The presenter
 * keeps the interactor, the table's data source and its delegate alive, but holds the screen only
 * weakly, since the screen owns the presenter.
 */
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "Modules/Settings/Main/Interactor/SettingsInteractor.h"
#include "UI/Table/ConfiguratorDataSource.h"

namespace trovix {

// What the main settings screen shows besides its table.
class SettingsPresenterOutput : public ITableViewOperationsSupportable {
public:
    // An alert with "Not now" and "Settings"; `onSettings` runs for the latter.
    virtual void showPermissionAlert(const std::string& title, const std::string& message,
                                     std::function<void()> onSettings) = 0;
};

// Must be owned by a shared_ptr: row taps reach it through weak_from_this(), which would otherwise
// lock to null and leave taps without effect.
class SettingsPresenter final : public ITableViewSettable,
                                public SettingsInteractorOutput,
                                public std::enable_shared_from_this<SettingsPresenter> {
public:
    SettingsPresenter(std::function<void()> onClose, std::function<void(SettingsDetail)> onDetails,
                      std::function<void()> onPermissionsHelp)
        : onClose_(std::move(onClose)),
          onDetails_(std::move(onDetails)),
          onPermissionsHelp_(std::move(onPermissionsHelp)) {}

    void viewWillAppear();
    void configureTable(ITableView& tableView) override;
    void didTapBack();
    void appDidBecomeActive();

    void didLoadSections(std::vector<CollectionSectionModel> sections) override;
    void didSelectDetail(SettingsDetail detail) override;
    void showMicrophoneAlert() override;
    void showLocationAlert() override;

    // Weak, so a caller has to lock it for each use and accept that the screen may be gone.
    std::weak_ptr<SettingsPresenterOutput> view;
    std::shared_ptr<SettingsInteractor> interactor;

    const DiffableConfiguratorDataSource& tableViewDataSource() const {
        return *tableViewDataSource_;
    }
    const DefaultConfiguratorDelegate& tableViewDelegate() const { return *tableViewDelegate_; }

private:
    void showAlert(const char* titleKey, const char* messageKey);

    // Created with the presenter and never replaced, so sections that arrive before
    // configureTable() are kept and are there when the table is attached.
    std::shared_ptr<DefaultConfiguratorDelegate> tableViewDelegate_ =
        std::make_shared<DefaultConfiguratorDelegate>();
    std::shared_ptr<DiffableConfiguratorDataSource> tableViewDataSource_ =
        std::make_shared<DiffableConfiguratorDataSource>();
    // The close and detail callbacks may be empty; they are checked before each call.
    std::function<void()> onClose_;
    std::function<void(SettingsDetail)> onDetails_;
    // Handed to the screen unchecked, as the action of the permission alert's "Settings" button.
    std::function<void()> onPermissionsHelp_;
};

}  // namespace trovix
