#pragma once

#include <memory>

#include "Core/Environment/IEnvironmentProvider.h"

namespace trovix {

// What the about screen shows: the application's name, version and links.
class IAboutService {
public:
    virtual ~IAboutService() = default;
    virtual const IEnvironmentProvider& environment() const = 0;
};

// Holds the environment for the about screen (the screen comes later).
class AboutService final : public IAboutService {
public:
    explicit AboutService(std::shared_ptr<const IEnvironmentProvider> environment)
        : environment_(std::move(environment)) {}
    const IEnvironmentProvider& environment() const override { return *environment_; }

private:
    std::shared_ptr<const IEnvironmentProvider> environment_;
};

}  // namespace trovix
