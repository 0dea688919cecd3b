#include "Services/IncidentClip/IncidentClips.h"

#include <algorithm>

#include "Core/Logging/LogMacros.h"

namespace trovix {

IncidentClips::IncidentClips(std::filesystem::path folder, std::shared_ptr<ILogWriter> logger,
                             Made made)
    : folder_(std::move(folder)),
      logger_(logger),
      made_(std::move(made)),
      maker_(std::move(logger)) {
    // A clip cut short by a crash or a power cut left its hidden files: ".<id>.mp4.partial"
    // and its spill beside it.
    std::error_code error;
    for (const auto& entry :
         std::filesystem::directory_iterator(folder_ / kClipsFolderName, error)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(".") &&
            (name.ends_with(".mp4.partial") || name.ends_with(".mp4.partial.mdat"))) {
            std::error_code ignored;
            std::filesystem::remove(entry.path(), ignored);
        }
    }
}

void IncidentClips::clipIncident(const Incident& incident, const std::vector<Record>& segments) {
    const double moment = incident.moment.timeIntervalSinceReferenceDate;
    const Date from{moment - incident.secondsBefore};
    const Date to{moment + incident.secondsAfter};
    const auto clip = clipFileOf(folder_, incident.id);
    // Only the clips' own folder is made: where the incidents folder is gone (a card pulled
    // out), the maker fails and says so instead of making the card's folders on the disk below
    // its mount point.
    std::error_code ignored;
    std::filesystem::create_directory(clip.parent_path(), ignored);
    TROVIX_LOG_INFO(logger_, "Making the clip of the incident " + incident.id + " from " +
                                 std::to_string(segments.size()) + " segments");
    // The maker says its outcome in the log itself.
    IncidentClipMaker::Completion completion;
    if (made_) {
        completion = [made = made_, incident, segments](const IncidentClipResult& result) {
            if (!result.ok) {
                return;
            }
            std::vector<Record> sources;
            for (const Record& segment : segments) {
                if (std::find(result.segments.begin(), result.segments.end(), segment.file) !=
                    result.segments.end()) {
                    sources.push_back(segment);
                }
            }
            made(incident, result, sources);
        };
    }
    maker_.makeClip(segments, from, to, clip, std::move(completion));
}

}  // namespace trovix
