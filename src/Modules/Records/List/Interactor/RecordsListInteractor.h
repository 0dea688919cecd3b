#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "Modules/Records/List/Interactor/RecordsListInteractorIO.h"
#include "Platform/Locale/LocaleFormatters.h"
#include "Services/Analytics/IAnalyticsService.h"
#include "Services/RecordsManager/IRecordsManager.h"
#include "Services/Timeline/Timeline.h"

namespace trovix {

// Builds the list's sections from the records manager and carries out selection and deletion.
// `showedRecords[s]` are the records shown in section s, in order; between them, rows of the
// gaps in the timeline, which open nothing.
class RecordsListInteractor final : public RecordsListInteractorInput {
public:
    RecordsListInteractor(std::shared_ptr<IRecordsManager> recordsManager,
                          std::shared_ptr<IAnalyticsService> analytics,
                          std::shared_ptr<const IDateFormatter> dateFormatter,
                          std::shared_ptr<const IDateFormatter> timeFormatter = nullptr)
        : recordsManager_(std::move(recordsManager)),
          analytics_(std::move(analytics)),
          dateFormatter_(std::move(dateFormatter)),
          timeFormatter_(std::move(timeFormatter)) {}

    void loadRecords() override;
    void selectRecord(IndexPath indexPath) override;
    void deleteRecord(IndexPath indexPath) override;
    bool isSavedRecord(IndexPath indexPath) const override;
    std::string recordTitle(IndexPath indexPath) const override;
    std::filesystem::path recordFile(IndexPath indexPath) const override;

    std::weak_ptr<RecordsListInteractorOutput> output;
    const std::vector<std::vector<Record>>& showedRecords() const { return showedRecords_; }

private:
    const Record* recordAt(IndexPath indexPath) const;
    std::vector<Gap> timelineGaps(const std::vector<TimelineEvent>& events) const;
    RecordsListData::RowItem gapRow(const Gap& gap) const;

    std::shared_ptr<IRecordsManager> recordsManager_;
    std::shared_ptr<IAnalyticsService> analytics_;
    std::shared_ptr<const IDateFormatter> dateFormatter_;
    std::shared_ptr<const IDateFormatter> timeFormatter_;  // none: the machine's 24-hour time
    std::vector<std::vector<Record>> showedRecords_;
    // Per section and row: the index of its record in `showedRecords_`, none for a gap.
    std::vector<std::vector<std::optional<std::size_t>>> rowRecords_;
    // The kept segments of each incident row (newest first), when the list shows incidents.
    std::vector<std::vector<Record>> incidentSegments_;
};

}  // namespace trovix
