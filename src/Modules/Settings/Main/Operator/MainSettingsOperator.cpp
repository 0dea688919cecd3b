#include "Modules/Settings/Main/Operator/MainSettingsOperator.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "Core/Localization/StringTable.h"
#include "Services/FleetUpload/FleetText.h"
#include "Utils/Formatting/ByteCount.h"
#include "Utils/Formatting/MinutesAndSeconds.h"
#include "Utils/Settings/RecordingSettingRanges.h"

namespace trovix {

namespace {

std::string text(const char* key) {
    return StringTable::main()->localized(key);
}

std::string capitalised(std::string words) {
    bool start = true;
    for (char& letter : words) {
        if (start && std::isalpha(static_cast<unsigned char>(letter))) {
            letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
        }
        start = letter == ' ';
    }
    return words;
}

// `line` with each "%@" replaced by the next of `values`.
std::string filled(std::string line, const std::vector<std::string>& values) {
    std::size_t from = 0;
    for (const auto& value : values) {
        const auto placeholder = line.find("%@", from);
        if (placeholder == std::string::npos) {
            line += " " + value;
            from = line.size();
            continue;
        }
        line.replace(placeholder, 2, value);
        from = placeholder + value.size();
    }
    return line;
}

// "2027-01-03" or "2027-01-03 02:10", in the car's time zone.
std::string localDateText(Date date, bool withTime) {
    const auto seconds =
        static_cast<std::time_t>(date.timeIntervalSinceReferenceDate + kReferenceDateUnixSeconds);
    std::tm local{};
    if (!localtime_r(&seconds, &local)) {
        return {};
    }
    char buffer[32];
    std::strftime(buffer, sizeof buffer, withTime ? "%Y-%m-%d %H:%M" : "%Y-%m-%d", &local);
    return buffer;
}

std::string percentText(double percent) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, percent < 10 ? "%.1f %%" : "%.0f %%", percent);
    return buffer;
}

UsedSpace share(std::int64_t bytes, std::int64_t total) {
    return {byteCountText(bytes),
            total > 0 ? static_cast<double>(bytes) / static_cast<double>(total) : 0.0};
}

}  // namespace

std::string MainSettingsOperator::title(const MainSettingsOption& option) {
    struct Visitor {
        const char* operator()(SettingsValue value) const {
            switch (value) {
                case SettingsValue::audio:
                    return "Settings__VideoSection_Audio";
                case SettingsValue::speed:
                    return "Settings__DisplaySection_Speed";
                case SettingsValue::coordinates:
                    return "Settings__DisplaySection_Coordinates";
                case SettingsValue::heading:
                    return "Settings__DisplaySection_Heading";
                case SettingsValue::time:
                    return "Settings__DisplaySection_Time";
                case SettingsValue::recordingScreen:
                    return "Settings__DisplaySection_RecordingScreen";
            }
            return "";
        }
        const char* operator()(SettingsDetail detail) const {
            switch (detail) {
                case SettingsDetail::videoQuality:
                    return "VideoQuality__Title";
                case SettingsDetail::segmentLength:
                    return "Settings__VideoSection_SegmentLength";
                case SettingsDetail::segmentsLoop:
                    return "Settings__VideoSection_SegmentsLoop";
                case SettingsDetail::impactSensitivity:
                    return "Settings__VideoSection_ImpactSensitivity";
                case SettingsDetail::parkingMode:
                    return "Settings__VideoSection_ParkingMode";
                case SettingsDetail::parkingWhenStill:
                    return "Settings__VideoSection_ParkingWhenStill";
                case SettingsDetail::measureSystem:
                    return "Settings__DisplaySection_Units";
                case SettingsDetail::phoneAccess:
                    return "Settings__PhoneAccess";
                case SettingsDetail::fleetUpload:
                    return "Settings__FleetUpload";
                case SettingsDetail::about:
                    return "Settings__About";
                case SettingsDetail::cardEndurance:
                    return "Settings__Card_Endurance";
                case SettingsDetail::storageLocation:
                    return "Settings__Storage_Location";
                case SettingsDetail::storageFallback:
                    return "Settings__Storage_Fallback";
            }
            return "";
        }
        const char* operator()(SettingsInfo info) const {
            switch (info) {
                case SettingsInfo::storageStatistics:
                    return "Settings__StorageStatistics_Title";
                case SettingsInfo::loopHolds:
                    return "Settings__Loop_Holds";
                case SettingsInfo::cardCheck:
                    return "Settings__Card_Check";
                case SettingsInfo::ignition:
                    return "Settings__Sensors_Ignition";
                case SettingsInfo::accelerometer:
                    return "Settings__Sensors_Accelerometer";
            }
            return "";
        }
    };
    return text(std::visit(Visitor{}, option));
}

