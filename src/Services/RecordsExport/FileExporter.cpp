#include "Services/RecordsExport/FileExporter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "Platform/Storage/FileOperations.h"
#include "Platform/Storage/LargestFile.h"

namespace trovix {

namespace {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

ExportOutcome outcomeOfWriteError(int error) {
    switch (error) {
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return ExportOutcome::targetFull;
        case ENOENT:
        case ENODEV:
        case ENXIO:
        case EIO:
        case ENOTDIR:
        case EROFS:
        case ESTALE:
            return ExportOutcome::targetUnavailable;
        default:
            return ExportOutcome::failed;
    }
}

ExportResult failure(ExportOutcome outcome, int error) {
    return {outcome, {}, std::strerror(error)};
}

// "name.mov", "name (2).mov", "name (3).mov", ...
std::filesystem::path candidateName(const std::filesystem::path& directory,
                                    const std::filesystem::path& name, int attempt) {
    if (attempt == 1) {
        return directory / name;
    }
    return directory / (name.stem().string() + " (" + std::to_string(attempt) + ")" +
                        name.extension().string());
}

}  // namespace

ExportResult FileExporter::copy(const std::filesystem::path& source,
                                const std::filesystem::path& directory,
                                const std::atomic<bool>& cancelled, const Progress& progress,
                                const std::string& name) {
    const std::filesystem::path copyName =
        name.empty() ? source.filename() : std::filesystem::path(name);
    FileDescriptor input(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat sourceStat {};
    if (input.get() < 0 || ::fstat(input.get(), &sourceStat) != 0) {
        return failure(ExportOutcome::sourceUnreadable, errno);
    }
    const auto total = static_cast<std::uint64_t>(sourceStat.st_size);

    struct statvfs volume {};
    if (::statvfs(directory.c_str(), &volume) != 0) {
        return failure(ExportOutcome::targetUnavailable, errno);
    }
    const std::uint64_t available =
        static_cast<std::uint64_t>(volume.f_bavail) * static_cast<std::uint64_t>(volume.f_frsize);
    if (available < total) {
        return {ExportOutcome::targetFull,
                {},
                std::to_string(available) + " bytes free, " + std::to_string(total) + " needed"};
    }

    // Said before a byte is written: FAT32 would refuse the copy only at its 4 GiB.
    if (const auto largest = LargestFile::of(directory); largest && total > *largest) {
        return {ExportOutcome::tooLargeForTarget,
                {},
                std::to_string(total) + " bytes, the drive takes files of at most " +
                    std::to_string(*largest)};
    }

    const std::filesystem::path temporary =
        FileOperations::hiddenPartialBeside(directory / copyName);
    FileDescriptor output(
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (output.get() < 0) {
        return failure(outcomeOfWriteError(errno), errno);
    }
    auto abandon = [&](ExportResult result) {
        ::close(output.release());
        ::unlink(temporary.c_str());
        return result;
    };

    std::vector<char> buffer(kChunkBytes);
    std::uint64_t copied = 0;
    while (true) {
        if (cancelled.load()) {
            return abandon({ExportOutcome::cancelled, {}, {}});
        }
        const ssize_t read = ::read(input.get(), buffer.data(), buffer.size());
        if (read < 0) {
            if (errno == EINTR) {
                continue;
            }
            return abandon(failure(ExportOutcome::sourceUnreadable, errno));
        }
        if (read == 0) {
            break;
        }
        for (ssize_t written = 0; written < read;) {
            const ssize_t step = ::write(output.get(), buffer.data() + written,
                                         static_cast<std::size_t>(read - written));
            if (step < 0) {
                if (errno == EINTR) {
                    continue;
                }
                const int error = errno;
                return abandon(failure(outcomeOfWriteError(error), error));
            }
            written += step;
        }
        copied += static_cast<std::uint64_t>(read);
        if (progress) {
            progress(copied, total);
        }
    }
    // On the device before it gets its name: a stick pulled after "copied" holds the whole file.
    if (::fsync(output.get()) != 0) {
        const int error = errno;
        return abandon(failure(outcomeOfWriteError(error), error));
    }
    if (::close(output.release()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return failure(outcomeOfWriteError(error), error);
    }
    for (int attempt = 1; attempt < 1000; ++attempt) {
        const auto destination = candidateName(directory, copyName, attempt);
        std::error_code error;
        FileOperations::moveWithoutReplacing(temporary, destination, error);
        if (!error) {
            FileDescriptor folder(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (folder.get() >= 0) {
                ::fsync(folder.get());
            }
            return {ExportOutcome::copied, destination, {}};
        }
        if (error != std::errc::file_exists) {
            ::unlink(temporary.c_str());
            return {outcomeOfWriteError(error.value()), {}, error.message()};
        }
    }
    ::unlink(temporary.c_str());
    return {ExportOutcome::failed, {}, "no free name in the folder"};
}

}  // namespace trovix
