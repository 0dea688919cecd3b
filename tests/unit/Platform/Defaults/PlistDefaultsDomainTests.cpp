#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>

#include "Platform/Defaults/PlistDefaultsDomain.h"
#include "Platform/PropertyList/PlistCodec.h"
#include "TemporaryDirectory.h"

namespace trovix {
namespace {

using testing::TemporaryDirectory;

class PlistDefaultsDomainTest : public ::testing::Test {
protected:
    std::filesystem::path file() const {
        return directory_.path() / "Preferences" / PlistDefaultsDomain::kFileName;
    }
    TemporaryDirectory directory_;
};

TEST_F(PlistDefaultsDomainTest, WrittenValuesSurviveANewInstanceRegisteredOnesDoNot) {
    {
        PlistDefaultsDomain domain(file());
        domain.registerDefaults({{"registered", true}});
        domain.setObject("int", std::int64_t{-42});
        domain.setObject("real", 300.5);
        domain.setObject("text", "1.0");
        domain.setObject("gone", true);
        domain.removeObject("gone");
        EXPECT_EQ(domain.object("registered"), PlistValue(true));
    }
    PlistDefaultsDomain reopened(file());
    EXPECT_EQ(reopened.object("int"), PlistValue(std::int64_t{-42}));
    EXPECT_EQ(reopened.object("real"), PlistValue(300.5));
    EXPECT_EQ(reopened.object("text"), PlistValue("1.0"));
    EXPECT_FALSE(reopened.object("gone"));
    EXPECT_FALSE(reopened.object("registered"));
    EXPECT_FALSE(reopened.takeProblemReport());

    const auto bytes = PlistCodec::readFile(file());
    ASSERT_TRUE(bytes);  // binary plist on disk
}

TEST_F(PlistDefaultsDomainTest, PersistentValueWinsOverRegisteredInLookupAndListing) {
    PlistDefaultsDomain domain(file());
    domain.registerDefaults({{"a", std::int64_t{1}}, {"b", std::int64_t{2}}});
    domain.setObject("a", std::int64_t{10});
    EXPECT_EQ(domain.object("a"), PlistValue(std::int64_t{10}));
    const auto all = domain.dictionaryRepresentation();
    EXPECT_EQ(all.size(), 2u);
    EXPECT_EQ(all.at("a"), PlistValue(std::int64_t{10}));
    EXPECT_EQ(all.at("b"), PlistValue(std::int64_t{2}));
}

TEST_F(PlistDefaultsDomainTest, ReadsXmlWrittenByHand) {
    std::filesystem::create_directories(file().parent_path());
    std::ofstream(file()) << PlistCodec::toXml(PlistValue::Dictionary{{"k", "v"}});
    PlistDefaultsDomain domain(file());
    EXPECT_EQ(domain.object("k"), PlistValue("v"));
}

// A damaged settings file is kept aside and the store starts empty; so is whatever stands where
// the file should that is not a regular file of a sensible size (a folder, a FIFO nobody writes,
// a link to an endless device, an oversized file), without hanging or reading without end.
TEST_F(PlistDefaultsDomainTest, DamagedFileIsKeptAsideAndTheStoreStartsEmpty) {
    const auto writing = [&](std::string contents) {
        return [this, contents] { std::ofstream(file(), std::ios::binary) << contents; };
    };
    const struct {
        const char* name;
        std::function<void()> make;
        std::optional<std::string> keptContents;
    } cases[] = {
        {"garbage", writing("bplist00 garbage"), "bplist00 garbage"},
        {"empty", writing(""), ""},
        {"a plist that is not a dictionary", writing(PlistCodec::toXml(PlistValue::Array{1, 2})),
         PlistCodec::toXml(PlistValue::Array{1, 2})},
        {"a folder", [&] { std::filesystem::create_directories(file() / "inside"); }, {}},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0); }, {}},
        {"a link to /dev/zero", [&] { std::filesystem::create_symlink("/dev/zero", file()); }, {}},
        {"larger than any settings file",
         writing(std::string(PlistCodec::kLargestFile + 1, ' ')),
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::create_directories(file().parent_path());
        c.make();
        PlistDefaultsDomain domain(file());
        EXPECT_TRUE(domain.dictionaryRepresentation().empty());
        const auto report = domain.takeProblemReport();
        ASSERT_TRUE(report);
        EXPECT_NE(report->find("damaged"), std::string::npos);
        auto aside = file();
        aside += ".damaged";
        if (c.keptContents) {
            EXPECT_EQ(testing::readTextFile(aside), *c.keptContents);
        }
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(file())));

        domain.setObject("after", true);  // the store works on from an empty state
        EXPECT_EQ(PlistDefaultsDomain(file()).object("after"), PlistValue(true));
        std::filesystem::remove(file());
        std::filesystem::remove_all(aside);
    }
}

TEST_F(PlistDefaultsDomainTest, LeftoverTemporaryFileFromAnInterruptedWriteIsIgnored) {
    {
        PlistDefaultsDomain domain(file());
        domain.setObject("value", std::int64_t{1});
    }
    auto temporary = file();
    temporary += ".tmp";
    std::ofstream(temporary, std::ios::binary) << "half-written";  // the rename never happened
    PlistDefaultsDomain domain(file());
    EXPECT_EQ(domain.object("value"), PlistValue(std::int64_t{1}));
    domain.setObject("value", std::int64_t{2});
    EXPECT_EQ(PlistDefaultsDomain(file()).object("value"), PlistValue(std::int64_t{2}));
}

TEST_F(PlistDefaultsDomainTest, UnwritableFolderIsReportedAndValuesStayInMemory) {
    const auto blocker = directory_.path() / "blocker";
    testing::writeFileOfSize(blocker, 1);
    PlistDefaultsDomain domain(blocker / PlistDefaultsDomain::kFileName);
    domain.setObject("value", true);
    EXPECT_EQ(domain.object("value"), PlistValue(true));
    EXPECT_FALSE(domain.keepsChanges()) << "for this run only";
    const auto report = domain.takeProblemReport();
    ASSERT_TRUE(report);
    EXPECT_NE(report->find("Cannot write settings"), std::string::npos);

    // Once the folder can be written, the next change is kept, and says so.
    std::filesystem::remove(blocker);
    std::filesystem::create_directories(blocker);
    domain.setObject("value", false);
    EXPECT_TRUE(domain.keepsChanges());
    EXPECT_EQ(PlistDefaultsDomain(blocker / PlistDefaultsDomain::kFileName).object("value"),
              PlistValue(false));
}

}  // namespace
}  // namespace trovix
