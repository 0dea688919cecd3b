/*
 * Turns the upload's state into short localized texts for the screens. Each function picks a key
 * for the string table from what it is given, and an empty result means that there is nothing to
 * show. Whether an incident has arrived is read from the ledger's folder, so it can be told
 * without an uploader.
 */
#include "Services/FleetUpload/FleetText.h"

#include "Utils/Formatting/ByteCount.h"

namespace trovix {

namespace {

std::string filled(std::string words, const std::string& first, const std::string& second = {}) {
    // Puts each value in place of the first occurrence of its mark; a text without the mark stays
    // as it is, so a translation may leave out "%1" or "%2".
    for (const auto& [mark, value] : {std::pair{"%1", first}, std::pair{"%2", second}}) {
        if (const auto at = words.find(mark); at != std::string::npos) {
            words.replace(at, 2, value);
        }
    }
    return words;
}

}  // namespace

std::string incidentOfficeText(const std::filesystem::path& incidentsFolder, const std::string& id,
                               const StringTable& strings) {
    std::error_code error;
    // The ledger's folder is made when an uploader is constructed, so its absence means that none
    // has run on these incidents.
    if (incidentsFolder.empty() ||
        !std::filesystem::is_directory(incidentsFolder / FleetLedger::kFolderName, error)) {
        return {};
    }
    return strings.localized(FleetLedger::incidentDelivered(incidentsFolder, id)
                                 ? "Fleet__InTheOffice"
                                 : "Fleet__NotYetInTheOffice");
}

std::string fleetWaitingText(int incidents, std::int64_t bytes, const StringTable& strings) {
    if (incidents <= 0) {
        return {};
    }
    // Both wordings get both values; for 1 the singular text may spell the number out and use the
    // size alone.
    return filled(
        strings.localized(incidents == 1 ? "Fleet__OneIncidentWaiting" : "Fleet__IncidentsWaiting"),
        std::to_string(incidents), byteCountText(bytes));
}

std::string fleetStateText(FleetUploadStatus::State state, const StringTable& strings) {
    switch (state) {
        case FleetUploadStatus::State::starting:
            return strings.localized("Fleet__State_Starting");
        case FleetUploadStatus::State::idle:
            return strings.localized("Fleet__State_Idle");
        case FleetUploadStatus::State::uploading:
            return strings.localized("Fleet__State_Uploading");
        case FleetUploadStatus::State::noRoute:
            return strings.localized("Fleet__State_NoRoute");
        case FleetUploadStatus::State::retrying:
            return strings.localized("Fleet__State_Retrying");
        case FleetUploadStatus::State::refused:
            return strings.localized("Fleet__State_Refused");
    }
    // Reached by a value outside the enumeration; without a default case, a compiler that checks
    // switches can point out a state added later.
    return {};
}

std::string fleetStateText(const FleetUploadStatus& status, const StringTable& strings) {
    if (status.state == FleetUploadStatus::State::idle && status.incidentsWaiting > 0) {
        return strings.localized("Fleet__State_WaitingForClips");
    }
    return fleetStateText(status.state, strings);
}

}  // namespace trovix
