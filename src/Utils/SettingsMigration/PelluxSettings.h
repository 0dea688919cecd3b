#pragma once

#include <cstdint>
#include <optional>

#include "Utils/KeyedArchive/KeyedValue.h"
#include "Utils/Settings/MeasureSystem.h"
#include "Utils/Settings/VideoCompression.h"
#include "Utils/Settings/VideoResolution.h"

namespace trovix {

// The earlier release's settings object, only ever read from its keyed archive. Values the
// current release does not offer decode as absent and are skipped by the migration.
struct PelluxSettings {
    static constexpr const char* kClassName = "PelluxSettings";

    bool recordAudio = false;
    bool shouldDisplayTime = false;
    bool shouldDisplaySpeed = false;
    bool shouldDisplayHeading = false;
    bool shouldDisplayCoordinates = false;
    std::optional<VideoCompression> compression;
    std::optional<VideoResolution> resolution;
    std::optional<MeasureSystem> units;
    std::optional<std::int64_t> frameRate;
    std::optional<double> segmentLength;
    std::optional<std::int64_t> segmentsLoop;

    // Absent when `value` is not an archived PelluxSettings object.
    static std::optional<PelluxSettings> decode(const KeyedValue& value);
    // The class is for reading only: encoding it is a programming error.
    [[noreturn]] void encode() const;
};

}  // namespace trovix
