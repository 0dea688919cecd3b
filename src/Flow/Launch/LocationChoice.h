#pragma once

#include <functional>
#include <memory>
#include <string>

#include "Platform/Dispatch/IMainQueue.h"
#include "Platform/Location/ILocationManager.h"

namespace trovix {

// The location source the --gps option names: "gpsd", "replay:PATH" or "none" (a source that
// never answers).
std::shared_ptr<ILocationManager> makeLocationManager(const std::string& choice,
                                                      std::shared_ptr<IMainQueue> mainQueue);
// Whether that source can answer, asked before location is switched on.
std::function<bool()> locationReachability(const std::string& choice);

}  // namespace trovix
