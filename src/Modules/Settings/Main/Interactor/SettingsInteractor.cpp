#include "Modules/Settings/Main/Interactor/SettingsInteractor.h"

namespace trovix {

void SettingsInteractor::reload() {
    const RecordingConfiguration configuration{settings_->videoConfiguration(),
                                               settings_->displayConfiguration()};
    auto sections = operator_->makeSections(configuration, storageProvider_->statistics());
    std::vector<CollectionSectionModel> models;
    options_.clear();
    for (auto& [model, options] : sections) {
        models.push_back(std::move(model));
        options_.push_back(std::move(options));
    }
    if (auto out = output.lock()) {
        out->didLoadSections(std::move(models));
    }
}

void SettingsInteractor::selectOption(IndexPath indexPath) {
    if (indexPath.section < 0 || indexPath.section >= static_cast<int>(options_.size())) {
        return;
    }
    const auto& section = options_[static_cast<std::size_t>(indexPath.section)];
    if (indexPath.row < 0 || indexPath.row >= static_cast<int>(section.size())) {
        return;
    }
    const MainSettingsOption option = section[static_cast<std::size_t>(indexPath.row)];
    if (const auto* detail = std::get_if<SettingsDetail>(&option)) {
        if (auto out = output.lock()) {
            out->didSelectDetail(*detail);
        }
    } else if (const auto* value = std::get_if<SettingsValue>(&option)) {
        toggle(*value);
        reload();
    }
}

void SettingsInteractor::toggle(SettingsValue value) {
    auto out = output.lock();
    switch (value) {
        case SettingsValue::audio:
            if (permissionsProvider_->microphoneAccess() != PermissionState::granted) {
                if (out) {
                    out->showMicrophoneAlert();
                }
                return;
            }
            settings_->setRecordAudio(!settings_->recordAudio());
            return;
        case SettingsValue::speed:
        case SettingsValue::coordinates:
        case SettingsValue::heading:
            if (!permissionsProvider_->locationAccess()) {
                if (out) {
                    out->showLocationAlert();
                }
                return;
            }
            if (value == SettingsValue::speed) {
                settings_->setShowSpeed(!settings_->showSpeed());
            } else if (value == SettingsValue::coordinates) {
                settings_->setShowCoordinates(!settings_->showCoordinates());
            } else {
                settings_->setShowHeading(!settings_->showHeading());
            }
            return;
        case SettingsValue::time:
            settings_->setShowTime(!settings_->showTime());
            return;
        case SettingsValue::recordingScreen:
            settings_->setShowRecording(!settings_->showRecording());
            return;
    }
}

}  // namespace trovix
