#pragma once

#include <functional>
#include <memory>

#include "Core/DIContainer/IObjectsContainer.h"
#include "Modules/Records/Export/ExportModel.h"
#include "Services/RecordsManager/Record.h"
#include "UI/BaseNavigationCoordinator.h"

namespace trovix {

class IRecordsCoordinatorFactory {
public:
    virtual ~IRecordsCoordinatorFactory() = default;
    // A screen to present: the export sheet for the model's files.
    virtual BaseController* makeExport(const ExportModel& model,
                                       std::function<void(SharingActivityResult)> completion) = 0;
};

class RecordsCoordinatorFactory final : public IRecordsCoordinatorFactory {
public:
    BaseController* makeExport(const ExportModel& model,
                               std::function<void(SharingActivityResult)> completion) override;
};

// The records browser inside its navigation controller: the list at the root, playback pushed
// for a chosen record, the export sheet presented over playback.
class RecordsCoordinator final : public BaseNavigationCoordinator {
public:
    RecordsCoordinator(BaseNavigationController* navigation,
                       std::shared_ptr<IRecordsCoordinatorFactory> factory,
                       IObjectsContainer& container)
        : BaseNavigationCoordinator(navigation),
          factory_(std::move(factory)),
          container_(container) {}

    void start() override;
    void showDetails(const Record& record);
    // The player over `records` (newest first), from `index`.
    void showDetails(std::vector<Record> records, std::size_t index);
    // Plays an incident's kept segments as one, from its oldest, as its row in the list does;
    // nothing when none is left.
    void playIncident(const std::string& id);
    void share(const Record& record);
    // The incident's clip to a drive (with its route and manifest), under its people's name.
    void exportClip(const std::string& id);

private:
    void exportFinished(const SharingActivityResult& result);
    void present(ExportModel model);
    // The player over an incident's kept segments, with its clip's span and export over it.
    void showIncident(const std::string& id, std::vector<Record> segments, std::size_t index);

    std::shared_ptr<IRecordsCoordinatorFactory> factory_;
    IObjectsContainer& container_;
};

}  // namespace trovix
