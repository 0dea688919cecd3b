#pragma once

#include <functional>
#include <optional>
#include <string>

#include "Services/DeviceStorageProvider/DeviceStorageStatistics.h"
#include "Services/SupportMail/MailComposeModel.h"
#include "Utils/Settings/DisplayConfiguration.h"
#include "Utils/Settings/VideoConfiguration.h"

namespace trovix {

// Where the mail was written from, for its body.
struct MailPlatform {
    std::string model;              // "Raspberry Pi 4 Model B"
    std::string systemVersion;      // "Debian GNU/Linux 12 (bookworm)"
    std::string localeName;         // "English (United Kingdom)", empty when unknown
    std::string preferredLanguage;  // "en-GB"
};

// A mail to support naming the application and its version, with the platform in its body.
class SupportMailComposeProvider {
public:
    SupportMailComposeProvider(std::string appName, std::string appVersion, MailPlatform platform)
        : appName(std::move(appName)),
          appVersion(std::move(appVersion)),
          platform_(std::move(platform)) {}
    virtual ~SupportMailComposeProvider() = default;

    virtual MailComposeModel mailModel() const;

    const std::string appName;
    const std::string appVersion;
    std::function<void()> onDismiss;

    static constexpr const char* kSupportAddress = TROVIX_SUPPORT_EMAIL;

private:
    MailPlatform platform_;
};

// The support mail with "log.txt": the recording configuration and the storage figures.
class LogMailComposeProvider final : public SupportMailComposeProvider {
public:
    LogMailComposeProvider(VideoConfiguration videoConfig, DisplayConfiguration displayConfig,
                           DeviceStorageStatistics storageStatistics, std::string appName,
                           std::string appVersion, MailPlatform platform)
        : SupportMailComposeProvider(std::move(appName), std::move(appVersion),
                                     std::move(platform)),
          videoConfig(videoConfig),
          displayConfig(displayConfig),
          storageStatistics(storageStatistics) {}

    MailComposeModel mailModel() const override;
    std::optional<std::pair<std::string, std::string>> logAttachment() const;

    const VideoConfiguration videoConfig;
    const DisplayConfiguration displayConfig;
    const DeviceStorageStatistics storageStatistics;
};

// The body as plain text, for mail programs that take no HTML: breaks become line feeds and
// the rule a line of dashes.
std::string plainTextBody(const MailComposeModel& model);

}  // namespace trovix
