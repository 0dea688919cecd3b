#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "UI/Table/ContextualAction.h"
#include "UI/Table/IndexPath.h"
#include "UI/Table/ViewConfigurator.h"

namespace trovix {

class ITableDataSource;
class ITableDelegate;

// What data sources and delegates may ask of the table they serve.
class ITableView {
public:
    virtual ~ITableView() = default;

    // The table holds both without owning them.
    virtual void setDataSource(std::weak_ptr<ITableDataSource> dataSource) = 0;
    virtual void setDelegate(std::weak_ptr<ITableDelegate> delegate) = 0;
    virtual void applyStandardStyle() = 0;

    // A view no longer on screen under that identifier, or a new one when the identifier is
    // registered; none when it is not.
    virtual IConfigurableView* dequeueReusableView(const std::string& reuseIdentifier) = 0;
    virtual void registerView(const std::string& reuseIdentifier) = 0;
    virtual int width() const = 0;
    // Of sections without a header configurator.
    virtual int sectionHeaderHeight() const = 0;
    virtual double contentOffset() const = 0;
    virtual void setRowSelected(IndexPath indexPath, bool selected, bool animated) = 0;
};

// A view that owns a table and reloads it whole.
class ITableViewOperationsSupportable {
public:
    virtual ~ITableViewOperationsSupportable() = default;
    virtual void reloadData() = 0;
};

// A presenter the view hands its table to, once, on load.
class ITableViewSettable {
public:
    virtual ~ITableViewSettable() = default;
    virtual void configureTable(ITableView& tableView) = 0;
};

class ITableDataSource {
public:
    virtual ~ITableDataSource() = default;
    virtual int numberOfSections() const = 0;
    virtual int numberOfRows(int section) const = 0;
    virtual IConfigurableView* cellForRow(ITableView& tableView, IndexPath indexPath) = 0;
    virtual bool canEditRow(IndexPath indexPath) const = 0;
};

class ITableDelegate {
public:
    virtual ~ITableDelegate() = default;
    virtual IConfigurableView* headerView(ITableView& tableView, int section) = 0;
    virtual int headerHeight(ITableView& tableView, int section) = 0;
    // IViewConfigurator::kAutomaticHeight: the view's own height for the table's width.
    virtual int rowHeight(ITableView& tableView, IndexPath indexPath) = 0;
    virtual void didSelectRow(ITableView& tableView, IndexPath indexPath) = 0;
    virtual void didDeselectRow(ITableView& tableView, IndexPath indexPath) = 0;
    // None: the row offers no swipe actions.
    virtual std::optional<std::vector<ContextualAction>> trailingSwipeActions(
        ITableView& tableView, IndexPath indexPath) = 0;
    virtual void performSwipeAction(ITableView& tableView, const ContextualAction& action,
                                    IndexPath indexPath) = 0;

    virtual void didScroll(ITableView& tableView) = 0;
    virtual void willBeginDragging(ITableView& tableView) = 0;
    // Velocity in pixels per second; the delegate may move where the scroll will come to rest.
    virtual void willEndDragging(ITableView& tableView, double velocity, double& targetOffset) = 0;
    virtual void didEndDragging(ITableView& tableView, bool willDecelerate) = 0;
    virtual void willBeginDecelerating(ITableView& tableView) = 0;
};

}  // namespace trovix
