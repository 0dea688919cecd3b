#pragma once

namespace trovix {

// The operating system's rating prompt. Linux has none: the request is accepted and nothing
// appears (the review service logs that it asked).
class IReviewPrompt {
public:
    virtual ~IReviewPrompt() = default;
    virtual void requestReview() = 0;
};

class NoReviewPrompt final : public IReviewPrompt {
public:
    void requestReview() override {}
};

}  // namespace trovix
