#include "Engine/RecordingStatusText.h"

namespace trovix {

const char* statusKey(RecordingProblem problem) {
    switch (problem) {
        case RecordingProblem::cameraLost:
            return "Recorder__Status_CameraLost";
        case RecordingProblem::noCamera:
            return "Recorder__Status_NoCamera";
        case RecordingProblem::cannotWrite:
            return "Recorder__Status_CannotWrite";
        case RecordingProblem::storageFull:
            return "Recorder__Status_WaitingForRoom";
        case RecordingProblem::storageMissing:
            return "Recorder__Status_StorageMissing";
        case RecordingProblem::writerFailed:
            return "Recorder__Status_WriterFailed";
        case RecordingProblem::storageNotWritable:
            return "Recorder__Status_StorageNotWritable";
        case RecordingProblem::storageRemoved:
            return "Recorder__Status_StorageRemoved";
        case RecordingProblem::storageFailed:
            return "Recorder__Status_StorageFailed";
        case RecordingProblem::microphoneSilent:
            return "Recorder__Status_MicrophoneSilent";
    }
    return "Recorder__Status_CameraLost";
}

}  // namespace trovix
