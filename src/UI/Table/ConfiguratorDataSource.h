#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "UI/Table/TableInterfaces.h"

namespace trovix {

// Serves any table from its sections' configurators. An index path outside them is a
// programming fault.
class DefaultConfiguratorDataSource : public ITableDataSource {
public:
    const std::vector<CollectionSectionModel>& sectionConfigurators() const { return sections_; }
    virtual void setSectionConfigurators(std::vector<CollectionSectionModel> sections) {
        sections_ = std::move(sections);
    }

    int numberOfSections() const override { return static_cast<int>(sections_.size()); }
    int numberOfRows(int section) const override;
    IConfigurableView* cellForRow(ITableView& tableView, IndexPath indexPath) override;
    bool canEditRow(IndexPath indexPath) const override;

    const IViewConfigurator& row(IndexPath indexPath) const;

private:
    std::vector<CollectionSectionModel> sections_;
};

// Reloads its view whenever it is given new sections (while `shouldUpdateView` is set).
class DiffableConfiguratorDataSource final : public DefaultConfiguratorDataSource {
public:
    void setSectionConfigurators(std::vector<CollectionSectionModel> sections) override;

    bool shouldUpdateView = true;
    std::weak_ptr<ITableViewOperationsSupportable> operationView;
};

// Dequeues a view for a configurator, registering its type on first use, and fills it.
IConfigurableView* dequeueConfigured(ITableView& tableView, const IViewConfigurator& configurator);

// Answers the table's layout and swipe questions from the sections' configurators and forwards
// the user's events to the callbacks that are set.
class DefaultConfiguratorDelegate final : public ITableDelegate {
public:
    std::vector<CollectionSectionModel> sectionConfigurators;

    std::function<void(ITableView&)> onScroll;
    std::function<void(ITableView&, IndexPath)> onDidSelectRow;
    std::function<void(ITableView&, IndexPath)> onDidDeselectRow;
    std::function<void(ITableView&)> onWillBeginDragging;
    std::function<void(ITableView&, double velocity, double& targetOffset)> onWillEndDragging;
    std::function<void(ITableView&, bool willDecelerate)> onDidEndDragging;
    std::function<void(ITableView&)> onWillBeginDecelerating;
    std::function<void(ITableView&, const ContextualAction&, IndexPath)> onSwipeAction;

    IConfigurableView* headerView(ITableView& tableView, int section) override;
    int headerHeight(ITableView& tableView, int section) override;
    int rowHeight(ITableView& tableView, IndexPath indexPath) override;
    void didSelectRow(ITableView& tableView, IndexPath indexPath) override;
    void didDeselectRow(ITableView& tableView, IndexPath indexPath) override;
    std::optional<std::vector<ContextualAction>> trailingSwipeActions(ITableView& tableView,
                                                                      IndexPath indexPath) override;
    void performSwipeAction(ITableView& tableView, const ContextualAction& action,
                            IndexPath indexPath) override;
    void didScroll(ITableView& tableView) override;
    void willBeginDragging(ITableView& tableView) override;
    void willEndDragging(ITableView& tableView, double velocity, double& targetOffset) override;
    void didEndDragging(ITableView& tableView, bool willDecelerate) override;
    void willBeginDecelerating(ITableView& tableView) override;

private:
    const IViewConfigurator& row(IndexPath indexPath) const;
};

}  // namespace trovix
