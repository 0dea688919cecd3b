#pragma once

#include <fstream>
#include <memory>
#include <string>

#include "FixedWallClock.h"
#include "RecordingLogWriter.h"
#include "Services/DeviceStorageProvider/DeviceStorageProvider.h"
#include "Services/RecordsManager/RecordsManager.h"
#include "TemporaryDirectory.h"

namespace trovix::testing {

// A documents folder with segment files in the loop's and the saved folders, and the real
// records manager over it.
class RecordsHome {
public:
    RecordsHome()
        : storage(std::make_shared<DeviceStorageProvider>(directory.path() / "Documents", logger)) {
    }

    std::filesystem::path addTemp(double start, double duration,
                                  const std::string& content = "movie") {
        return write(storage->tempRecordsDirectory() / Record::fileName(Date{start}, duration),
                     content);
    }
    std::filesystem::path addSaved(double start, double duration,
                                   const std::string& content = "movie") {
        return write(storage->recordsDirectory() / Record::fileName(Date{start}, duration),
                     content);
    }
    // Reads both folders, as the application does at start.
    std::shared_ptr<RecordsManager> makeManager() const {
        return std::make_shared<RecordsManager>(storage, std::make_shared<NoDurations>(),
                                                std::make_shared<FixedWallClock>(1e9));
    }

    TemporaryDirectory directory;
    std::shared_ptr<RecordingLogWriter> logger = std::make_shared<RecordingLogWriter>();
    std::shared_ptr<DeviceStorageProvider> storage;

private:
    // Segments here carry their duration in their names; nothing needs measuring.
    class NoDurations final : public IMovieDurationReader {
    public:
        double durationSeconds(const std::filesystem::path&) const override { return 0; }
    };

    static std::filesystem::path write(const std::filesystem::path& file,
                                       const std::string& content) {
        std::ofstream(file, std::ios::binary) << content;
        return file;
    }
};

}  // namespace trovix::testing
