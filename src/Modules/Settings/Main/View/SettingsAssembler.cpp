/*
 * Builds the settings screen and wires its three parts: the view owns the presenter, the presenter
 * owns the interactor, and the interactor reports back to the presenter.
 */
#include "Modules/Settings/Main/View/SettingsAssembler.h"

#include "Modules/Settings/Main/View/SettingsViewController.h"

namespace trovix {

SettingsViewController* SettingsAssembler::assemble(
    IObjectsContainer& container, std::shared_ptr<const IMainSettingsOperator> settingsOperator,
    std::function<void()> onClose, std::function<void(SettingsDetail)> onDetails,
    std::function<void()> onPermissionsHelp) {
    // Created without a parent, so the caller must give it one or delete it.
    auto* view = new SettingsViewController();
    auto presenter = std::make_shared<SettingsPresenter>(std::move(onClose), std::move(onDetails),
                                                         std::move(onPermissionsHelp));
    auto interactor = std::make_shared<SettingsInteractor>(
        std::move(settingsOperator), container.resolve<IRecordingSettings>(),
        container.resolve<IDeviceStorageProvider>(), container.resolve<IPermissionsProvider>());
    view->setPresenter(presenter);
    // The presenter keeps only a weak reference; the output object lives as long as the view holds
    // it.
    presenter->view = view->output();
    presenter->interactor = interactor;
    interactor->output = presenter;
    return view;
}

}  // namespace trovix
