#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Core/Logging/ILogWriter.h"

namespace trovix {

// A stretch of one recorded movie (QuickTime, H.264 and AAC) to go into a clip.
struct ClipPiece {
    std::filesystem::path file;
    // Seconds into the movie. The picture can only begin on a key frame: the cut moves back to
    // the key frame at or before `from`.
    double from = 0;
    // Seconds into the movie where the piece ends (the first picture at or after it is left
    // out; pictures are never reordered, so any picture can end a piece); none: to its end.
    std::optional<double> to;
};

// What was taken of a piece, in the movie's own seconds.
struct ClipPieceTaken {
    double from = 0;  // the key frame the piece begins with
    double to = 0;    // where its last picture ends
    std::uint64_t frames = 0;
};

struct ClipJoinResult {
    bool ok = false;
    std::string error;                  // why there is no clip
    std::vector<ClipPieceTaken> taken;  // one a piece joined, in order (none of a piece: 0 frames)
    // Pieces left out at the end because their picture's format differs from the first
    // piece's (a recording made with other settings): the clip ends before them.
    std::size_t leftOut = 0;
    double duration = 0;  // seconds of picture in the clip
    bool withSound = false;
};

// Joins stretches of recorded movies into one MP4 whose index comes first (it plays while it
// downloads), without coding anything again: the coded pictures and sound are copied, their
// times shifted so that each piece follows the one before without a gap or an overlap, the
// sound of each piece keeping its place against its picture.
//
// The clip is written under a hidden name beside `output` and renamed when it is whole: a
// failure, a cancel or a crash never leaves a partial clip under its name. Everything runs on
// the calling thread and on streaming threads of the joiner's own, started at the background
// priority (lowerThisThreadToBackground) and gone when the clip is done.
class GstClipJoiner {
public:
    explicit GstClipJoiner(std::shared_ptr<ILogWriter> logger);

    ClipJoinResult join(const std::vector<ClipPiece>& pieces, const std::filesystem::path& output,
                        const std::atomic<bool>& cancelled) const;

private:
    std::shared_ptr<ILogWriter> logger_;
};

}  // namespace trovix
