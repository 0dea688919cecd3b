#pragma once

#include <memory>

#include "Core/Logging/ILogWriter.h"
#include "Platform/Storage/StatvfsVolumeSpace.h"
#include "Services/DeviceStorageProvider/IDeviceStorageProvider.h"

namespace trovix {

// Owns ".dc_tmp" (the loop of temporary segments) and ".dc" (saved segments) in the documents
// directory and creates them at construction when missing.
class DeviceStorageProvider final : public IDeviceStorageProvider {
public:
    static constexpr const char* kTempRecordsFolder = ".dc_tmp";
    static constexpr const char* kRecordsFolder = ".dc";

    // `onDrive`: the documents folder is a drive's (a memory card): the segment folders are
    // made in it whenever it is there (a card put back, a new one), and the folder itself
    // only at the top of a mounted drive. Otherwise they are made once, here.
    DeviceStorageProvider(
        std::filesystem::path documentsDirectory, std::shared_ptr<ILogWriter> logger,
        std::shared_ptr<const IVolumeSpace> volume = std::make_shared<StatvfsVolumeSpace>(),
        bool onDrive = false);

    const std::filesystem::path& tempRecordsDirectory() const override { return tempRecords_; }
    const std::filesystem::path& recordsDirectory() const override { return records_; }
    std::filesystem::path documentsDirectory() const override { return appDocuments_; }
    std::optional<std::uint64_t> documentsVolume() const override;
    bool ensureFolders() override;
    int writeCheck() const override;
    std::optional<std::int64_t> freeSpace() const override;
    DeviceStorageStatistics statistics() const override;
    std::vector<std::filesystem::path> contentsOfDirectory(
        const std::filesystem::path& directory) const override;
    void remove(const std::filesystem::path& url) override;
    void move(const std::filesystem::path& from, const std::filesystem::path& to) override;

private:
    void ensureDirectory(const std::filesystem::path& directory);
    const bool onDrive_;
    bool foldersMade_ = false;

    const std::filesystem::path appDocuments_;
    const std::filesystem::path tempRecords_;
    const std::filesystem::path records_;
    std::shared_ptr<ILogWriter> logger_;
    std::shared_ptr<const IVolumeSpace> volume_;
};

}  // namespace trovix
