#pragma once

#include <unordered_map>

#include "Core/DIContainer/IObjectsContainer.h"

namespace trovix {

// The process-wide registry of shared services. Filled once at launch by the service assembly
// and read by assemblers and coordinators afterwards. Main thread only; no lock.
class DIContainer final : public IObjectsContainer {
public:
    static DIContainer& shared();

    static constexpr const char* kUnregisteredMessage =
        "DIContainer. Tried to get unregistered object";

protected:
    void store(std::type_index key, std::shared_ptr<void> object) override;
    std::optional<std::shared_ptr<void>> lookup(std::type_index key) const override;
    [[noreturn]] void stopOnUnregistered() const override;

private:
    std::unordered_map<std::type_index, std::shared_ptr<void>> objects_;
};

}  // namespace trovix
