#pragma once

#include <memory>
#include <vector>

#include "Modules/Records/List/Interactor/RecordsListInteractorIO.h"
#include "Platform/Locale/LocaleFormatters.h"
#include "Services/Analytics/IAnalyticsService.h"
#include "Services/RecordsManager/IRecordsManager.h"

namespace trovix {

// Builds the list's sections from the records manager and carries out selection and deletion.
// `showedRecords[s][r]` is always the record shown in section s, row r.
class RecordsListInteractor final : public RecordsListInteractorInput {
public:
    RecordsListInteractor(std::shared_ptr<IRecordsManager> recordsManager,
                          std::shared_ptr<IAnalyticsService> analytics,
                          std::shared_ptr<const IDateFormatter> dateFormatter)
        : recordsManager_(std::move(recordsManager)),
          analytics_(std::move(analytics)),
          dateFormatter_(std::move(dateFormatter)) {}

    void loadRecords() override;
    void selectRecord(IndexPath indexPath) override;
    void deleteRecord(IndexPath indexPath) override;

    std::weak_ptr<RecordsListInteractorOutput> output;
    const std::vector<std::vector<Record>>& showedRecords() const { return showedRecords_; }

private:
    const Record* recordAt(IndexPath indexPath) const;

    std::shared_ptr<IRecordsManager> recordsManager_;
    std::shared_ptr<IAnalyticsService> analytics_;
    std::shared_ptr<const IDateFormatter> dateFormatter_;
    std::vector<std::vector<Record>> showedRecords_;
};

}  // namespace trovix
