#pragma once

#include <functional>
#include <vector>

#include "Core/DIContainer/IObjectsContainer.h"
#include "Services/RecordsManager/Record.h"

namespace trovix {

class RecordDetailsViewController;

// The playback module over `records`, starting at `startIndex`, with its own player.
class RecordDetailsAssembler {
public:
    static RecordDetailsViewController* assemble(IObjectsContainer& container,
                                                 std::vector<Record> records,
                                                 std::size_t startIndex,
                                                 std::function<void(const Record&)> onShare);
};

}  // namespace trovix