const char* MainSettingsOperator::impactSensitivityTitleKey(ImpactSensitivity sensitivity) {
    switch (sensitivity) {
        case ImpactSensitivity::off:
            return "ImpactSensitivity__Off";
        case ImpactSensitivity::low:
            return "ImpactSensitivity__Low";
        case ImpactSensitivity::medium:
            return "ImpactSensitivity__Medium";
        case ImpactSensitivity::high:
            return "ImpactSensitivity__High";
    }
    return "ImpactSensitivity__Off";
}

std::string MainSettingsOperator::videoQualityText(const VideoConfiguration& video) {
    return trovix::title(video.resolution) + ", " + std::to_string(video.frameRate) + " fps, " +
           capitalised(StringTable::main()->localized(titleKey(video.compression)));
}

std::string MainSettingsOperator::segmentLengthText(double seconds) {
    const auto whole = static_cast<long long>(std::trunc(std::max(0.0, seconds)));
    return std::to_string((whole / 60) % 60) + " " + text("Unit__Minute");
}

std::string MainSettingsOperator::segmentsLoopText(std::int64_t count) {
    return count == SegmentsInLoopRange::asMuchAsFits ? text("SegmentsLoop__AsMuchAsFits")
                                                      : std::to_string(count);
}

StorageStatisticsModel MainSettingsOperator::storageModel(const DeviceStorageStatistics& statistics,
                                                          const std::string& deviceName) {
    StorageStatisticsModel model;
    model.deviceName = deviceName;
    std::string capacity = text("Settings__StorageStatistics_Capacity");
    const auto placeholder = capacity.find("%@");
    const std::string total = byteCountText(statistics.totalSpace);
    model.deviceCapacity = placeholder == std::string::npos
                               ? capacity + " " + total
                               : capacity.replace(placeholder, 2, total);
    // Figures of nothing would read as an empty disk: the row says why there are none.
    switch (statistics.problem) {
        case DeviceStorageStatistics::Problem::none:
            break;
        case DeviceStorageStatistics::Problem::unreachable:
            model.deviceCapacity = text("Settings__StorageStatistics_Unreachable");
            break;
        case DeviceStorageStatistics::Problem::notWritable:
            model.deviceCapacity = text("Settings__StorageStatistics_NotWritable");
            break;
    }
    model.usedOtherApps = share(statistics.otherAppsSize, statistics.totalSpace);
    model.usedThisApp = share(statistics.currentAppSize, statistics.totalSpace);
    model.usedTempVideosSize = share(statistics.tmpRecordsSize, statistics.totalSpace);
    model.available = share(statistics.freeSpace, statistics.totalSpace);
    return model;
}

SingleLineModel MainSettingsOperator::loopModel(const DeviceStorageStatistics& statistics,
                                                std::int64_t segmentsInLoop) {
    return {filled(text("Settings__Loop_Holds"), {drivingTimeText(statistics.tmpRecordsSeconds)}),
            filled(text("Settings__Loop_Segments"),
                   {std::to_string(statistics.tmpRecordsCount), segmentsLoopText(segmentsInLoop)}),
            std::nullopt, false};
}

