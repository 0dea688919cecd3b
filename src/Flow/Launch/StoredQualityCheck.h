#pragma once

#include <memory>

#include "Core/DIContainer/ILaunchConfigurable.h"
#include "Core/DIContainer/IObjectsContainer.h"
#include "Core/Logging/ILogWriter.h"

namespace trovix {

// A stored resolution or frame rate this camera cannot give (the settings came from another
// camera, or the camera changed) is replaced at launch, with one warning each: the resolution
// by the largest offered below it (else the smallest offered), the frame rate by the one the
// quality screen would keep. The quality screen then ticks what is recorded.
class StoredQualityCheck final : public ILaunchConfigurable {
public:
    StoredQualityCheck(IObjectsContainer& container, std::shared_ptr<ILogWriter> logger)
        : container_(container), logger_(std::move(logger)) {}
    void configure(const LaunchOptions* options) override;

private:
    IObjectsContainer& container_;
    std::shared_ptr<ILogWriter> logger_;
};

}  // namespace trovix
