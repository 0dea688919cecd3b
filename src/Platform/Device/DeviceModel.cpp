/*
 * Looks for the model name in two files below root and returns the first text left after trimming;
 * a missing or blank file just passes the turn to the next.
 */
#include "Platform/Device/DeviceModel.h"

#include <fstream>
#include <iterator>

namespace trovix {
namespace {

std::string readTrimmed(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return {};
    }
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Device-tree strings end with NUL; sysfs values with a line feed.
    while (!text.empty() && (text.back() == '\0' || text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

}  // namespace

std::string readDeviceModel(const std::filesystem::path& root) {
    // No leading slash: joining an absolute path to root would discard root.
    for (const char* relative :
         {"sys/firmware/devicetree/base/model", "sys/class/dmi/id/product_name"}) {
        if (auto model = readTrimmed(root / relative); !model.empty()) {
            return model;
        }
    }
    return {};
}

}  // namespace trovix