SingleLineModel MainSettingsOperator::cardWearModel(const std::optional<CardWearEstimate>& wear) {
    if (!wear) {
        return {text("Settings__Card_WearUnknown"), std::nullopt, std::nullopt, false};
    }
    const std::string written = byteCountText(wear->bytesWritten);
    if (wear->capacity <= 0) {
        return {text("Settings__Card_WearNoSize"),
                filled(text("Settings__Card_Written"), {written}), std::nullopt, false};
    }
    std::string details;
    if (!wear->replaceBy) {
        details = filled(text("Settings__Card_WrittenNoDate"), {written});
    } else if (wear->wearPercent >= 100) {
        details = filled(text("Settings__Card_WrittenReplaceNow"), {written});
    } else {
        details = filled(text("Settings__Card_WrittenReplaceBy"),
                         {written, localDateText(*wear->replaceBy, false)});
    }
    char endurance[32];
    std::snprintf(endurance, sizeof endurance, "%.0f", wear->endurance);
    return {filled(text("Settings__Card_Wear"), {percentText(wear->wearPercent), endurance}),
            details, std::nullopt, false};
}

SingleLineModel MainSettingsOperator::cardCheckModel(const std::optional<ReadBackResult>& check) {
    if (!check) {
        return {text("Settings__Card_CheckNotYet"), text("Settings__Card_CheckHow"), std::nullopt,
                false};
    }
    const char* key = "Settings__Card_CheckPassed";
    switch (check->outcome) {
        case ReadBackResult::Outcome::passed:
            break;
        case ReadBackResult::Outcome::mismatch:
            key = "Settings__Card_CheckMismatch";
            break;
        case ReadBackResult::Outcome::unreadable:
            key = "Settings__Card_CheckUnreadable";
            break;
    }
    return {
        text(key),
        filled(text("Settings__Card_CheckWhen"), {localDateText(check->time, true), check->name}),
        std::nullopt, false};
}

bool MainSettingsOperator::isOn(SettingsValue value,
                                const RecordingConfiguration& configuration) const {
    const auto& display = configuration.display;
    switch (value) {
        case SettingsValue::audio:
            return configuration.video.isAudioEnabled &&
                   permissionsProvider_->microphoneAccess() == PermissionState::granted;
        case SettingsValue::speed:
            return display.showSpeed && permissionsProvider_->locationAccess();
        case SettingsValue::coordinates:
            return display.showCoordinates && permissionsProvider_->locationAccess();
        case SettingsValue::heading:
            return display.showHeading && permissionsProvider_->locationAccess();
        case SettingsValue::time:
            return display.showTime;
        case SettingsValue::recordingScreen:
            return !display.showRecording;
    }
    return false;
}

