#include "Utils/SettingsMigration/PelluxSettings.h"

#include <algorithm>
#include <array>

#include "Platform/Fatal/Fatal.h"

namespace trovix {
namespace {

template <typename T, std::size_t N>
std::optional<T> oneOf(std::int64_t value, const std::array<std::int64_t, N>& choices) {
    if (std::find(choices.begin(), choices.end(), value) == choices.end()) {
        return std::nullopt;
    }
    return static_cast<T>(value);
}

}  // namespace

std::optional<PelluxSettings> PelluxSettings::decode(const KeyedValue& value) {
    const KeyedObject* archived = value.object(kClassName);
    if (archived == nullptr) {
        return std::nullopt;
    }
    PelluxSettings settings;
    settings.recordAudio = archived->decodeBool("RecordAudio");
    settings.shouldDisplayTime = archived->decodeBool("DisplayTime");
    settings.shouldDisplaySpeed = archived->decodeBool("DisplaySpeed");
    settings.shouldDisplayHeading = archived->decodeBool("DisplayHeading");
    settings.shouldDisplayCoordinates = archived->decodeBool("DisplayCoordinates");

    // A missing integer decodes as 0, and the rules below then apply to that 0.
    settings.compression = videoCompressionFromRaw(archived->decodeInteger("Quality"));
    const auto resolution = archived->decodeInteger("Resolution");
    if (resolution >= 0 && resolution <= 2) {  // the earlier release had no 4K
        settings.resolution = static_cast<VideoResolution>(resolution);
    }
    switch (archived->decodeInteger("Units")) {
        case 0:
            settings.units = MeasureSystem::metric;
            break;
        case 1:
            settings.units = MeasureSystem::US;
            break;
        default:
            break;
    }
    switch (archived->decodeInteger("FPS")) {
        case 0:
            settings.frameRate = 7;
            break;
        case 1:
            settings.frameRate = 15;
            break;
        case 2:
            settings.frameRate = 30;
            break;
        default:
            break;
    }
    settings.segmentLength = oneOf<double>(archived->decodeInteger("MaxSaveTime"),
                                           std::array<std::int64_t, 5>{120, 300, 600, 1200, 1800});
    settings.segmentsLoop = oneOf<std::int64_t>(archived->decodeInteger("MaxTempVideos"),
                                                std::array<std::int64_t, 5>{2, 5, 10, 15, 20});
    return settings;
}

void PelluxSettings::encode() const {
    fatal("Class is used only for reading");
}

}  // namespace trovix
