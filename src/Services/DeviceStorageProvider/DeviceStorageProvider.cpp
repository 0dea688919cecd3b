#include "Services/DeviceStorageProvider/DeviceStorageProvider.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "Core/Logging/LogMacros.h"
#include "Platform/Paths/DataLocations.h"
#include "Platform/Storage/FileOperations.h"
#include "Services/RecordsManager/Record.h"

namespace trovix {

DeviceStorageProvider::DeviceStorageProvider(std::filesystem::path documentsDirectory,
                                             std::shared_ptr<ILogWriter> logger,
                                             std::shared_ptr<const IVolumeSpace> volume,
                                             bool onDrive)
    : onDrive_(onDrive),
      appDocuments_(std::move(documentsDirectory)),
      tempRecords_(appDocuments_ / kTempRecordsFolder),
      records_(appDocuments_ / kRecordsFolder),
      logger_(std::move(logger)),
      volume_(std::move(volume)) {
    ensureFolders();
}

bool DeviceStorageProvider::ensureFolders() {
    std::error_code error;
    if (std::filesystem::is_directory(tempRecords_, error) &&
        std::filesystem::is_directory(records_, error)) {
        return true;
    }
    // The internal folders are made once: missing later, they went with a drive mounted on
    // the documents folder, and the disk under its mount point is not where to record.
    if (!onDrive_) {
        if (!std::exchange(foldersMade_, true)) {
            ensureDirectory(tempRecords_);
            ensureDirectory(records_);
        }
        return std::filesystem::is_directory(tempRecords_, error);
    }
    if (!DataLocations::canUseDocumentsFolder(appDocuments_)) {
        return false;  // the card is not there: nothing is made on the disk under it
    }
    ensureDirectory(tempRecords_);
    ensureDirectory(records_);
    return std::filesystem::is_directory(tempRecords_, error);
}

std::optional<std::uint64_t> DeviceStorageProvider::documentsVolume() const {
    struct stat folder {};
    struct statvfs volume {};
    // A FUSE driver's folder may still stat from the kernel's cache after the driver died;
    // the volume's figures always ask the driver.
    if (::stat(appDocuments_.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode) ||
        ::statvfs(appDocuments_.c_str(), &volume) != 0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(folder.st_dev);
}

int DeviceStorageProvider::writeCheck() const {
    const auto probe = tempRecords_ / ".write-check";
    const int descriptor =
        ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (descriptor < 0) {
        return errno;
    }
    int result = 0;
    if (::write(descriptor, "ok", 2) != 2 || ::fsync(descriptor) != 0) {
        result = errno != 0 ? errno : EIO;
    }
    ::close(descriptor);
    ::unlink(probe.c_str());
    return result;
}

void DeviceStorageProvider::ensureDirectory(const std::filesystem::path& directory) {
    std::error_code error;
    if (std::filesystem::exists(std::filesystem::symlink_status(directory, error))) {
        return;
    }
    std::filesystem::create_directories(directory, error);
    if (error) {
        // Nothing can be recorded without it; say so loudly rather than fail later silently.
        TROVIX_LOG_IN(
            logger_, LogLevel::error, "init(documentsDirectory:logger:)",
            "Failed to create directory " + directory.string() + " with error " + error.message());
    }
}

std::optional<std::int64_t> DeviceStorageProvider::freeSpace() const {
    return volume_->freeSpace(appDocuments_);
}

DeviceStorageStatistics DeviceStorageProvider::statistics() const {
    DeviceStorageStatistics statistics;
    const auto total = volume_->totalSpace(appDocuments_);
    if (!isWritable(tempRecords_)) {
        statistics.problem = DeviceStorageStatistics::Problem::notWritable;
    } else if (!total) {
        statistics.problem = DeviceStorageStatistics::Problem::unreachable;
    }
    statistics.totalSpace = total.value_or(0);
    statistics.freeSpace = volume_->freeSpace(appDocuments_).value_or(0);
    statistics.tmpRecordsSize = FileOperations::treeSize(tempRecords_).value_or(0);
    // By the names: a finished segment's says its length, an open one's says none yet.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(tempRecords_, error)) {
        const auto record = Record::fromFile(entry.path());
        if (record && record->duration > 0 && entry.path().extension() == ".mov" &&
            entry.is_regular_file(error) && !entry.is_symlink(error)) {
            ++statistics.tmpRecordsCount;
            statistics.tmpRecordsSeconds += record->duration;
        }
    }
    const std::int64_t documentsSize = FileOperations::treeSize(appDocuments_).value_or(0);
    statistics.currentAppSize = documentsSize - statistics.tmpRecordsSize;
    statistics.otherAppsSize = statistics.totalSpace - statistics.freeSpace -
                               statistics.tmpRecordsSize - statistics.currentAppSize;
    return statistics;
}

std::vector<std::filesystem::path> DeviceStorageProvider::contentsOfDirectory(
    const std::filesystem::path& directory) const {
    std::error_code error;
    auto entries = FileOperations::contentsOfDirectory(directory, error);
    if (error) {
        TROVIX_LOG_IN(logger_, LogLevel::error, "contentsOfDirectory(at:)",
                      "Failed to list " + directory.string() + ": " + error.message());
        return {};
    }
    return entries;
}

void DeviceStorageProvider::remove(const std::filesystem::path& url) {
    std::error_code error;
    FileOperations::remove(url, error);
    if (error) {
        TROVIX_LOG_IN(logger_, LogLevel::error, "remove(url:)",
                      "Failed to remove file " + url.string() + " with error " + error.message());
    } else {
        TROVIX_LOG_IN(logger_, LogLevel::debug, "remove(url:)",
                      "File " + url.string() + " deleted");
    }
}

void DeviceStorageProvider::move(const std::filesystem::path& from,
                                 const std::filesystem::path& to) {
    std::error_code error;
    FileOperations::moveWithoutReplacing(from, to, error);
    if (error) {
        TROVIX_LOG_IN(logger_, LogLevel::error, "move(at:to:)",
                      "Failed to move file " + from.string() + " with error " + error.message());
    } else {
        TROVIX_LOG_IN(logger_, LogLevel::debug, "move(at:to:)",
                      "File " + from.string() + " moved to " + to.string());
    }
}

}  // namespace trovix