std::shared_ptr<IViewConfigurator> MainSettingsOperator::row(
    const MainSettingsOption& option, const RecordingConfiguration& configuration,
    const DeviceStorageStatistics& statistics) const {
    if (const auto* value = std::get_if<SettingsValue>(&option)) {
        return makeConfigurator<SingleLineSelectionCell>(SingleLineSelectionModel{
            title(option), isOn(*value, configuration)
                               ? SingleLineSelectionModel::State::selected
                               : SingleLineSelectionModel::State::defaultState});
    }
    if (const auto* info = std::get_if<SettingsInfo>(&option)) {
        // What is there and what it does, or that it is missing and what that means: a
        // sensitivity offered with no accelerometer would otherwise seem to do something.
        const auto named = [](const char* key, const std::string& name) {
            std::string line = text(key);
            const auto placeholder = line.find("%@");
            return placeholder == std::string::npos ? line + " " + name
                                                    : line.replace(placeholder, 2, name);
        };
        switch (*info) {
            case SettingsInfo::storageStatistics:
                break;
            case SettingsInfo::loopHolds:
                return makeConfigurator<SingleLineCell>(
                    loopModel(statistics, configuration.video.segmentsInLoop));
            case SettingsInfo::cardCheck:
                return makeConfigurator<SingleLineCell>(
                    cardCheckModel(card_ ? card_->status().lastCheck : std::nullopt));
            case SettingsInfo::ignition:
                return sensors_ && sensors_->ignition
                           ? makeConfigurator<SingleLineCell>(SingleLineModel{
                                 named("Settings__Sensors_Ignition", *sensors_->ignition),
                                 text("Settings__Sensors_IgnitionParks"), std::nullopt, false})
                           : makeConfigurator<SingleLineCell>(
                                 SingleLineModel{text("Settings__Sensors_NoIgnition"), std::nullopt,
                                                 std::nullopt, false});
            case SettingsInfo::accelerometer:
                return sensors_ && sensors_->accelerometer
                           ? makeConfigurator<SingleLineCell>(SingleLineModel{
                                 named("Settings__Sensors_Accelerometer", *sensors_->accelerometer),
                                 text("Settings__Sensors_AccelerometerFeels"), std::nullopt, false})
                           : makeConfigurator<SingleLineCell>(
                                 SingleLineModel{text("Settings__Sensors_NoAccelerometer"),
                                                 std::nullopt, std::nullopt, false});
        }
        return makeConfigurator<StorageStatisticsCell>(storageModel(statistics, deviceName_));
    }
    std::optional<std::string> subtitle;
    switch (std::get<SettingsDetail>(option)) {
        case SettingsDetail::videoQuality:
            subtitle = videoQualityText(configuration.video);
            break;
        case SettingsDetail::segmentLength:
            subtitle = segmentLengthText(configuration.video.segmentLength);
            break;
        case SettingsDetail::segmentsLoop:
            subtitle = segmentsLoopText(configuration.video.segmentsInLoop);
            break;
        case SettingsDetail::impactSensitivity:
            subtitle = text(impactSensitivityTitleKey(
                userSettings_ ? userSettings_->impactSensitivity() : ImpactSensitivity::medium));
            break;
        case SettingsDetail::parkingMode:
            subtitle =
                text(!userSettings_ || userSettings_->isParkingModeOn() ? "ParkingMode__On"
                                                                        : "ParkingMode__Off");
            break;
        case SettingsDetail::parkingWhenStill:
            subtitle = text(userSettings_ && userSettings_->isParkingWhenStillOn()
                                ? "ParkingWhenStill__On"
                                : "ParkingWhenStill__Off");
            break;
        case SettingsDetail::measureSystem:
            subtitle = StringTable::main()->localized(titleKey(unitProvider_->measureSystem()));
            break;
        case SettingsDetail::phoneAccess:
            subtitle = text(isPhoneAccessOn_ && isPhoneAccessOn_() ? "PhoneAccess__On"
                                                                   : "PhoneAccess__Off");
            break;
        case SettingsDetail::fleetUpload:
            if (fleet_) {
                subtitle = fleetStateText(fleet_->status(), *StringTable::main());
            }
            break;
        case SettingsDetail::about:
            break;
        case SettingsDetail::storageLocation: {
            const auto chosen = userSettings_ ? userSettings_->documentsFolder() : std::nullopt;
            subtitle = chosen ? *chosen : text("Storage__Internal");
            // Read at launch: until the next one, the videos go where they went.
            const bool inUse =
                chosen ? std::filesystem::path(*chosen) == documentsInUse_
                       : internalDocuments_.empty() || documentsInUse_ == internalDocuments_;
            if (!inUse && !documentsInUse_.empty()) {
                subtitle = *subtitle + " · " + text("Storage__FromNextStart");
            }
            break;
        }
        case SettingsDetail::storageFallback:
            subtitle = text(userSettings_ && userSettings_->isStorageFallbackOn()
                                ? "Storage__FallbackInternal"
                                : "Storage__FallbackWait");
            break;
        case SettingsDetail::cardEndurance: {
            auto model = cardWearModel(card_ ? card_->status().wear : std::nullopt);
            model.isMoreShown = true;
            return makeConfigurator<SingleLineCell>(std::move(model));
        }
    }
    return makeConfigurator<SingleLineCell>(
        SingleLineModel{title(option), subtitle, std::nullopt, true});
}

std::vector<MainSettingsOption> MainSettingsOperator::storageRows() const {
    std::vector<MainSettingsOption> rows =
        card_ ? std::vector<MainSettingsOption>{SettingsInfo::storageStatistics,
                                                SettingsDetail::cardEndurance,
                                                SettingsInfo::cardCheck, SettingsInfo::loopHolds}
              : std::vector<MainSettingsOption>{SettingsInfo::storageStatistics,
                                                SettingsInfo::loopHolds};
    return rows;
}

