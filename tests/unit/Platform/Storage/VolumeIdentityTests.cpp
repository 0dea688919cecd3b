/*
 * Checks how a volume is identified: by the UUID in its first 4096 bytes, by the mount table entry
 * for a device number, and by the symbolic link whose name is the UUID. The first is compared with
 * what blkid says of freshly made images; the other two work on a mount table and a link folder
 * made up here, so they need no real card.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <fstream>
#include <memory>

#include "Platform/Storage/VolumeIdentity.h"
#include "TemporaryDirectory.h"

namespace trovix {
namespace {

using testing::TemporaryDirectory;

// Gathers a command's standard output in pieces of up to 255 characters and trims newlines and
// spaces from its end. The exit status is dropped, so a pipe that did not open and a command that
// printed nothing both give an empty string.
std::string output(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    std::string text;
    char buffer[256];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe.get())) {
        text += buffer;
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

std::string headerOf(const std::filesystem::path& image) {
    std::ifstream in(image, std::ios::binary);
    // Filled with zeros beforehand, so an image shorter than 4096 bytes would still give a header
    // of full length.
    std::string header(4096, '\0');
    in.read(header.data(), static_cast<std::streamsize>(header.size()));
    return header;
}

// The UUID read from a volume's first bytes is the one blkid says, for the file systems a card
// comes with and the one the internal disk has.
TEST(VolumeIdentityTest, TheUuidInAFreshlyMadeFileSystemIsTheOneBlkidSays) {
    struct Format {
        const char* program;
        const char* arguments;
        int megabytes;
    };
    for (const Format& format :
         {Format{"mkfs.exfat", "", 8}, Format{"mkfs.vfat", "-F 32", 40},
          Format{"mkfs.vfat", "-F 16", 16}, Format{"mkfs.ext4", "-q -F", 8}}) {
        SCOPED_TRACE(std::string(format.program) + " " + format.arguments);
        if (output(std::string("command -v ") + format.program).empty() ||
            output("command -v blkid").empty()) {
            GTEST_SKIP() << format.program << " or blkid is not installed";
        }
        TemporaryDirectory home;
        const auto image = home.path() / "card.img";
        std::ofstream(image).close();
        // Shifting by 20 turns megabytes into bytes, 8 into 8388608; the file must have its size
        // before mkfs lays a file system out in it.
        std::filesystem::resize_file(image, static_cast<std::uintmax_t>(format.megabytes) << 20);
        ASSERT_EQ(std::system((std::string(format.program) + " " + format.arguments + " '" +
                               image.string() + "' >/dev/null 2>&1")
                                  .c_str()),
                  0);
        const auto blkid = output("blkid -p -o value -s UUID '" + image.string() + "'");
        ASSERT_FALSE(blkid.empty());
        EXPECT_EQ(VolumeIdentity::uuidInHeader(headerOf(image)), blkid);
    }
}

TEST(VolumeIdentityTest, AnythingElseHasNoUuid) {
    EXPECT_FALSE(VolumeIdentity::uuidInHeader(std::string(4096, '\0')));
    EXPECT_FALSE(VolumeIdentity::uuidInHeader("EXFAT"));  // cut short
    std::string notFat(4096, '\0');
    notFat.replace(82, 8, "FAT32   ");  // the name without the signature before the serial
    EXPECT_FALSE(VolumeIdentity::uuidInHeader(notFat));
}

TEST(VolumeIdentityTest, TheSourceIsTheMountOfTheFilesDevice) {
    // The third field is the device as major:minor, and the source follows the type after the lone
    // dash. Optional fields such as shared:1 may be missing before the dash, as on the 7:3 line,
    // so the source cannot be found by counting from the start.
    const char* mountinfo =
        "22 1 259:2 / / rw,relatime shared:1 - ext4 /dev/nvme0n1p2 rw\n"
        "40 22 0:45 / /media/driver/CAR\\040CARD rw,nosuid shared:20 - fuseblk /dev/mmcblk0p1 "
        "rw,user_id=0\n"
        "41 22 7:3 / /mnt/image rw - ext4 /dev/loop3 rw\n"
        "garbage line\n";
    EXPECT_EQ(VolumeIdentity::sourceOf(makedev(0, 45), mountinfo), "/dev/mmcblk0p1");
    EXPECT_EQ(VolumeIdentity::sourceOf(makedev(259, 2), mountinfo), "/dev/nvme0n1p2");
    EXPECT_EQ(VolumeIdentity::sourceOf(makedev(7, 3), mountinfo), "/dev/loop3");
    EXPECT_FALSE(VolumeIdentity::sourceOf(makedev(8, 1), mountinfo));
}

TEST(VolumeIdentityTest, TheUdevLinkToTheSourceNamesTheUuid) {
    TemporaryDirectory home;
    const auto device = home.path() / "sdb1";
    std::ofstream(device) << "";
    std::filesystem::create_directories(home.path() / "by-uuid");
    std::filesystem::create_symlink("../other", home.path() / "by-uuid" / "0000-0001");
    std::filesystem::create_symlink("../sdb1", home.path() / "by-uuid" / "1A2B-3C4D");
    EXPECT_EQ(VolumeIdentity::uuidByLink(device, home.path() / "by-uuid"), "1A2B-3C4D");
    // The link 0000-0001 points to this very path, but no file was made there, so no UUID is
    // expected.
    EXPECT_FALSE(VolumeIdentity::uuidByLink(home.path() / "other", home.path() / "by-uuid"));
}

}  // namespace
}  // namespace trovix
