/*
 * Checks how many processors the program counts as usable and how many media threads follow from
 * that. The count starts from the affinity and is lowered by cgroup v2 quotas, which the tests
 * supply as files in a temporary tree. The last tests use the real affinity of the running thread
 * and the thread numbers chosen for given counts.
 */
#include <gtest/gtest.h>
#include <sched.h>

#include <fstream>

#include "Affinity.h"
#include "Platform/Media/MediaThreads.h"
#include "Platform/Process/UsableProcessors.h"
#include "TemporaryDirectory.h"

namespace trovix {
namespace {

using testing::TemporaryDirectory;

void writeText(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

TEST(UsableProcessorsTest, AQuotaIsWholeProcessorsRoundedUp) {
    // The text is a quota and a period, and their quotient is rounded up: 150000 / 100000 is 1.5
    // and gives 2, while 1000 / 1000000 still gives 1. A zero, a sign, an exponent, a missing
    // period or a number too large for 64 bits gives no limit instead of a wrong one.
    const struct {
        const char* cpuMax;
        std::optional<unsigned> processors;
    } cases[] = {
        {"max 100000", std::nullopt}, {"max 100000\n", std::nullopt},
        {"200000 100000\n", 2},       {"150000 100000", 2},
        {"50000 100000", 1},          {"1000 1000000", 1},
        {"1600000 100000", 16},       {"0 100000", std::nullopt},
        {"200000 0", std::nullopt},   {"", std::nullopt},
        {"200000", std::nullopt},     {"-200000 100000", std::nullopt},
        {"2e5 100000", std::nullopt}, {"99999999999999999999 1", std::nullopt},
    };
    for (const auto& [cpuMax, processors] : cases) {
        EXPECT_EQ(UsableProcessors::processorsOfQuota(cpuMax), processors) << '"' << cpuMax << '"';
    }
}

// A cgroup v2 hierarchy as the kernel lays it out, in a folder of the test's: the process in
// system.slice/trovix-record.service.
class UsableProcessorsTreeTest : public ::testing::Test {
protected:
    void member(const std::string& line) { writeText(membership(), line); }
    // An empty group name puts cpu.max at the top of the hierarchy.
    void quota(const std::string& group, const std::string& cpuMax) {
        writeText(hierarchy() / group / "cpu.max", cpuMax);
    }
    unsigned count(unsigned affinity) {
        return UsableProcessors::count(affinity, membership(), hierarchy());
    }
    std::filesystem::path membership() const { return home_.path() / "proc-self-cgroup"; }
    std::filesystem::path hierarchy() const { return home_.path() / "cgroup"; }

private:
    TemporaryDirectory home_;
};

TEST_F(UsableProcessorsTreeTest, TheAffinityIsLoweredByTheTightestQuotaOnTheWayToTheRoot) {
    member("0::/system.slice/trovix-record.service\n");
    EXPECT_EQ(count(15), 15u) << "no cpu.max anywhere: the affinity";

    quota("system.slice/trovix-record.service", "max 100000\n");
    EXPECT_EQ(count(15), 15u) << "\"max\" sets no limit";

    // Files from earlier steps stay in place, so the service still says "max" and the 4 can come
    // only from its parent.
    quota("system.slice", "400000 100000\n");
    EXPECT_EQ(count(15), 4u) << "a limited slice limits the service in it";
    EXPECT_EQ(count(2), 2u) << "a quota never raises the affinity";

    // 1.5 processors round up to 2, which is below the slice's 4; the smallest value on the path
    // wins.
    quota("system.slice/trovix-record.service", "150000 100000\n");
    EXPECT_EQ(count(15), 2u) << "the service's own, tighter quota";
}

TEST_F(UsableProcessorsTreeTest, MissingOrForeignMembershipSetsNoLimit) {
    // Both groups are limited to one processor, so a limit applied by mistake would show as 1 in
    // place of 8.
    quota("", "100000 100000\n");
    quota("a", "100000 100000\n");
    EXPECT_EQ(count(8), 8u) << "no membership file";

    // Only a line starting with "0::" describes cgroup v2 membership; these name other
    // hierarchies, even though a folder called a exists here.
    member("12:cpu,cpuacct:/a\n1:name=systemd:/a\n");
    EXPECT_EQ(count(8), 8u) << "cgroup v1 only";

    member("0::/../../a\n");
    EXPECT_EQ(count(8), 1u) << "above its namespace's root: the root mounted here counts";

    member("0::/gone.scope\n");
    // Replaces the root's earlier limit of one, so a result of 3 shows that the new value was
    // read.
    quota("", "300000 100000\n");
    EXPECT_EQ(count(8), 3u) << "a group that is not in the hierarchy: the levels above it";
    EXPECT_EQ(count(0), 1u) << "never fewer than one";
}

TEST(UsableProcessorsTest, ThisProcessCountsItsAffinityMask) {
    const auto affinity = testing::Affinity::ofThisThread();
    ASSERT_TRUE(affinity.read);
    ASSERT_TRUE(testing::Affinity::pin(affinity.first));
    const unsigned pinned = UsableProcessors::count();
    // The mask is restored before anything is compared, because tests that run later on this
    // thread would otherwise stay pinned to one processor.
    ASSERT_TRUE(testing::Affinity::pin(affinity.own));
    EXPECT_EQ(pinned, 1u);
    // At most, not equal: a quota on the machine running the test may lower the count below the
    // mask.
    EXPECT_LE(UsableProcessors::count(), static_cast<unsigned>(CPU_COUNT(&affinity.own)));
}

TEST(MediaThreadsTest, ThreadsFollowTheUsableProcessorsUpToTheirCaps) {
    const struct {
        unsigned usable;
        const char* summary;
    } cases[] = {
        {1, "Processors: 1 usable; video encoder 1 thread, camera decoder 1 thread"},
        {2, "Processors: 2 usable; video encoder 2 threads, camera decoder 1 thread"},
        {4, "Processors: 4 usable; video encoder 4 threads, camera decoder 1 thread"},
        {8, "Processors: 8 usable; video encoder 4 threads, camera decoder 1 thread"},
        {15, "Processors: 15 usable; video encoder 4 threads, camera decoder 1 thread"},
    };
    // The encoder gets one thread per processor up to four, so 8 and 15 processors give the same
    // result as 4. The decoder stays at one thread in all these cases.
    for (const auto& [usable, summary] : cases) {
        EXPECT_EQ(MediaThreads::forProcessors(usable).summary(), summary);
    }
}

}  // namespace
}  // namespace trovix
