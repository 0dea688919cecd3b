/*
 * Checks which power supply is chosen as the ignition and how its online state is read. Each case
 * builds a small copy of the kernel's power_supply tree in a temporary directory and hands its
 * root to the search, so the machine's real supplies play no part. A search that finds nothing
 * must say why, and the tests compare part of that reason.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "Platform/Power/PowerSupply.h"
#include "TemporaryDirectory.h"

namespace trovix {
namespace {

using testing::TemporaryDirectory;

// A supply laid out as the kernel does: power_supply/NAME/{type,online}, each a line.
void supply(const std::filesystem::path& root, const std::string& name, const std::string& type,
            std::optional<std::string> online) {
    std::filesystem::create_directories(root / name);
    std::ofstream(root / name / "type") << type << "\n";
    // Without a value the file is not created at all, which is a different case from a file with
    // unreadable content.
    if (online) {
        std::ofstream(root / name / "online") << *online << "\n";
    }
}

TEST(PowerSupplyTest, TheIgnitionIsTheOneMainsSupplyOrTheOneNamed) {
    struct Supply {
        const char* name;
        const char* type;
        std::optional<std::string> online;
    };
    struct Case {
        const char* name;
        std::vector<Supply> tree;
        const char* source;  // empty: found by itself
        std::optional<std::string> found;
        const char* why = "";  // a part of the reason when none is found
    };
    // Left to itself the search takes a supply only if exactly one has type Mains; a name given
    // after "power:" lifts that rule for USB, but not for a battery. The message for two adapters
    // is expected to list AC before AC2, although a directory returns its entries in no set order.
    const Case cases[] = {
        {"a laptop's adapter and battery",
         {{"ACAD", "Mains", "1"}, {"BAT0", "Battery", "1"}},
         "",
         "ACAD"},
        {"a board's USB input is not taken by itself",
         {{"usb", "USB", "1"}},
         "",
         std::nullopt,
         "no power supply of type Mains"},
        {"but is when named", {{"usb", "USB", "1"}}, "power:usb", "usb"},
        {"no supply at all", {}, "", std::nullopt, "no power supply of type Mains"},
        {"two adapters: which one is the ignition's is not guessed",
         {{"AC", "Mains", "1"}, {"AC2", "Mains", "0"}},
         "",
         std::nullopt,
         "several power supplies of type Mains (AC, AC2)"},
        {"a battery is no ignition",
         {{"BAT0", "Battery", "1"}},
         "power:BAT0",
         std::nullopt,
         "a battery"},
        {"a name that is not there",
         {{"ACAD", "Mains", "1"}},
         "power:ADP1",
         std::nullopt,
         "no power supply ADP1"},
        {"a supply without an online state",
         {{"ACAD", "Mains", std::nullopt}},
         "power:ACAD",
         std::nullopt,
         "says nothing of being online"},
        {"an online state that is not one",
         {{"ACAD", "Mains", "yes"}},
         "power:ACAD",
         std::nullopt,
         "is not a state"},
        {"none asked for", {{"ACAD", "Mains", "1"}}, "none", std::nullopt, "none"},
    };
    for (const Case& c : cases) {
        TemporaryDirectory sysfs;
        const auto root = sysfs.path() / "power_supply";
        // Made even when the case has no supplies, so that "no supply at all" means an empty
        // folder and not a missing one.
        std::filesystem::create_directories(root);
        for (const Supply& s : c.tree) {
            supply(root, s.name, s.type, s.online);
        }
        // An empty source text stands for the default-constructed source, the automatic search; it
        // is not passed to parse.
        const auto source = *c.source ? IgnitionSource::parse(c.source) : IgnitionSource();
        ASSERT_TRUE(source) << c.name;
        std::string why;
        const auto found = findIgnitionSupply(*source, root, why);
        EXPECT_EQ(found ? std::optional(found->name) : std::nullopt, c.found) << c.name;
        if (!c.found) {
            // Only a part of the reason is compared, so the rest of the message can be reworded
            // without breaking the case.
            EXPECT_NE(why.find(c.why), std::string::npos) << c.name << ": " << why;
        } else {
            EXPECT_EQ(found->folder, root / *c.found) << c.name;
        }
    }
}

TEST(PowerSupplyTest, AFolderAnywhereAndWhatItsOnlineStateSays) {
    TemporaryDirectory sysfs;
    const auto root = sysfs.path() / "power_supply";
    supply(root, "ACAD", "Mains", "1");
    std::string why;
    // The source holds a full path here, and the root passed along does not exist: the supply can
    // be found only by using the path as it stands. Its name is then the folder's last part.
    const auto found = findIgnitionSupply(
        *IgnitionSource::parse("power:" + (root / "ACAD").string()), "/nonexistent", why);
    ASSERT_TRUE(found) << why;
    EXPECT_EQ(found->name, "ACAD");

    const struct {
        const char* content;
        std::optional<bool> online;
    } states[] = {{"1\n", true},
                  {"0\n", false},
                  {"2\n", true},
                  {"", std::nullopt},
                  {"online\n", std::nullopt},
                  {"-1\n", std::nullopt}};
    for (const auto& state : states) {
        // Opening the stream truncates the old content, and the temporary is closed at the end of
        // the statement, so the read below sees exactly this state. Any whole number above zero
        // counts as online, as "2" does; a negative number, a word or nothing at all gives no
        // state.
        std::ofstream(root / "ACAD" / "online") << state.content;
        std::string error;
        EXPECT_EQ(readPowerSupplyOnline(root / "ACAD", error), state.online)
            << '"' << state.content << "\" " << error;
    }
    // A FIFO nobody writes to, where the state should be, reads as nothing at once.
    std::filesystem::remove(root / "ACAD" / "online");
    // mkfifo fails on a path that exists, hence the removal just before.
    ASSERT_EQ(::mkfifo((root / "ACAD" / "online").c_str(), 0600), 0);
    std::string error;
    EXPECT_EQ(readPowerSupplyOnline(root / "ACAD", error), std::nullopt);
    EXPECT_FALSE(error.empty());

    // A prefix with nothing after it names no supply, and an unknown prefix is refused even with a
    // name.
    EXPECT_FALSE(IgnitionSource::parse("power:"));
    EXPECT_FALSE(IgnitionSource::parse("acpi:ACAD"));
}

}  // namespace
}  // namespace trovix
