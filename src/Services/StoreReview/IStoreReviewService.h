#pragma once

namespace trovix {

class IStoreReviewService {
public:
    virtual ~IStoreReviewService() = default;
    // Asks for the rating prompt; the operating system decides whether one appears.
    virtual void askForReview() = 0;
};

}  // namespace trovix