std::vector<SettingsSection> MainSettingsOperator::makeSections(
    const RecordingConfiguration& configuration, const DeviceStorageStatistics& statistics) const {
    std::vector<MainSettingsOption> lastSection;
    if (isPhoneAccessOn_) {
        lastSection.push_back(SettingsDetail::phoneAccess);
    }
    if (fleet_) {
        lastSection.push_back(SettingsDetail::fleetUpload);
    }
    lastSection.push_back(SettingsDetail::about);
    const std::vector<std::pair<const char*, std::vector<MainSettingsOption>>> table{
        {"Settings__StorageStatistics_Title", storageRows()},
        {"Settings__VideoSection_Title",
         {SettingsValue::audio, SettingsDetail::videoQuality, SettingsDetail::segmentLength,
          SettingsDetail::segmentsLoop, SettingsDetail::impactSensitivity,
          SettingsDetail::parkingMode, SettingsDetail::parkingWhenStill}},
        {"Settings__SensorsSection_Title",
         sensors_
             ? std::vector<MainSettingsOption>{SettingsInfo::ignition, SettingsInfo::accelerometer}
             : std::vector<MainSettingsOption>{}},
        {"Settings__DisplaySection_Title",
         {SettingsValue::speed, SettingsValue::coordinates, SettingsValue::heading,
          SettingsValue::time, SettingsDetail::measureSystem, SettingsValue::recordingScreen}},
        // Where the driver can choose (the application): a choice made once, before About.
        {"Settings__Storage_Section",
         userSettings_ ? std::vector<MainSettingsOption>{SettingsDetail::storageLocation,
                                                         SettingsDetail::storageFallback}
                       : std::vector<MainSettingsOption>{}},
        {nullptr, lastSection},
    };
    std::vector<SettingsSection> sections;
    for (const auto& [header, options] : table) {
        if (options.empty()) {
            continue;
        }
        std::shared_ptr<IViewConfigurator> headerConfigurator;
        if (header) {
            headerConfigurator = makeConfigurator<TitleHeaderView>(
                TitleHeaderModel{text(header), {"SFProText-Regular", 13}, "ccGray3"});
        }
        std::vector<std::shared_ptr<IViewConfigurator>> rows;
        for (const auto& option : options) {
            rows.push_back(row(option, configuration, statistics));
        }
        sections.emplace_back(CollectionSectionModel(headerConfigurator, std::move(rows)), options);
    }
    return sections;
}

std::vector<AboutInfoModel> MainSettingsOperator::fleetUploadRows(const FleetConfig& config,
                                                                  const FleetUploadStatus& status) {
    const auto strings = StringTable::main();
    const auto text = [&](const char* key) { return strings->localized(key); };
    std::vector<AboutInfoModel> rows{
        {text("FleetUpload__State"), fleetStateText(status, *strings)},
        {text("FleetUpload__Waiting"),
         status.incidentsWaiting > 0
             ? fleetWaitingText(status.incidentsWaiting, status.bytesWaiting, *strings)
             : text("FleetUpload__NothingWaiting")},
        {text("FleetUpload__Endpoint"), config.endpoint},
        {text("FleetUpload__Bucket"), config.bucket},
        {text("FleetUpload__Region"), config.region},
        {text("FleetUpload__Vehicle"), config.vehicle},
        {text("FleetUpload__Credentials"), config.credentialsFile.string()},
        {text("FleetUpload__Rate"), config.maxBytesPerSecond > 0
                                        ? byteCountText(config.maxBytesPerSecond) + "/s"
                                        : text("FleetUpload__NoCap")},
        {text("FleetUpload__Temporaries"),
         text(config.temporariesWhileParked ? "FleetUpload__Yes" : "FleetUpload__No")},
        {text("FleetUpload__Configuration"), config.file.string()},
    };
    if (!status.problem.empty()) {
        rows.insert(rows.begin() + 2, {text("FleetUpload__Problem"), status.problem});
    }
    return rows;
}

}  // namespace trovix
