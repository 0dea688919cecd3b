#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Core/Environment/IEnvironmentProvider.h"
#include "Platform/Fatal/Fatal.h"

namespace trovix {

// The recorder's signing key as people compare it: what its manifests name.
struct DeviceIdentity {
    std::string fingerprint;
    std::string publicKey;  // base64
};

// What the about screen shows: the application's name, version and links, and the key the
// recorder signs its evidence with.
class IAboutService {
public:
    virtual ~IAboutService() = default;
    virtual const IEnvironmentProvider& environment() const = 0;
    // None when the recorder has no usable key (the log says why).
    virtual std::optional<DeviceIdentity> deviceIdentity() const { return std::nullopt; }
    // The product page with the review form open: its query replaced by action=write-review.
    virtual Url writeReviewURL() const = 0;
};

// Holds the environment for the about screen.
class AboutService final : public IAboutService {
public:
    explicit AboutService(std::shared_ptr<const IEnvironmentProvider> environment,
                          std::optional<DeviceIdentity> identity = std::nullopt)
        : environment_(std::move(environment)), identity_(std::move(identity)) {}
    const IEnvironmentProvider& environment() const override { return *environment_; }
    std::optional<DeviceIdentity> deviceIdentity() const override { return identity_; }
    Url writeReviewURL() const override { return reviewURL(environment_->storeProductURL()); }

    // Stops the program when no address comes out ("Invalid writeStoreReview URL"): the product
    // address is the build's own configuration.
    static Url reviewURL(const Url& product) {
        std::string text = product.string();
        const auto fragment = text.find('#');
        const std::string tail = fragment == std::string::npos ? "" : text.substr(fragment);
        text = text.substr(0, fragment);
        text = text.substr(0, text.find('?')) + "?action=write-review" + tail;
        auto url = Url::parse(text);
        if (!url) {
            fatal("Invalid writeStoreReview URL");
        }
        return *url;
    }

private:
    std::shared_ptr<const IEnvironmentProvider> environment_;
    std::optional<DeviceIdentity> identity_;
};

}  // namespace trovix
