#pragma once

#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace trovix {

// Holds a set of options and runs reactions whenever the set is assigned: when exactly a
// given group was inserted, when exactly a given group was removed, when the set is empty
// after the change, or on every change. Owners change one option per assignment.
// Main thread only; reactions run synchronously on the assigning thread.
template <typename Option>
class SetActor {
public:
    using Options = std::set<Option>;

    enum class ExecutionType { once, eternal };

    class Action {
    public:
        enum class Kind { onInsertion, onRemoval, onEmpty, onChange };

        static Action onInsertion(Options options) {
            return {Kind::onInsertion, std::move(options)};
        }
        static Action onRemoval(Options options) { return {Kind::onRemoval, std::move(options)}; }
        static Action onEmpty() { return {Kind::onEmpty, {}}; }
        static Action onChange() { return {Kind::onChange, {}}; }

        Kind kind() const { return kind_; }
        const Options& options() const { return options_; }

    private:
        Action(Kind kind, Options options) : kind_(kind), options_(std::move(options)) {}

        Kind kind_;
        Options options_;
    };

    class Reaction {
    public:
        Reaction(Action action, ExecutionType executionType, std::function<void()> actionBlock)
            : action(std::move(action)),
              executionType(executionType),
              actionBlock(std::move(actionBlock)) {}

        const Action action;
        const ExecutionType executionType;
        const std::function<void()> actionBlock;

    private:
        friend class SetActor;
        bool fired_ = false;  // for `once` reactions, set when it has run
    };

    explicit SetActor(Options options = {}) : options_(std::move(options)) {
        evaluate(Options{}, options_);
    }

    const Options& options() const { return options_; }

    // Every assignment runs the reactions, even when the set did not change.
    void setOptions(Options options) {
        Options old = std::exchange(options_, std::move(options));
        evaluate(old, options_);
    }
    void insert(Option option) {
        Options updated = options_;
        updated.insert(option);
        setOptions(std::move(updated));
    }
    void remove(Option option) {
        Options updated = options_;
        updated.erase(option);
        setOptions(std::move(updated));
    }
    bool contains(Option option) const { return options_.count(option) != 0; }

    // Owners append reactions here; they run in list order.
    std::vector<std::shared_ptr<Reaction>>& reactions() { return reactions_; }

    std::shared_ptr<Reaction> addReaction(Action action, ExecutionType executionType,
                                          std::function<void()> actionBlock) {
        auto reaction =
            std::make_shared<Reaction>(std::move(action), executionType, std::move(actionBlock));
        reactions_.push_back(reaction);
        return reaction;
    }

private:
    using Kind = typename Action::Kind;

    static Options difference(const Options& from, const Options& without) {
        Options result;
        std::set_difference(from.begin(), from.end(), without.begin(), without.end(),
                            std::inserter(result, result.end()));
        return result;
    }

    // Runs reactions for a change from `old` to `now`. The reaction list is looked at as it was
    // when evaluation began; a nested assignment from a block runs its own evaluation at once.
    // Sets are taken by value because a block may reassign `options_` underneath us.
    void evaluate(const Options old, const Options now) {
        const auto snapshot = reactions_;
        const Options inserted = difference(now, old);
        const Options removed = difference(old, now);
        const auto fireAll = [&](Kind kind, const Options* match) {
            for (const auto& reaction : snapshot) {
                if (reaction->action.kind() == kind &&
                    (match == nullptr || reaction->action.options() == *match)) {
                    fire(reaction);
                }
            }
        };
        fireAll(Kind::onChange, nullptr);
        if (now.empty()) {
            fireAll(Kind::onEmpty, nullptr);
        }
        fireAll(Kind::onInsertion, &inserted);
        fireAll(Kind::onRemoval, &removed);
    }

    void fire(const std::shared_ptr<Reaction>& reaction) {
        if (reaction->executionType == ExecutionType::once) {
            // A nested evaluation may already have run it; the outer snapshot still lists it.
            if (reaction->fired_) {
                return;
            }
            reaction->fired_ = true;
        }
        reaction->actionBlock();
        if (reaction->executionType == ExecutionType::once) {
            reactions_.erase(std::remove(reactions_.begin(), reactions_.end(), reaction),
                             reactions_.end());
        }
    }

    Options options_;
    std::vector<std::shared_ptr<Reaction>> reactions_;
};

}  // namespace trovix
