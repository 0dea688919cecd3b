/*
 * Runs the records browser inside one navigation controller: the list at the bottom, a record's or
 * an incident's details pushed over it, and the export sheet presented on top. Showing an incident
 * means showing the details of its kept segments and then attaching a panel for changing and
 * exporting its clip. Sharing a record and exporting a clip both gather files into an export model
 * and meet in present(), whose result comes back to exportFinished(). Incidents are looked up
 * again by id at each step, so what is shown follows the manager's current list.
 */
#include "Flow/Records/RecordsCoordinator.h"

#include "Modules/Records/Details/View/ClipSpanPanel.h"
#include "Modules/Records/Details/View/RecordDetailsAssembler.h"
#include "Modules/Records/Details/View/RecordDetailsViewController.h"
#include "Modules/Records/Export/View/ExportSheetController.h"
#include "Modules/Records/List/View/RecordsListAssembler.h"
#include "Modules/Records/List/View/RecordsListViewController.h"
#include "Services/Evidence/EvidenceManifest.h"
#include "Services/IncidentClip/ClipSpan.h"
#include "Services/Location/GpxTrack.h"
#include "Services/RecordsExport/PeopleNames.h"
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
            // Nothing opens when the position is outside the list, which also covers an empty one.
            // Otherwise the oldest segment's file name decides which incident this is.
            auto self = weak.lock();
            if (!self || oldest >= segments.size()) {
                return;
            }
            const std::string first = segments[oldest].file.filename().string();
            for (const Incident& incident :
                 self->container_.resolve<IRecordsManager>()->incidents()) {
                for (const IncidentSegment& segment : incident.segments) {
                    // Only kept segments count as a match, and the first incident that has one
                    // wins.
                    if (segment.state == IncidentSegment::State::kept &&
                        sameSegment(segment.file, first)) {
                        self->showIncident(incident.id, segments, oldest);
                        return;
                    }
                }
            }
            // No incident claims the file: the same segments open as plain details, without the
            // clip panel.
            self->showDetails(segments, oldest);
        });
    navigation->push(list, false);
}

void RecordsCoordinator::showDetails(const Record& record) {
    // The details take a list and a position in it, so the manager supplies both for this record's
    // file.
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

// An unknown id, or an incident with no kept segment among the records, opens nothing and leaves
// the list in view.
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
            // The records come newest first and the filter keeps that order, so the last one is
            // the oldest: with three kept segments playback starts at index 2.
            const std::size_t oldest = kept.size() - 1;
            showIncident(id, std::move(kept), oldest);
        }
        return;
    }
}

void RecordsCoordinator::showIncident(const std::string& id, std::vector<Record> segments,
                                      std::size_t index) {
    // The details must be pushed first, because the panel is attached to whatever controller is
    // then on top. If that is not a details screen, or there is no incidents folder, the segments
    // still play, only without the panel.
    showDetails(std::move(segments), index);
    auto* details = navigation
                        ? dynamic_cast<RecordDetailsViewController*>(navigation->topController())
                        : nullptr;
    const auto records = container_.resolve<IRecordsManager>();
    const auto folder = records->incidentsFolder();
    if (!details || folder.empty()) {
        return;
    }
    for (const Incident& incident : records->incidents()) {
        if (incident.id != id) {
            continue;
        }
        ClipSpanPanel::Actions actions;
        // The panel's action holds the manager and the clip service itself, so it does not depend
        // on this coordinator being alive. Without a clip service it returns a default
        // ClipSpanChange.
        actions.remake = [records, clips = container_.resolveOptional<IIncidentClips>(), id](
                             int before, int after) {
            return clips ? changeClipSpan(*records, *clips, id, before, after) : ClipSpanChange{};
        };
        // Only the id is captured; the incident and its files are looked up when the export is
        // asked for.
        actions.exportClip = [weak = weakSelf(this), id] {
            if (auto self = weak.lock()) {
                self->exportClip(id);
            }
        };
        details->setClipSpanPanel(new ClipSpanPanel(incident.secondsBefore, incident.secondsAfter,
                                                    IIncidentClips::clipFileOf(folder, id),
                                                    std::move(actions)));
        return;
    }
}

void RecordsCoordinator::exportClip(const std::string& id) {
    const auto records = container_.resolve<IRecordsManager>();
    const auto folder = records->incidentsFolder();
    for (const Incident& incident : records->incidents()) {
        if (incident.id != id || folder.empty()) {
            continue;
        }
        const auto clip = IIncidentClips::clipFileOf(folder, id);
        std::error_code error;
        // A clip that is not on disk ends the export quietly. The error code overload makes a file
        // system failure count as a missing file instead of throwing.
        if (!std::filesystem::is_regular_file(clip, error)) {
            return;
        }
        // "Trovix 2027-01-02 18-00-12 impact 4.1 g.mp4", its route as ".gpx", its manifest as
        // the phone saves it (the clip's name and ".json").
        const std::string name = PeopleNames::forClipOf(incident);
        std::vector<ExportModel::Content> contents{{clip, name}};
        if (const auto track = GpxTrack::fileFor(clip);
            std::filesystem::is_regular_file(track, error)) {
            // Only the part after the last dot is replaced, so "impact 4.1 g.mp4" becomes "impact
            // 4.1 g.gpx" and the dot in 4.1 stays.
            contents.push_back(
                {track, std::filesystem::path(name).replace_extension(".gpx").string()});
        }
        if (const auto manifest = EvidenceManifest::fileFor(clip);
            std::filesystem::is_regular_file(manifest, error)) {
            // Here the ending is added rather than replaced, giving "impact 4.1 g.mp4.json". Route
            // and manifest are both optional; the clip is exported without them.
            contents.push_back({manifest, name + ".json"});
        }
        present(ExportModel::make(std::move(contents)));
        return;
    }
}

void RecordsCoordinator::share(const Record& record) {
    if (!navigation) {
        return;
    }
    // The segment, and its route when it has one.
    std::vector<ExportModel::Content> contents{{record.file}};
    // Unlike an exported clip, the segment and its route are given no display names here.
    if (const auto track = GpxTrack::fileFor(record.file); std::filesystem::exists(track)) {
        contents.push_back({track});
    }
    present(ExportModel::make(std::move(contents)));
}

void RecordsCoordinator::present(ExportModel model) {
    if (!navigation) {
        return;
    }
    // The sheet may report after this flow has closed, so the result is dropped when the
    // coordinator is gone.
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
    // Any result other than a completed copy ends without an alert.
    if (!navigation || result.kind != SharingActivityResult::Kind::completed) {
        return;
    }
    if (BaseController* top = navigation->topController()) {
        // The text depends on whether the target was a removable drive, and activityType fills its
        // placeholder, as an empty string when there is none.
        top->showAlert(
            std::nullopt,
            localized(result.onRemovableDrive ? "Export__Copied" : "Export__CopiedToFolder")
                .arg(QString::fromStdString(result.activityType.value_or(""))),
            AlertStyle::alert,
            {{localized("Action__OK"), AlertActionStyle::defaultStyle, nullptr}});
    }
}

}  // namespace trovix
