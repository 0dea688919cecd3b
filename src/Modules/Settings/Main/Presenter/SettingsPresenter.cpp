/*
 * Passes the screen's events to the interactor, and turns the interactor's output calls into table
 * sections, alerts or calls to the callbacks given at construction. A tapped row goes to the
 * interactor, which decides what it means. The interactor is used without a null check, so it must
 * be set before the first event.
 */
#include "Modules/Settings/Main/Presenter/SettingsPresenter.h"

#include "Core/Localization/StringTable.h"

namespace trovix {

void SettingsPresenter::viewWillAppear() {
    interactor->reload();
}

void SettingsPresenter::appDidBecomeActive() {
    interactor->reload();
}

void SettingsPresenter::configureTable(ITableView& tableView) {
    tableView.applyStandardStyle();
    tableView.setDataSource(tableViewDataSource_);
    // Takes the view as it is at this moment, so `view` must be set before the table is
    // configured.
    tableViewDataSource_->operationView = view;
    tableView.setDelegate(tableViewDelegate_);
    // The presenter owns the delegate that stores this lambda; a shared capture would form a cycle
    // and keep both alive.
    tableViewDelegate_->onDidSelectRow = [weak = weak_from_this()](ITableView& table,
                                                                   IndexPath indexPath) {
        if (auto self = weak.lock()) {
            self->interactor->selectOption(indexPath);
        }
        table.setRowSelected(indexPath, false, true);
    };
}

void SettingsPresenter::didTapBack() {
    if (onClose_) {
        onClose_();
    }
}

void SettingsPresenter::didLoadSections(std::vector<CollectionSectionModel> sections) {
    // The delegate gets a copy first because the next line moves the sections away; in the other
    // order it would receive a moved-from vector.
    tableViewDelegate_->sectionConfigurators = sections;
    tableViewDataSource_->setSectionConfigurators(std::move(sections));
}

void SettingsPresenter::didSelectDetail(SettingsDetail detail) {
    if (onDetails_) {
        onDetails_(detail);
    }
}

void SettingsPresenter::showMicrophoneAlert() {
    showAlert("Alert__NoMicAccess_Title", "Alert__NoMicAccess_Message");
}

void SettingsPresenter::showLocationAlert() {
    showAlert("Alert__NoLocationAccess_Title", "Alert__NoLocationAccess_Message");
}

void SettingsPresenter::showAlert(const char* titleKey, const char* messageKey) {
    const auto strings = StringTable::main();
    // With the screen gone the alert is dropped.
    if (auto screen = view.lock()) {
        screen->showPermissionAlert(strings->localized(titleKey), strings->localized(messageKey),
                                    onPermissionsHelp_);
    }
}

}  // namespace trovix
