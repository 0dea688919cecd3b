#pragma once

#include <optional>

#include "Engine/PhoneAccessService.h"
#include "UI/Table/TableCellModels.h"

namespace trovix {

// What the pairing view shows while pairing is open (its QR code, the code, the time left and
// how to use them), wherever it is shown: the Phone access screen, the recorder's Phone window.
// None while pairing is closed.
std::optional<PairingModel> pairingModel(const PhoneAccessService::Status& status);
// The localised key of why pairing closed by itself; none when the driver closed it or it never
// opened.
const char* pairingClosedKey(PhonePairing::Closed why);

}  // namespace trovix
