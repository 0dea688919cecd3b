#pragma once

#include <functional>
#include <optional>
#include <string>

#include "UI/Table/TableInterfaces.h"

namespace trovix {

enum class RecordsListScreenMode { normal, editing };

class RecordsListPresenterInput : public ITableViewSettable {
public:
    virtual void viewWillAppear() = 0;
    virtual void didTapBack() = 0;
    virtual void didTapEdit() = 0;
};

// The list's screen; `reloadData` reloads its table.
class RecordsListPresenterOutput : public ITableViewOperationsSupportable {
public:
    virtual void setMode(RecordsListScreenMode mode) = 0;
    virtual void setEditEnabled(bool enabled) = 0;
    virtual void setEmptyText(const std::optional<std::string>& text) = 0;
    // Asks before `onDelete` runs: Cancel keeps the file.
    virtual void confirmDelete(const std::string& title, const std::string& message,
                               std::function<void()> onDelete) = 0;
};

}  // namespace trovix
