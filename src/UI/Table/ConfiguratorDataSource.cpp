/*
 * Answers a table's questions about rows, cells, headers and heights by finding the configurator
 * at an index path and asking it. The data source and the delegate each hold their own list of
 * sections, so both must be given matching lists or heights and swipe actions will belong to other
 * rows than the cells shown. Cells and headers go through the same dequeue step, which fills the
 * view before returning it.
 */
#include "UI/Table/ConfiguratorDataSource.h"

#include "Platform/Fatal/Fatal.h"

namespace trovix {

namespace {

// Shared by the data source and the delegate. The reference points at a configurator held by the
// section list, so use it at once and do not keep it after the sections are replaced.
const IViewConfigurator& rowIn(const std::vector<CollectionSectionModel>& sections,
                               IndexPath indexPath) {
    // Checked as signed numbers before the casts, because a negative index cast to size_t would
    // turn into a huge one. With two sections, 0 and 1 pass while -1 and 2 stop the program.
    if (indexPath.section < 0 || indexPath.section >= static_cast<int>(sections.size())) {
        fatal("Table section out of range");
    }
    const auto& rows = sections[static_cast<std::size_t>(indexPath.section)].rowsConfigurators;
    if (indexPath.row < 0 || indexPath.row >= static_cast<int>(rows.size())) {
        fatal("Table row out of range");
    }
    return *rows[static_cast<std::size_t>(indexPath.row)];
}

}  // namespace

IConfigurableView* dequeueConfigured(ITableView& tableView, const IViewConfigurator& configurator) {
    IConfigurableView* view = tableView.dequeueReusableView(configurator.reuseIdentifier());
    // An empty result is taken to mean that the identifier has not been registered yet, so it is
    // registered and the request is made once more. A second failure is fatal.
    if (!view) {
        tableView.registerView(configurator.reuseIdentifier());
        view = tableView.dequeueReusableView(configurator.reuseIdentifier());
    }
    if (!view) {
        fatal("No view is registered as " + configurator.reuseIdentifier());
    }
    // Runs on every request, whether the view is new or used before, so a reused view receives the
    // content of its new row.
    configurator.configure(*view);
    return view;
}

int DefaultConfiguratorDataSource::numberOfRows(int section) const {
    if (section < 0 || section >= numberOfSections()) {
        fatal("Table section out of range");
    }
    return static_cast<int>(sections_[static_cast<std::size_t>(section)].rowsConfigurators.size());
}

const IViewConfigurator& DefaultConfiguratorDataSource::row(IndexPath indexPath) const {
    return rowIn(sections_, indexPath);
}

IConfigurableView* DefaultConfiguratorDataSource::cellForRow(ITableView& tableView,
                                                             IndexPath indexPath) {
    return dequeueConfigured(tableView, row(indexPath));
}

bool DefaultConfiguratorDataSource::canEditRow(IndexPath indexPath) const {
    return row(indexPath).isEditable();
}

void DiffableConfiguratorDataSource::setSectionConfigurators(
    std::vector<CollectionSectionModel> sections) {
    // The sections are stored before the reload, because the view turns to this source for the new
    // counts and rows while reloading.
    DefaultConfiguratorDataSource::setSectionConfigurators(std::move(sections));
    // With updates switched off the sections are still replaced, but the view is not told; the
    // caller then has to reload it before it relies on the old counts.
    if (!shouldUpdateView) {
        return;
    }
    // The source does not own its view. If the view is already gone, the new sections are simply
    // kept; otherwise the lock holds it alive for the length of the reload.
    if (auto view = operationView.lock()) {
        view->reloadData();
    }
}

const IViewConfigurator& DefaultConfiguratorDelegate::row(IndexPath indexPath) const {
    return rowIn(sectionConfigurators, indexPath);
}

// Unlike a row lookup, a section out of range is not fatal here: it gives null, the same answer as
// a section without a header.
IConfigurableView* DefaultConfiguratorDelegate::headerView(ITableView& tableView, int section) {
    if (section < 0 || section >= static_cast<int>(sectionConfigurators.size())) {
        return nullptr;
    }
    const auto& header = sectionConfigurators[static_cast<std::size_t>(section)].headerConfigurator;
    return header ? dequeueConfigured(tableView, *header) : nullptr;
}

int DefaultConfiguratorDelegate::headerHeight(ITableView& tableView, int section) {
    // Asks the header's configurator for its height at the table's present width, without creating
    // the view. A section out of range or without a header gets the table's general header height
    // instead.
    if (section >= 0 && section < static_cast<int>(sectionConfigurators.size())) {
        if (const auto& header =
                sectionConfigurators[static_cast<std::size_t>(section)].headerConfigurator) {
            return header->height(tableView.width());
        }
    }
    return tableView.sectionHeaderHeight();
}

int DefaultConfiguratorDelegate::rowHeight(ITableView& tableView, IndexPath indexPath) {
    // Depends on the table's width, so a height obtained before a resize may no longer hold.
    return row(indexPath).height(tableView.width());
}

void DefaultConfiguratorDelegate::didSelectRow(ITableView& tableView, IndexPath indexPath) {
    // This and the other event handlers do nothing while their callback is unset, so a screen sets
    // only those it needs.
    if (onDidSelectRow) {
        onDidSelectRow(tableView, indexPath);
    }
}

void DefaultConfiguratorDelegate::didDeselectRow(ITableView& tableView, IndexPath indexPath) {
    if (onDidDeselectRow) {
        onDidDeselectRow(tableView, indexPath);
    }
}

std::optional<std::vector<ContextualAction>> DefaultConfiguratorDelegate::trailingSwipeActions(
    ITableView&, IndexPath indexPath) {
    // The row's configurator alone supplies the actions; the chosen one comes back through
    // performSwipeAction with its index path.
    return row(indexPath).actions();
}

void DefaultConfiguratorDelegate::performSwipeAction(ITableView& tableView,
                                                     const ContextualAction& action,
                                                     IndexPath indexPath) {
    if (onSwipeAction) {
        onSwipeAction(tableView, action, indexPath);
    }
}

void DefaultConfiguratorDelegate::didScroll(ITableView& tableView) {
    if (onScroll) {
        onScroll(tableView);
    }
}

void DefaultConfiguratorDelegate::willBeginDragging(ITableView& tableView) {
    if (onWillBeginDragging) {
        onWillBeginDragging(tableView);
    }
}

void DefaultConfiguratorDelegate::willEndDragging(ITableView& tableView, double velocity,
                                                  double& targetOffset) {
    // The target offset is passed on by reference, so the callback can change it for the caller.
    // With no callback it stays as it was.
    if (onWillEndDragging) {
        onWillEndDragging(tableView, velocity, targetOffset);
    }
}

void DefaultConfiguratorDelegate::didEndDragging(ITableView& tableView, bool willDecelerate) {
    if (onDidEndDragging) {
        onDidEndDragging(tableView, willDecelerate);
    }
}

void DefaultConfiguratorDelegate::willBeginDecelerating(ITableView& tableView) {
    if (onWillBeginDecelerating) {
        onWillBeginDecelerating(tableView);
    }
}

}  // namespace trovix
