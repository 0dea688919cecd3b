#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace trovix {

// One section of choices on the video quality screen: its options, the chosen one, and what
// choosing does.
template <typename Option>
class SettingsSectionModel {
public:
    SettingsSectionModel(std::string title, std::vector<Option> options, Option selected)
        : title(std::move(title)), options(std::move(options)), selected(selected) {}

    std::string title;
    std::vector<Option> options;
    Option selected;
    std::function<void(Option)> onSelection;
};

// The frame rate to keep when the choices change under it (a new resolution): the old one if it
// is still offered, else the highest offered below it, else the highest offered.
inline std::optional<std::int64_t> correctedFrameRate(const std::vector<std::int64_t>& options,
                                                      std::int64_t old) {
    if (options.empty()) {
        return std::nullopt;
    }
    std::optional<std::int64_t> below;
    for (std::int64_t option : options) {
        if (option == old) {
            return old;
        }
        if (option < old) {
            below = option;  // options go up: the last one below is the highest below
        }
    }
    return below ? below : options.back();
}

}  // namespace trovix
