#include "Flow/Records/RecordsCoordinator.h"

#include "Modules/Records/Details/View/RecordDetailsAssembler.h"
#include "Modules/Records/Details/View/RecordDetailsViewController.h"
#include "Modules/Records/Export/View/ExportSheetController.h"
#include "Modules/Records/List/View/RecordsListAssembler.h"
#include "Modules/Records/List/View/RecordsListViewController.h"
#include "Services/Location/GpxTrack.h"
#include "Services/RecordsManager/IRecordsManager.h"
#include "UI/Localized.h"

namespace trovix {

BaseController* RecordsCoordinatorFactory::makeExport(
    const ExportModel& model, std::function<void(SharingActivityResult)> completion) {
    return new ExportSheetController(model, std::move(completion), {});
}

void RecordsCoordinator::start() {
    if (!navigation) {
        return;
    }
    const auto weak = weakSelf(this);
    auto* list = RecordsListAssembler::assemble(
        container_,
        [weak] {
            if (auto self = weak.lock()) {
                self->finish();
            }
        },
        [weak](const Record& record) {
            if (auto self = weak.lock()) {
                self->showDetails(record);
            }
        },
        // An incident is watched as one: its segments only, from its oldest.
        [weak](const std::vector<Record>& segments, std::size_t oldest) {
            if (auto self = weak.lock()) {
                self->showDetails(segments, oldest);
            }
        });
    navigation->push(list, false);
}

void RecordsCoordinator::showDetails(const Record& record) {
    auto [records, index] = container_.resolve<IRecordsManager>()->index(record.file);
    showDetails(std::move(records), index);
}

void RecordsCoordinator::showDetails(std::vector<Record> records, std::size_t index) {
    if (!navigation) {
        return;
    }
    auto* details = RecordDetailsAssembler::assemble(container_, std::move(records), index,
                                                     [weak = weakSelf(this)](const Record& shared) {
                                                         if (auto self = weak.lock()) {
                                                             self->share(shared);
                                                         }
                                                     });
    navigation->push(details, true);
}

void RecordsCoordinator::playIncident(const std::string& id) {
    const auto records = container_.resolve<IRecordsManager>();
    for (const Incident& incident : records->incidents()) {
        if (incident.id != id) {
            continue;
        }
        std::vector<Record> kept;
        for (const Record& record : records->records()) {  // newest first
            for (const IncidentSegment& segment : incident.segments) {
                if (segment.state == IncidentSegment::State::kept &&
                    sameSegment(record.file.filename().string(), segment.file)) {
                    kept.push_back(record);
                }
            }
        }
        if (!kept.empty()) {
            showDetails(std::move(kept), kept.size() - 1);
        }
        return;
    }
}

void RecordsCoordinator::share(const Record& record) {
    if (!navigation) {
        return;
    }
    // The segment, and its route when it has one.
    std::vector<ExportModel::Content> contents{{record.file}};
    if (const auto track = GpxTrack::fileFor(record.file); std::filesystem::exists(track)) {
        contents.push_back({track});
    }
    const ExportModel model = ExportModel::make(std::move(contents));
    BaseController* sheet =
        factory_->makeExport(model, [weak = weakSelf(this)](SharingActivityResult result) {
            if (auto self = weak.lock()) {
                self->exportFinished(result);
            }
        });
    navigation->present(sheet, true);
}

// The driver is told when the copy is whole, and that a stick or card can now be pulled.
void RecordsCoordinator::exportFinished(const SharingActivityResult& result) {
    if (!navigation || result.kind != SharingActivityResult::Kind::completed) {
        return;
    }
    if (BaseController* top = navigation->topController()) {
        top->showAlert(
            std::nullopt,
            localized(result.onRemovableDrive ? "Export__Copied" : "Export__CopiedToFolder")
                .arg(QString::fromStdString(result.activityType.value_or(""))),
            AlertStyle::alert,
            {{localized("Action__OK"), AlertActionStyle::defaultStyle, nullptr}});
    }
}

}  // namespace trovix
