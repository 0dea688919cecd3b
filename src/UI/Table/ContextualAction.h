#pragma once

#include <string>

namespace trovix {

// One of a row's swipe actions; the screens recognise it by its title.
struct ContextualAction {
    enum class Style { normal, destructive };

    std::string title;
    Style style = Style::normal;

    bool operator==(const ContextualAction&) const = default;
};

}  // namespace trovix
