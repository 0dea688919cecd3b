#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "RecordingLogWriter.h"
#include "Services/DeviceStorageProvider/DeviceStorageProvider.h"
#include "TemporaryDirectory.h"

namespace trovix {
namespace {

class FakeVolume final : public IVolumeSpace {
public:
    std::optional<std::int64_t> total;
    std::optional<std::int64_t> free;
    std::optional<std::int64_t> totalSpace(const std::filesystem::path&) const override {
        return total;
    }
    std::optional<std::int64_t> freeSpace(const std::filesystem::path&) const override {
        return free;
    }
};

void writeBytes(const std::filesystem::path& file, std::size_t size) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << std::string(size, 'x');
}

class DeviceStorageProviderTest : public ::testing::Test {
protected:
    std::filesystem::path documents() const { return home_.path() / "Documents"; }
    std::unique_ptr<DeviceStorageProvider> make() {
        return std::make_unique<DeviceStorageProvider>(documents(), logger_, volume_);
    }
    std::vector<std::string> messages(LogLevel level) const {
        std::vector<std::string> result;
        for (const auto& line : logger_->lines()) {
            if (line.level == level) {
                result.push_back(line.message);
                EXPECT_EQ(line.file, "Services/DeviceStorageProvider/DeviceStorageProvider");
            }
        }
        return result;
    }

