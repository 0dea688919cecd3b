/*
 * Turns the phone access service's status into the texts of the pairing view, and the reason
 * pairing closed into a localisation key.
 */
#include "UI/Table/PhonePairingText.h"

#include "UI/Localized.h"

namespace trovix {
namespace {

std::string text(const char* key) {
    return localized(key).toStdString();
}

// Seconds are padded to two digits: 179 gives "2:59" and 65 gives "1:05". Minutes are not padded
// or capped.
std::string minutesAndSeconds(int seconds) {
    const std::string rest = std::to_string(seconds % 60);
    return std::to_string(seconds / 60) + ":" + (rest.size() < 2 ? "0" : "") + rest;
}

}  // namespace

std::optional<PairingModel> pairingModel(const PhoneAccessService::Status& status) {
    // Both flags must hold: an open pairing shows nothing while the service is not serving.
    if (!status.serving || !status.pairingOpen) {
        return std::nullopt;
    }
    return PairingModel{
        status.pairingLink, text("PhoneAccess__Code"), status.code,
        text("PhoneAccess__ClosesIn") + " " + minutesAndSeconds(status.pairingSecondsLeft),
        text("PhoneAccess__ScanHint")};
}

const char* pairingClosedKey(PhonePairing::Closed why) {
    switch (why) {
        case PhonePairing::Closed::paired:
            return "PhoneAccess__ClosedPaired";
        case PhonePairing::Closed::tooManyWrongCodes:
            return "PhoneAccess__ClosedWrongCodes";
        case PhonePairing::Closed::timedOut:
            return "PhoneAccess__ClosedTimedOut";
        case PhonePairing::Closed::byDriver:
        case PhonePairing::Closed::notOpened:
            break;
    }
    // Callers must check for null before looking the key up.
    return nullptr;
}

}  // namespace trovix
