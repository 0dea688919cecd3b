#pragma once

#include <functional>

#include "Core/DIContainer/IObjectsContainer.h"
#include "Services/RecordsManager/Record.h"

namespace trovix {

class RecordsListViewController;

// The records list module, wired: view → presenter → interactor, back references weak.
class RecordsListAssembler {
public:
    static RecordsListViewController* assemble(
        IObjectsContainer& container, std::function<void()> onClose,
        std::function<void(const Record&)> onDetails,
        std::function<void(const std::vector<Record>&, std::size_t)> onIncident = nullptr);
};

}  // namespace trovix
