#include "Core/DIContainer/DIContainer.h"

#include "Platform/Fatal/Fatal.h"

namespace trovix {

DIContainer& DIContainer::shared() {
    static DIContainer container;
    return container;
}

void DIContainer::store(std::type_index key, std::shared_ptr<void> object) {
    objects_.insert_or_assign(key, std::move(object));
}

std::optional<std::shared_ptr<void>> DIContainer::lookup(std::type_index key) const {
    const auto found = objects_.find(key);
    if (found == objects_.end()) {
        return std::nullopt;
    }
    return found->second;
}

void DIContainer::stopOnUnregistered() const {
    fatal(kUnregisteredMessage);
}

}  // namespace trovix
