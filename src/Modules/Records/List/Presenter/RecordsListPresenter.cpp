/*
 * Turns the interactor's rows into table sections, and the driver's taps and swipes into calls on
 * the interactor or on the callbacks given at construction. When the screen is about to appear it
 * is sent the current mode and the records are asked for; they come back through didLoadRecords,
 * which gives the table's data source and delegate the same sections. Taps and swipes travel the
 * other way as index paths, so the rows built here must keep the interactor's order. The view is
 * held weakly and locked before it is called, so a result that comes after the screen is gone does
 * not touch it.
 */
#include "Modules/Records/List/Presenter/RecordsListPresenter.h"

#include "Core/Localization/StringTable.h"
#include "UI/Table/TableCellModels.h"

namespace trovix {

// The mode is kept here between visits, so a list left in editing comes back in editing.
void RecordsListPresenter::viewWillAppear() {
    if (auto screen = view.lock()) {
        screen->setMode(currentState_);
    }
    interactor->loadRecords();
}

void RecordsListPresenter::configureTable(ITableView& tableView) {
    tableView.applyStandardStyle();
    tableView.setDataSource(tableViewDataSource_);
    // The data source takes the view pointer as it stands now, so `view` must be set before the
    // table is configured.
    tableViewDataSource_->operationView = view;
    tableView.setDelegate(tableViewDelegate_);
    // The handlers live in a delegate this presenter owns; a strong capture would make a cycle and
    // keep both alive for good.
    const std::weak_ptr<RecordsListPresenter> weak = weak_from_this();
    tableViewDelegate_->onDidSelectRow = [weak](ITableView& table, IndexPath indexPath) {
        if (auto self = weak.lock()) {
            self->interactor->selectRecord(indexPath);
        }
        // Outside the check above, so the highlight is cleared even when the presenter is gone or
        // the row, such as a gap, opens nothing.
        table.setRowSelected(indexPath, false, false);
    };
    tableViewDelegate_->onSwipeAction = [weak](ITableView&, const ContextualAction& action,
                                               IndexPath indexPath) {
        // Recognised by its title, as the row's only action is made below.
        if (action.title != StringTable::main()->localized("Action__Delete")) {
            return;
        }
        if (auto self = weak.lock()) {
            self->deleteRecord(indexPath);
        }
    };
}

// A saved segment was kept on purpose: it goes only once the driver says so again. A temporary
// one goes at once, as the loop would take it anyway.
void RecordsListPresenter::deleteRecord(IndexPath indexPath) {
    auto screen = view.lock();
    if (!interactor->isSavedRecord(indexPath) || !screen) {
        interactor->deleteRecord(indexPath);
        return;
    }
    const auto strings = StringTable::main();
    std::string message = strings->localized("RecordsList__DeleteSaved_Message");
    // Only the first "%1" is filled, its two characters giving way to the title: "Delete %1?"
    // becomes "Delete 10:42?". A translation without the mark is shown as it is.
    if (const auto at = message.find("%1"); at != std::string::npos) {
        message.replace(at, 2, interactor->recordTitle(indexPath));
    }
    // The answer is about this file: should the rows have moved meanwhile, it deletes nothing.
    const std::weak_ptr<RecordsListPresenter> weak = weak_from_this();
    screen->confirmDelete(strings->localized("RecordsList__DeleteSaved_Title"), message,
                          [weak, indexPath, file = interactor->recordFile(indexPath)] {
                              auto self = weak.lock();
                              // The row is looked up again at the time of the answer. If a.mp4 was
                              // in row 2 when asked about and a new segment has pushed it to row
                              // 3, row 2 now gives another path and nothing is deleted.
                              if (self && self->interactor->recordFile(indexPath) == file) {
                                  self->interactor->deleteRecord(indexPath);
                              }
                          });
}

void RecordsListPresenter::didTapBack() {
    if (onClose_) {
        onClose_();
    }
}

void RecordsListPresenter::didTapEdit() {
    currentState_ = currentState_ == RecordsListScreenMode::normal ? RecordsListScreenMode::editing
                                                                   : RecordsListScreenMode::normal;
    if (auto screen = view.lock()) {
        screen->setMode(currentState_);
    }
}

void RecordsListPresenter::didLoadRecords(const RecordsListData& data) {
    const auto strings = StringTable::main();
    // The swipe handler compares titles, so this one must come from the same string key as the one
    // it looks up.
    const std::vector<ContextualAction> deleteOnly{
        {strings->localized("Action__Delete"), ContextualAction::Style::destructive}};
    std::vector<CollectionSectionModel> sections;
    sections.reserve(data.items.size());
    for (const auto& [title, rows] : data.items) {
        auto header = makeConfigurator<TitleHeaderView>(
            TitleHeaderModel{title, {"SFProText-Regular", 13}, "ccGray3"});
        std::vector<std::shared_ptr<IViewConfigurator>> rowConfigurators;
        rowConfigurators.reserve(rows.size());
        // One configurator is added per item, gaps included: skipping one would shift the rows
        // below it, and their taps and swipes would reach the wrong record.
        for (const auto& row : rows) {
            if (row.kind == RecordsListData::RowItem::Kind::incident) {
                // Kept on purpose, so marked so; its segments are deleted where they are listed.
                rowConfigurators.push_back(makeConfigurator<ThumbnailCell>(
                    ThumbnailModel{row.title, row.subtitle, row.picture, ImageKeys::icLock,
                                   row.accessibleName, strings->localized("Incident__Kept"),
                                   strings->localized("Incident__Picture"), row.opens}));
                continue;
            }
            if (row.kind != RecordsListData::RowItem::Kind::segment) {
                // Footage lost stands out as a lasting fault does; the driver's own stop is a
                // quiet break. Neither opens, nor can be deleted.
                const bool lost = row.kind == RecordsListData::RowItem::Kind::loss;
                rowConfigurators.push_back(makeConfigurator<TitleHeaderView>(TitleHeaderModel{
                    row.title, {"SFProText-Regular", 15}, lost ? "ccAmber" : "ccGray3"}));
                continue;
            }
            rowConfigurators.push_back(makeConfigurator<SingleLineCell>(
                SingleLineModel{row.title, row.subtitle, std::nullopt, true}, true, deleteOnly));
        }
        sections.emplace_back(std::move(header), std::move(rowConfigurators));
    }
    // The delegate gets a copy first, because the next line moves the list away. Both need the
    // same sections, or headers and actions would not match the rows shown.
    tableViewDelegate_->sectionConfigurators = sections;
    tableViewDataSource_->setSectionConfigurators(std::move(sections));
    // Counts sections, not rows: a single section without rows still enables Edit and hides the
    // empty text.
    const bool hasRecords = !data.items.empty();
    if (auto screen = view.lock()) {
        screen->setEditEnabled(hasRecords);
        screen->setEmptyText(
            hasRecords ? std::nullopt
                       : std::optional<std::string>(strings->localized("RecordsList__EmptyText")));
    }
}

void RecordsListPresenter::didSelectIncident(const std::vector<Record>& segments,
                                             std::size_t oldest) {
    if (onIncident_) {
        onIncident_(segments, oldest);
    } else {
        // `at` throws when the position is out of range, so `segments` must not be empty. With
        // three segments, newest first, the oldest is at 2.
        didSelectRecord(segments.at(oldest));
    }
}

void RecordsListPresenter::didSelectRecord(const Record& record) {
    if (onDetails_) {
        onDetails_(record);
    }
}

}  // namespace trovix
