/*
 * Checks how section models drive a table through its data source and its delegate, with a fake
 * table in place of a screen. The data source asks the table for a view by identifier, and the
 * row's configurator passes its model to that view, where the test reads it back. The delegate is
 * given its own copy of the sections and answers for heights, headers, swipe actions and
 * selection. The diffable data source also reloads its table when new sections are set, provided a
 * view is attached and updates are allowed.
 */
#include <gtest/gtest.h>

#include <deque>
#include <map>

#include "UI/Table/ConfiguratorDataSource.h"
#include "UI/Table/TableCellModels.h"

namespace trovix {
namespace {

// A table without a screen: views are plain objects, registered views are made on demand.
class FakeTable final : public ITableView, public ITableViewOperationsSupportable {
public:
    // Keeps the last model it was given, so a test can compare what reached the view with what the
    // section held.
    class Cell final : public ConfigurableView<SingleLineModel> {
    public:
        void configure(const SingleLineModel& model) override { shown = model; }
        SingleLineModel shown;
    };
    class Header final : public ConfigurableView<TitleHeaderModel> {
    public:
        void configure(const TitleHeaderModel& model) override { shown = model; }
        TitleHeaderModel shown;
    };

    void setDataSource(std::weak_ptr<ITableDataSource>) override {}
    void setDelegate(std::weak_ptr<ITableDelegate>) override {}
    void applyStandardStyle() override {}
    // Each successful call makes a new view and none is ever reused. An identifier that was not
    // registered gets null, so a caller must register it before it can obtain a view.
    IConfigurableView* dequeueReusableView(const std::string& identifier) override {
        if (!registered.count(identifier)) {
            return nullptr;
        }
        // Any other registered identifier yields a Cell, so a test that brings in a further kind
        // of view needs its own branch here.
        if (identifier == "TitleHeaderView") {
            return &headers.emplace_back();
        }
        return &cells.emplace_back();
    }
    // Counts instead of setting a flag, so that a needless second registration shows up as 2.
    void registerView(const std::string& identifier) override { ++registered[identifier]; }
    int width() const override { return 800; }
    int sectionHeaderHeight() const override { return kTableSectionHeaderHeight; }
    double contentOffset() const override { return 0; }
    void setRowSelected(IndexPath, bool, bool) override {}
    void reloadData() override { ++reloads; }

