#pragma once

#include <functional>
#include <memory>
#include <string>

#include "Core/Logging/ILogWriter.h"
#include "Platform/Dispatch/IMainQueue.h"
#include "Platform/Location/ILocationManager.h"

namespace trovix {

// The location source the --gps option names: "gpsd", "replay:PATH" or "none" (a source that
// never answers). A replay file that cannot be read is logged and gives no location.
std::shared_ptr<ILocationManager> makeLocationManager(const std::string& choice,
                                                      std::shared_ptr<IMainQueue> mainQueue,
                                                      const std::shared_ptr<ILogWriter>& logger);
// Whether that source can answer, asked before location is switched on.
std::function<bool()> locationReachability(const std::string& choice);

}  // namespace trovix
