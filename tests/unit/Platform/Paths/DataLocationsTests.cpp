#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>

#include "Platform/Paths/DataLocations.h"
#include "TemporaryDirectory.h"

namespace trovix {
namespace {

// Sets environment variables for one test and puts the old values back afterwards.
class ScopedEnvironment {
public:
    explicit ScopedEnvironment(const std::map<std::string, std::optional<std::string>>& values) {
        for (const auto& [name, value] : values) {
            const char* old = getenv(name.c_str());
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
            set(name, value);
        }
    }
    ~ScopedEnvironment() {
        for (const auto& [name, value] : saved_) {
            set(name, value);
        }
    }

private:
    static void set(const std::string& name, const std::optional<std::string>& value) {
        if (value) {
            setenv(name.c_str(), value->c_str(), 1);
        } else {
            unsetenv(name.c_str());
        }
    }
    std::map<std::string, std::optional<std::string>> saved_;
};

TEST(DataLocationsTest, ResolvesByPrecedence) {
    struct Case {
        const char* description;
        std::optional<std::string> option;
        std::map<std::string, std::optional<std::string>> environment;
        const char* documents;
        const char* settings;
    };
    const std::vector<Case> cases = {
        {"option wins over everything",
         "/opt/car",
         {{"TROVIX_HOME", "/env/home"}, {"XDG_DATA_HOME", "/xdg/data"}},
         "/opt/car/Documents",
         "/opt/car/Preferences"},
        {"TROVIX_HOME wins over XDG",
         std::nullopt,
         {{"TROVIX_HOME", "/env/home"}, {"XDG_DATA_HOME", "/xdg/data"}},
         "/env/home/Documents",
         "/env/home/Preferences"},
        {"XDG directories",
         std::nullopt,
         {{"TROVIX_HOME", std::nullopt},
          {"XDG_DATA_HOME", "/xdg/data"},
          {"XDG_CONFIG_HOME", "/xdg/config"}},
         "/xdg/data/Trovix",
         "/xdg/config/Trovix"},
        {"relative XDG values are ignored",
         std::nullopt,
         {{"TROVIX_HOME", ""},
          {"HOME", "/home/driver"},
          {"XDG_DATA_HOME", "relative"},
          {"XDG_CONFIG_HOME", std::nullopt}},
         "/home/driver/.local/share/Trovix",
         "/home/driver/.config/Trovix"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        ScopedEnvironment environment(c.environment);
        const auto locations = DataLocations::resolve(
            c.option ? std::optional<std::filesystem::path>(*c.option) : std::nullopt);
        EXPECT_EQ(locations.documentsDirectory(), c.documents);
        EXPECT_EQ(locations.settingsDirectory(), c.settings);
    }
}

TEST(DataLocationsTest, HomeOptionFromCommandLine) {
    struct Case {
        std::vector<const char*> argv;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {{"trovix-record", "--home", "/tmp/a"}, "/tmp/a"},
        {{"trovix-record", "--camera", "test", "--home=/tmp/b"}, "/tmp/b"},
        {{"trovix-record", "--home"}, std::nullopt},
        {{"trovix-record", "--homework", "x"}, std::nullopt},
        {{"trovix-record"}, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto found =
            homeOverrideFromArguments(static_cast<int>(c.argv.size()), c.argv.data());
        EXPECT_EQ(found ? std::optional(found->string()) : std::nullopt, c.expected);
    }
}

TEST(DataLocationsTest, EnsureDirectoryCreatesParentsAndRefusesAFile) {
    testing::TemporaryDirectory directory;
    const auto nested = directory.path() / "a" / "b" / "Documents";
    EXPECT_TRUE(DataLocations::ensureDirectory(nested));
    EXPECT_TRUE(std::filesystem::is_directory(nested));
    EXPECT_TRUE(DataLocations::ensureDirectory(nested)) << "existing directory is fine";

    const auto file = directory.path() / "file";
    testing::writeFileOfSize(file, 1);
    EXPECT_FALSE(DataLocations::ensureDirectory(file));
    EXPECT_FALSE(DataLocations::ensureDirectory(file / "below"));
    EXPECT_FALSE(DataLocations::ensureDirectory({}));
}

// The videos moved to a card's folder: the log and the settings stay in the home.
TEST(DataLocationsTest, DocumentsOnACardLeaveTheLogAndSettingsInTheHome) {
    const auto home = DataLocations::underHome("/home/driver/trovix");
    const auto moved = home.withDocuments("/media/card/Trovix");
    EXPECT_FALSE(home.documentsMoved());
    EXPECT_TRUE(moved.documentsMoved());
    EXPECT_EQ(moved.documentsDirectory(), std::filesystem::path("/media/card/Trovix"));
    EXPECT_EQ(moved.logDirectory(), home.documentsDirectory());
    EXPECT_EQ(moved.settingsDirectory(), home.settingsDirectory());
    EXPECT_EQ(moved.cachesDirectory(), home.cachesDirectory());
}

// A documents folder that is missing may be made only at the top of a mounted drive: under a
// plain folder (a mount point with no card on it) it would land on the disk below.
TEST(DataLocationsTest, AMissingDocumentsFolderIsUsableOnlyAtTheTopOfAMountedDrive) {
    testing::TemporaryDirectory directory;
    std::filesystem::create_directories(directory.path() / "card" / "Trovix");
    testing::writeFileOfSize(directory.path() / "file", 1);
    const struct {
        std::filesystem::path folder;
        bool usable;
    } cases[] = {
        {directory.path() / "card" / "Trovix", true},    // there
        {directory.path() / "card" / "Missing", false},  // an empty mount point's folder
        {directory.path() / "file", false},              // not a folder
        {directory.path() / "file" / "Trovix", false},   // under a file
        {"/Trovix-not-there", false},                    // the root is no drive's top
        {"/proc/Trovix-not-there", true},                // the top of a mounted file system
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DataLocations::canUseDocumentsFolder(c.folder), c.usable) << c.folder;
    }
}

}  // namespace
}  // namespace trovix
