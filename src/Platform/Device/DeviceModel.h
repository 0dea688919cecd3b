#pragma once

#include <filesystem>
#include <string>

namespace trovix {

// The machine's model name: the device tree's model on boards ("Raspberry Pi 4 Model B Rev
// 1.4"), else the firmware's product name on PCs, else empty. `root` lets tests supply a
// fake /sys.
std::string readDeviceModel(const std::filesystem::path& root = "/");

}  // namespace trovix