    std::map<std::string, int> registered;
    // A deque leaves its elements in place when one is added at the end. With a vector, growth
    // could leave the pointers given out by dequeueReusableView dangling.
    std::deque<Cell> cells;
    std::deque<Header> headers;
    int reloads = 0;
};

// Section 0 has one row and no header. Section 1 has a header and two rows, of which only the
// first can be edited and carries the Delete action. The index paths in the tests below depend on
// this layout.
std::vector<CollectionSectionModel> twoSections() {
    const std::vector<ContextualAction> remove{{"Delete", ContextualAction::Style::destructive}};
    std::vector<CollectionSectionModel> sections;
    sections.emplace_back(
        nullptr, std::vector<std::shared_ptr<IViewConfigurator>>{makeConfigurator<SingleLineCell>(
                     SingleLineModel{"plain", std::nullopt, std::nullopt, false})});
    sections.emplace_back(
        makeConfigurator<TitleHeaderView>(
            TitleHeaderModel{"Saved", {"SFProText-Regular", 13}, "ccGray3"}),
        std::vector<std::shared_ptr<IViewConfigurator>>{
            makeConfigurator<SingleLineCell>(SingleLineModel{"one", "00:10", std::nullopt, true},
                                             true, remove),
            makeConfigurator<SingleLineCell>(
                SingleLineModel{"two", std::nullopt, std::nullopt, false})});
    return sections;
}

TEST(TableConfiguratorTest, DataSourceServesCountsCellsAndEditingFromTheSections) {
    FakeTable table;
    DefaultConfiguratorDataSource dataSource;
    dataSource.setSectionConfigurators(twoSections());
    EXPECT_EQ(dataSource.numberOfSections(), 2);
    EXPECT_EQ(dataSource.numberOfRows(1), 2);
    auto* cell = dynamic_cast<FakeTable::Cell*>(dataSource.cellForRow(table, {1, 0}));
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->shown.title, "one");
    EXPECT_EQ(cell->shown.subtitle, "00:10");
    EXPECT_EQ(table.registered["SingleLineCell"], 1) << "registered on first use only";
    // This row is in another section but has the same identifier, so it must find the view
    // registered already and leave the count at 1.
    dataSource.cellForRow(table, {0, 0});
    EXPECT_EQ(table.registered["SingleLineCell"], 1);
    EXPECT_TRUE(dataSource.canEditRow({1, 0}));
    EXPECT_FALSE(dataSource.canEditRow({1, 1}));
}

TEST(TableConfiguratorTest, DiffableDataSourceReloadsOnlyWithAViewAndWhenAllowed) {
    // Held by a shared pointer, unlike the tables on the stack in the other tests, because
    // operationView is assigned from it.
    auto table = std::make_shared<FakeTable>();
    DiffableConfiguratorDataSource dataSource;
    dataSource.setSectionConfigurators(twoSections());
    EXPECT_EQ(table->reloads, 0) << "no operation view yet";
    dataSource.operationView = table;
    dataSource.setSectionConfigurators(twoSections());
    EXPECT_EQ(table->reloads, 1);
    dataSource.shouldUpdateView = false;
    // Turning updates off holds back the reload only: the count stays at 1 while the new, empty
    // list of sections replaces the two stored before.
    dataSource.setSectionConfigurators({});
    EXPECT_EQ(table->reloads, 1);
    EXPECT_EQ(dataSource.numberOfSections(), 0) << "stored all the same";
}

TEST(TableConfiguratorTest, DelegateHeightsHeadersAndSwipeActions) {
    FakeTable table;
    DefaultConfiguratorDelegate delegate;
    delegate.sectionConfigurators = twoSections();
    // A section without a header still gets the standard height, although headerView answers null
    // for it.
    EXPECT_EQ(delegate.headerHeight(table, 0), kTableSectionHeaderHeight) << "no header";
    EXPECT_EQ(delegate.headerHeight(table, 1), kTitleHeaderHeight);
    EXPECT_EQ(delegate.headerView(table, 0), nullptr);
    auto* header = dynamic_cast<FakeTable::Header*>(delegate.headerView(table, 1));
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->shown.text, "Saved");
    EXPECT_EQ(delegate.rowHeight(table, {1, 1}), kTableRowHeight);

    EXPECT_FALSE(delegate.trailingSwipeActions(table, {1, 1})) << "a row without actions";
    const auto actions = delegate.trailingSwipeActions(table, {1, 0});
    ASSERT_TRUE(actions);
    ASSERT_EQ(actions->size(), 1u);
    EXPECT_EQ(actions->front().style, ContextualAction::Style::destructive);

    std::vector<std::pair<std::string, IndexPath>> performed;
    std::vector<IndexPath> selected;
    delegate.performSwipeAction(table, actions->front(), {1, 0});  // no callback: nothing
    delegate.onSwipeAction = [&](ITableView&, const ContextualAction& action, IndexPath path) {
        performed.emplace_back(action.title, path);
    };
    delegate.onDidSelectRow = [&](ITableView&, IndexPath path) { selected.push_back(path); };
    // The earlier call came before onSwipeAction was set, so this is the only one that can add an
    // entry, hence exactly one below.
    delegate.performSwipeAction(table, actions->front(), {1, 0});
    delegate.didSelectRow(table, {0, 0});
    ASSERT_EQ(performed.size(), 1u);
    EXPECT_EQ(performed.front().first, "Delete");
    EXPECT_EQ(performed.front().second, (IndexPath{1, 0}));
    EXPECT_EQ(selected, (std::vector<IndexPath>{IndexPath{0, 0}}));
}

}  // namespace
}  // namespace trovix
