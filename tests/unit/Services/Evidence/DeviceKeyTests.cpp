/*
 * Checks how DeviceKey::loadOrCreate makes, reloads, repairs or refuses the file that holds the
 * device's signing key. Each case works in its own temporary settings folder: it prepares a key
 * file, loads it, then compares the file's inode status, the returned key and the log. A missing
 * file or one without a key leads to a new key, wide rights are narrowed, and a link, a folder or
 * another user's file gives no key at all. What was logged is also searched, so that the secret
 * does not show up there.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "RecordingLogWriter.h"
#include "Services/Evidence/DeviceKey.h"
#include "TemporaryDirectory.h"

namespace trovix {
namespace {

using testing::RecordingLogWriter;
using testing::TemporaryDirectory;

// Uses lstat, so a link is described itself and not the file it points to; the test that refuses
// links depends on this. The word struct is needed in the return type because a function named
// stat hides the type.
struct stat statusOf(const std::filesystem::path& file) {
    struct stat status {};
    EXPECT_EQ(lstat(file.c_str(), &status), 0) << file;
    return status;
}

std::string readAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string everythingLogged(const RecordingLogWriter& log) {
    std::string text;
    for (const auto& line : log.lines()) {
        text += line.message + "\n";
    }
    return text;
}

// The secret as the key file keeps it, which no log line may hold, whole or in part.
std::string secretOf(const std::filesystem::path& file) {
    const std::string text = readAll(file);
    // Skips the header line and takes the 64 characters after it. In a text without a line end,
    // npos + 1 wraps to 0 and the result starts at the first character.
    return text.substr(text.find('\n') + 1, 64);
}

TEST(DeviceKeyTest, MadeAtTheFirstStartReadableByItsOwnerOnlyAndTheSameAfterwards) {
    TemporaryDirectory settings;
    RecordingLogWriter log;
    const auto file = settings.path() / DeviceKey::kFileName;
    const mode_t previousMask = umask(0);  // a permissive mask must not open the file
    const auto made = DeviceKey::loadOrCreate(file, log);
    // The mask belongs to the whole process, so it is put back before an ASSERT can leave the
    // test.
    umask(previousMask);
    ASSERT_TRUE(made);
    const auto status = statusOf(file);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    // st_mode also holds the file type; 07777 keeps the rights with the set-id and sticky bits, so
    // none of those may be set either.
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    EXPECT_EQ(status.st_uid, geteuid());
    EXPECT_FALSE(std::filesystem::exists(settings.path() / ".device-key.partial"));

    const auto again = DeviceKey::loadOrCreate(file, log);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->publicKey(), made->publicKey());
    EXPECT_EQ(again->fingerprint(), made->fingerprint());
    EXPECT_EQ(made->fingerprint().size(), 19u);  // "xxxx xxxx xxxx xxxx"
    EXPECT_NE(made->fingerprint(), DeviceKey::generate().fingerprint());
    const std::string message = "the moment";
    // Signing with the reloaded key and verifying with the first one shows that the secret itself
    // came back from the file, not just the same public key.
    EXPECT_TRUE(signing::verify(made->publicKey(), message, again->sign(message)));

    const std::string logged = everythingLogged(log);
    EXPECT_NE(logged.find(made->fingerprint()), std::string::npos) << logged;
    EXPECT_EQ(logged.find(secretOf(file).substr(0, 16)), std::string::npos) << logged;
}

TEST(DeviceKeyTest, AKeyFileOpenToOthersIsClosedToThemAndSaid) {
    for (const mode_t mode : {0644, 0640, 0604, 0660, 0666, 0700, 0755}) {
        TemporaryDirectory settings;
        RecordingLogWriter log;
        const auto file = settings.path() / DeviceKey::kFileName;
        const auto made = DeviceKey::loadOrCreate(file, log);
        ASSERT_TRUE(made);
        ASSERT_EQ(chmod(file.c_str(), mode), 0);

        const auto loaded = DeviceKey::loadOrCreate(file, log);
        ASSERT_TRUE(loaded) << std::oct << mode;
        EXPECT_EQ(loaded->publicKey(), made->publicKey()) << std::oct << mode;
        // Only group and other bits count: 0755 & 077 is 055, so the file is narrowed to 0600 and
        // the log says so, while 0700 & 077 is 0 and the mode stays 0700 without a word.
        const bool wider = (mode & 077) != 0;
        EXPECT_EQ(statusOf(file).st_mode & 07777, wider ? 0600u : mode) << std::oct << mode;
        const std::string logged = everythingLogged(log);
        char said[16];
        std::snprintf(said, sizeof said, "mode %04o", static_cast<unsigned>(mode));
        EXPECT_EQ(logged.find(said) != std::string::npos, wider) << logged;
        EXPECT_EQ(logged.find(secretOf(file).substr(0, 16)), std::string::npos) << logged;
    }
}

TEST(DeviceKeyTest, AKeyFileThatCannotBeTrustedIsNotUsedNorReplaced) {
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path& file, const std::filesystem::path& dir)>
            make;
        const char* said;
    };
    const std::vector<Case> cases{
        {"a link to another user's key",
         [](const auto& file, const auto& dir) {
             // The setup logs elsewhere, because the test below expects exactly one line from the
             // load it examines.
             RecordingLogWriter ignored;
             DeviceKey::loadOrCreate(dir / "elsewhere", ignored);
             std::filesystem::create_symlink(dir / "elsewhere", file);
         },
         "it is a link"},
        {"a file of another user",
         [](const auto& file, const auto&) {
             RecordingLogWriter ignored;
             DeviceKey::loadOrCreate(file, ignored);
             // A group of -1 leaves the group as it is, so the owner is the only thing that
             // differs.
             ASSERT_EQ(chown(file.c_str(), geteuid() + 1, static_cast<gid_t>(-1)), 0);
         },
         "belongs to user"},
        {"a folder", [](const auto& file, const auto&) { std::filesystem::create_directory(file); },
         "not a regular file"},
    };
    if (geteuid() != 0) {
        GTEST_SKIP() << "giving a file to another user needs root";
    }
    for (const auto& c : cases) {
        TemporaryDirectory settings;
        const auto file = settings.path() / DeviceKey::kFileName;
        c.make(file, settings.path());
        // Taken before the load: an equal inode afterwards shows that the file was not replaced,
        // and an equal mode that its rights were not narrowed as for a file of one's own.
        const auto before = statusOf(file);
        RecordingLogWriter log;
        EXPECT_FALSE(DeviceKey::loadOrCreate(file, log)) << c.name;
        const auto lines = log.lines();
        ASSERT_EQ(lines.size(), 1u) << c.name;
        EXPECT_EQ(lines[0].level, LogLevel::error) << c.name;
        EXPECT_NE(lines[0].message.find(c.said), std::string::npos) << lines[0].message;
        EXPECT_NE(lines[0].message.find("no evidence is signed"), std::string::npos)
            << lines[0].message;
        const auto after = statusOf(file);
        EXPECT_EQ(after.st_ino, before.st_ino) << c.name;
        EXPECT_EQ(after.st_mode, before.st_mode) << c.name;
    }
}

TEST(DeviceKeyTest, AFileHoldingNoKeyIsPutAsideAndANewKeyMade) {
    // In turn: an empty file, the right header with a line that is no key, a full key line that
    // lacks its line end, and a well-formed key under a foreign header.
    for (const std::string& contents :
         {std::string(), std::string("trovix device key 1\nnot hex\n"),
          std::string("trovix device key 1\n") + std::string(64, 'a'),  // no line end
          std::string("another program's key\n") + std::string(64, 'a') + "\n"}) {
        TemporaryDirectory settings;
        const auto file = settings.path() / DeviceKey::kFileName;
        std::ofstream(file) << contents;
        // With the rights already right, the contents alone can be the reason for putting the file
        // aside.
        chmod(file.c_str(), 0600);
        RecordingLogWriter log;
        const auto made = DeviceKey::loadOrCreate(file, log);
        ASSERT_TRUE(made) << contents;
        EXPECT_EQ(readAll(settings.path() / "device-key.unreadable"), contents);
        EXPECT_EQ(statusOf(file).st_mode & 07777, 0600u);
        const std::string logged = everythingLogged(log);
        EXPECT_NE(logged.find("holds no key: put aside"), std::string::npos) << logged;
        // The second load has to find the new key in place, not put it aside and make a third.
        const auto again = DeviceKey::loadOrCreate(file, log);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->publicKey(), made->publicKey());
    }
}

}  // namespace
}  // namespace trovix
