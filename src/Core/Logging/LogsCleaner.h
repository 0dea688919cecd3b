#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "Core/DIContainer/ILaunchConfigurable.h"

namespace trovix {

struct LogsCleanerPolicy {
    std::uint64_t maxFileSize = 15728640;  // 15 MiB
};

// Launch step: deletes the whole log file once it has grown past the policy's size. A failure
// is reported on standard output (the logger may be writing that very file) and launch goes on.
class LogsCleaner final : public ILaunchConfigurable {
public:
    LogsCleaner(std::optional<std::filesystem::path> url, LogsCleanerPolicy policy = {});

    void configure(const LaunchOptions* options) override;

private:
    std::optional<std::filesystem::path> url_;
    LogsCleanerPolicy policy_;
};

}  // namespace trovix
