/*
 * Pins the lookup rules of DIContainer: entries are keyed by interface type, a later registration
 * replaces an earlier one, and the plain and optional forms keep separate entries. Greeter carries
 * a number, so a test can tell which registration answered. A plain resolve that finds nothing
 * ends the program, so that path runs in a child process.
 */
#include <gtest/gtest.h>

#include "Core/DIContainer/DIContainer.h"

namespace trovix {
namespace {

class IGreeter {
public:
    virtual ~IGreeter() = default;
    virtual int id() const = 0;
};

class Greeter final : public IGreeter {
public:
    explicit Greeter(int id) : id_(id) {}
    int id() const override { return id_; }

private:
    int id_;
};

class IOther {
public:
    virtual ~IOther() = default;
};

TEST(DIContainerTest, ResolvesWhatWasRegisteredLastUnderTheSameInterface) {
    DIContainer container;
    container.registerObject<IGreeter>(std::make_shared<Greeter>(1));
    container.registerObject<IGreeter>(std::make_shared<Greeter>(2));
    const auto first = container.resolve<IGreeter>();
    EXPECT_EQ(first->id(), 2);
    EXPECT_EQ(container.resolve<IGreeter>(), first) << "the same instance every time";
}

TEST(DIContainerTest, PlainAndOptionalFormsAreDistinctKeys) {
    DIContainer container;
    container.registerObject<IGreeter>(std::make_shared<Greeter>(1));
    // The plain entry is not visible through the optional form, which answers null where the plain
    // form would stop.
    EXPECT_EQ(container.resolveOptional<IGreeter>(), nullptr);
    EXPECT_EQ(container.resolveOptional<IOther>(), nullptr);

    container.registerOptional<IGreeter>(std::make_shared<Greeter>(5));
    EXPECT_EQ(container.resolveOptional<IGreeter>()->id(), 5);
    EXPECT_EQ(container.resolve<IGreeter>()->id(), 1);

    // A registered null looks the same to the caller as no registration.
    container.registerOptional<IOther>(nullptr);
    EXPECT_EQ(container.resolveOptional<IOther>(), nullptr);
}

TEST(DIContainerDeathTest, UnregisteredPlainInterfaceStopsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    DIContainer container;
    container.registerOptional<IGreeter>(std::make_shared<Greeter>(1));
    EXPECT_DEATH(container.resolve<IGreeter>(), "DIContainer. Tried to get unregistered object");
    // For the plain form a registered null counts as unregistered.
    container.registerObject<IOther>(nullptr);
    EXPECT_DEATH(container.resolve<IOther>(), "DIContainer. Tried to get unregistered object");
}

TEST(DIContainerTest, SharedInstanceIsOneForTheProcess) {
    EXPECT_EQ(&DIContainer::shared(), &DIContainer::shared());
}

}  // namespace
}  // namespace trovix