    testing::TemporaryDirectory home_;
    std::shared_ptr<testing::RecordingLogWriter> logger_ =
        std::make_shared<testing::RecordingLogWriter>();
    std::shared_ptr<FakeVolume> volume_ = std::make_shared<FakeVolume>();
};

TEST_F(DeviceStorageProviderTest, CreatesBothFoldersOnceAndKeepsTheirContents) {
    auto first = make();
    EXPECT_TRUE(std::filesystem::is_directory(documents() / ".dc_tmp"));
    EXPECT_TRUE(std::filesystem::is_directory(documents() / ".dc"));
    EXPECT_EQ(first->tempRecordsDirectory(), documents() / ".dc_tmp");
    writeBytes(documents() / ".dc" / "kept.mov", 3);
    auto second = make();
    EXPECT_TRUE(std::filesystem::exists(documents() / ".dc" / "kept.mov"));
}

TEST_F(DeviceStorageProviderTest, StorageIsFullBelowFiveMebibytesOrWhenUnknown) {
    struct Case {
        std::optional<std::int64_t> free;
        bool full;
    };
    const std::vector<Case> cases = {
        {5242880, false}, {5242879, true}, {std::nullopt, true}, {0, true}, {1LL << 40, false}};
    auto provider = make();
    for (const auto& c : cases) {
        volume_->free = c.free;
        EXPECT_EQ(provider->isStorageFull(), c.full) << c.free.value_or(-1);
    }
}

TEST_F(DeviceStorageProviderTest, StatisticsSplitTheVolume) {
    auto provider = make();
    writeBytes(documents() / ".dc_tmp" / "1-=-2.mov", 3000);
    writeBytes(documents() / ".dc_tmp" / "3-=-4.mov", 1000);
    writeBytes(documents() / ".dc" / "5-=-6.mov", 500);
    writeBytes(documents() / "Trovix.log", 250);
    volume_->total = 1000000;
    volume_->free = 400000;
    const std::int64_t tmp = 4000;
    const std::int64_t documentsSize = 4000 + 500 + 250;
    // The loop holds two segments of 2 and 4 s by their names.
    EXPECT_EQ(provider->statistics(),
              (DeviceStorageStatistics{1000000, 400000, 1000000 - 400000 - documentsSize,
                                       documentsSize - tmp, tmp, 2, 6.0}));
    // Neither an open segment, a track, a folder nor a link named like a segment adds to it.
    writeBytes(documents() / ".dc_tmp" / "7-=-0.mov", 100);
    writeBytes(documents() / ".dc_tmp" / "1-=-2.gpx", 100);
    std::filesystem::create_directory(documents() / ".dc_tmp" / "9-=-8.mov");
    std::filesystem::create_symlink(documents() / ".dc_tmp" / "1-=-2.mov",
                                    documents() / ".dc_tmp" / "11-=-2.mov");
    const auto withOthers = provider->statistics();
    EXPECT_EQ(withOthers.tmpRecordsCount, 2);
    EXPECT_EQ(withOthers.tmpRecordsSeconds, 6.0);
    for (const char* other : {"7-=-0.mov", "1-=-2.gpx", "9-=-8.mov", "11-=-2.mov"}) {
        std::filesystem::remove(documents() / ".dc_tmp" / other);
    }

    volume_->total.reset();
    volume_->free.reset();
    const auto unknown = provider->statistics();
    EXPECT_EQ(unknown.totalSpace, 0);
    EXPECT_EQ(unknown.freeSpace, 0);
    EXPECT_EQ(unknown.tmpRecordsSize, tmp);
    EXPECT_EQ(unknown.problem, DeviceStorageStatistics::Problem::unreachable);
}

// Root may write anywhere but an immutable folder; others are stopped by the folder's rights.
TEST_F(DeviceStorageProviderTest, StatisticsSayAFolderThatCannotBeWritten) {
    auto provider = make();
    volume_->total = 1000000;
    volume_->free = 400000;
    EXPECT_EQ(provider->statistics().problem, DeviceStorageStatistics::Problem::none);
    const auto folder = documents() / ".dc_tmp";
    std::filesystem::permissions(
        folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    const std::string lock = "chattr +i '" + folder.string() + "' 2>/dev/null";
    const bool locked = ::geteuid() != 0 || std::system(lock.c_str()) == 0;
    if (locked) {
        EXPECT_EQ(provider->statistics().problem, DeviceStorageStatistics::Problem::notWritable);
    }
    [[maybe_unused]] const int unlocked =
        std::system(("chattr -i '" + folder.string() + "' 2>/dev/null").c_str());
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    if (!locked) {
        GTEST_SKIP() << "the file system refuses chattr +i";
    }
}

TEST_F(DeviceStorageProviderTest, MoveNeverReplacesAnExistingFile) {
    auto provider = make();
    const auto from = documents() / ".dc_tmp" / "a.mov";
    const auto to = documents() / ".dc" / "b.mov";
    writeBytes(from, 10);
    writeBytes(to, 20);
    provider->move(from, to);
    EXPECT_EQ(std::filesystem::file_size(from), 10u);
    EXPECT_EQ(std::filesystem::file_size(to), 20u);
    const auto errors = messages(LogLevel::error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("Failed to move file " + from.string() + " with error ", 0), 0u)
        << errors[0];

    std::filesystem::remove(to);
    provider->move(from, to);
    EXPECT_EQ(std::filesystem::file_size(to), 10u);
    EXPECT_EQ(messages(LogLevel::debug),
              std::vector<std::string>{"File " + from.string() + " moved to " + to.string()});
    EXPECT_EQ(logger_->lines().back().function, "move(at:to:)");
}

TEST_F(DeviceStorageProviderTest, RemoveAndListLogTheirOutcome) {
    auto provider = make();
    const auto file = documents() / ".dc_tmp" / "a.mov";
    writeBytes(file, 1);
    writeBytes(documents() / ".dc_tmp" / ".hidden", 1);
    EXPECT_EQ(provider->contentsOfDirectory(documents() / ".dc_tmp").size(), 2u);

    provider->remove(file);
    provider->remove(file);
    EXPECT_EQ(messages(LogLevel::debug),
              std::vector<std::string>{"File " + file.string() + " deleted"});
    const auto errors = messages(LogLevel::error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("Failed to remove file " + file.string() + " with error ", 0), 0u);

    EXPECT_TRUE(provider->contentsOfDirectory(documents() / "missing").empty());
    EXPECT_EQ(messages(LogLevel::error).size(), 2u);
    EXPECT_EQ(logger_->lines().back().function, "contentsOfDirectory(at:)");
}

}  // namespace
}  // namespace trovix
