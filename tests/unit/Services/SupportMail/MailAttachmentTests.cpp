#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "Services/SupportMail/MailAttachment.h"
#include "TemporaryDirectory.h"

namespace trovix {
namespace {

// The temporary folder is where TMPDIR says, for the length of one test.
class TemporaryFolderScope {
public:
    explicit TemporaryFolderScope(const std::filesystem::path& folder) {
        if (const char* previous = std::getenv("TMPDIR")) {
            previous_ = previous;
        }
        ::setenv("TMPDIR", folder.c_str(), 1);
    }
    ~TemporaryFolderScope() {
        if (previous_) {
            ::setenv("TMPDIR", previous_->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
    }

private:
    std::optional<std::string> previous_;
};

// Left-over attachment folders go once they are a day old; fresh ones (a mail program may be
// reading one now), other folders and links named like them stay.
TEST(MailAttachmentTest, FoldersOfEarlierMailsGoOnceTheyAreADayOld) {
    testing::TemporaryDirectory temp;
    TemporaryFolderScope scope(temp.path());
    const auto written = MailAttachment::writePrivate("log.txt", "configuration");
    ASSERT_TRUE(written);
    EXPECT_EQ(written->parent_path().parent_path(), temp.path());

    const auto twoDaysAgo = std::filesystem::file_time_type::clock::now() - std::chrono::hours(48);
    const auto old = temp.path() / "trovix-mail-old123";
    std::filesystem::create_directories(old);
    std::ofstream(old / "log.txt") << "old";
    std::filesystem::last_write_time(old, twoDaysAgo);
    const auto elsewhere = temp.path() / "kept-target";
    std::filesystem::create_directories(elsewhere);
    std::ofstream(elsewhere / "keep.txt") << "keep";
    std::filesystem::last_write_time(elsewhere, twoDaysAgo);
    std::filesystem::create_directory_symlink(elsewhere, temp.path() / "trovix-mail-link42");
    const auto otherName = temp.path() / "other-old";
    std::filesystem::create_directories(otherName);
    std::filesystem::last_write_time(otherName, twoDaysAgo);

    EXPECT_EQ(MailAttachment::removeLeftOver(), 1);
    EXPECT_FALSE(std::filesystem::exists(old));
    EXPECT_TRUE(std::filesystem::exists(*written)) << "today's stays";
    EXPECT_TRUE(std::filesystem::exists(elsewhere / "keep.txt")) << "a link is not followed";
    EXPECT_TRUE(std::filesystem::exists(otherName));
    EXPECT_EQ(MailAttachment::removeLeftOver(std::chrono::seconds(0)), 1) << "then today's";
}

}  // namespace
}  // namespace trovix
