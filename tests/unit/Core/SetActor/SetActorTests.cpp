/*
 * Checks which reactions a SetActor over a three-member enum runs when its set of options changes,
 * and in what order. Most tests register reactions through Fixture, whose callbacks append a name
 * to one shared list, then change the set and compare that list with the expected names. Reactions
 * have to be added before the change they are meant to see, because one added while a change is
 * being evaluated first runs at the next change.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/SetActor/SetActor.h"

namespace trovix {
namespace {

enum class Option { a, b, c };
using Actor = SetActor<Option>;
using Action = Actor::Action;
using Execution = Actor::ExecutionType;

struct Fixture {
    Actor actor;
    std::vector<std::string> fired;

    void add(Action action, std::string name, Execution type = Execution::eternal) {
        // The callback keeps a pointer to this fixture and its own copy of the name, so the
        // fixture must stay in place for as long as the actor can fire.
        actor.addReaction(std::move(action), type, [this, name] { fired.push_back(name); });
    }
};

TEST(SetActorTest, ReactionsMatchTheExactChange) {
    struct Step {
        const char* description;
        Actor::Options assigned;
        std::vector<std::string> expected;
    };
    // Runs one sequence of assignments against the same reactions.
    const std::vector<Step> steps = {
        {"insert a", {Option::a}, {"change", "+a"}},
        {"insert a again: nothing inserted", {Option::a}, {"change"}},
        {"replace a by b: insertion before removal", {Option::b}, {"change", "+b", "-a"}},
        {"insert a and c together", {Option::a, Option::b, Option::c}, {"change", "+ac"}},
        {"remove everything", {}, {"change", "empty", "-abc"}},
        {"assign empty again", {}, {"change", "empty"}},
    };
    Fixture f;
    f.add(Action::onChange(), "change");
    f.add(Action::onEmpty(), "empty");
    f.add(Action::onInsertion({Option::a}), "+a");
    f.add(Action::onInsertion({Option::b}), "+b");
    f.add(Action::onInsertion({Option::c}), "+c");
    // An insertion matches on the whole set of new members: going from {b} to {a, b, c} inserts
    // {a, c}, so this one fires while "+a" and "+c" stay silent.
    f.add(Action::onInsertion({Option::a, Option::c}), "+ac");
    f.add(Action::onRemoval({Option::a}), "-a");
    f.add(Action::onRemoval({Option::a, Option::b, Option::c}), "-abc");
    for (const auto& step : steps) {
        SCOPED_TRACE(step.description);
        // Only the record is cleared; the actor keeps its options, so each step's change is
        // measured from the set the step before it left.
        f.fired.clear();
        f.actor.setOptions(step.assigned);
        EXPECT_EQ(f.fired, step.expected);
    }
}

TEST(SetActorTest, InsertAndRemoveOneMember) {
    Fixture f;
    f.add(Action::onInsertion({Option::a}), "+a");
    f.add(Action::onRemoval({Option::a}), "-a");
    f.actor.insert(Option::a);
    // The member is already present, so nothing is inserted and "+a" is not recorded twice.
    f.actor.insert(Option::a);
    f.actor.remove(Option::a);
    EXPECT_EQ(f.fired, (std::vector<std::string>{"+a", "-a"}));
    EXPECT_FALSE(f.actor.contains(Option::a));
}

TEST(SetActorTest, OnceFiresOnFirstMatchOnlyEternalEveryTime) {
    Fixture f;
    f.add(Action::onInsertion({Option::a}), "once", Execution::once);
    f.add(Action::onInsertion({Option::a}), "eternal");
    for (int i = 0; i < 3; ++i) {
        f.actor.insert(Option::a);
        f.actor.remove(Option::a);
    }
    // The first round records both names in the order they were added; the two later rounds add
    // only "eternal", which makes four entries.
    EXPECT_EQ(f.fired, (std::vector<std::string>{"once", "eternal", "eternal", "eternal"}));
    // A spent once reaction leaves the list, so just the eternal one remains.
    EXPECT_EQ(f.actor.reactions().size(), 1u);
}

TEST(SetActorTest, ConstructionWithMembersFiresNothing) {
    int calls = 0;
    Actor actor({Option::a, Option::b});
    actor.addReaction(Action::onRemoval({Option::b}), Execution::eternal, [&] { ++calls; });
    EXPECT_EQ(calls, 0);
    actor.remove(Option::b);
    EXPECT_EQ(calls, 1);
}

TEST(SetActorTest, NestedAssignmentRunsInsideTheOuterEvaluation) {
    Fixture f;
    // Inserting a makes a block insert b at once; the outer evaluation then finishes with its
    // own sets (a inserted), so "+a-late" still fires after the nested one.
    f.actor.addReaction(Action::onInsertion({Option::a}), Execution::eternal, [&] {
        f.fired.push_back("+a");
        f.actor.insert(Option::b);
    });
    // This fires between the other two, since the nested insert completes its own evaluation
    // before returning to the outer one.
    f.add(Action::onInsertion({Option::b}), "+b");
    f.add(Action::onInsertion({Option::a}), "+a-late");
    f.actor.insert(Option::a);
    EXPECT_EQ(f.fired, (std::vector<std::string>{"+a", "+b", "+a-late"}));
    EXPECT_EQ(f.actor.options(), (Actor::Options{Option::a, Option::b}));
}

TEST(SetActorTest, OnceReactionFiredInANestedEvaluationDoesNotFireAgainOutside) {
    Fixture f;
    f.actor.addReaction(Action::onChange(), Execution::once, [&] { f.fired.push_back("once"); });
    f.actor.addReaction(Action::onInsertion({Option::a}), Execution::eternal,
                        [&] { f.actor.insert(Option::b); });
    // Inserting a triggers the insertion of b, which makes two changes, one nested in the other,
    // yet "once" may be recorded a single time.
    f.actor.insert(Option::a);
    EXPECT_EQ(f.fired, (std::vector<std::string>{"once"}));
}

TEST(SetActorTest, ReactionAddedDuringEvaluationWaitsForTheNextChange) {
    Fixture f;
    f.actor.addReaction(Action::onChange(), Execution::once,
                        [&] { f.add(Action::onChange(), "added"); });
    f.actor.insert(Option::a);
    EXPECT_TRUE(f.fired.empty());
    f.actor.insert(Option::b);
    EXPECT_EQ(f.fired, (std::vector<std::string>{"added"}));
}

}  // namespace
}  // namespace trovix
