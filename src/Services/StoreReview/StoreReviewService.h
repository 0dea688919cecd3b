#pragma once

#include <memory>

#include "Core/Logging/ILogWriter.h"
#include "Platform/Review/IReviewPrompt.h"
#include "Services/Analytics/IAnalyticsService.h"
#include "Services/StoreReview/IStoreReviewService.h"

namespace trovix {

// Requests the rating prompt each time it is asked (no threshold or once-only rule here),
// then logs "Store review requested" and the "review_prompt" event.
class StoreReviewService final : public IStoreReviewService {
public:
    StoreReviewService(std::shared_ptr<IAnalyticsService> analytics,
                       std::shared_ptr<ILogWriter> logger,
                       std::shared_ptr<IReviewPrompt> prompt = std::make_shared<NoReviewPrompt>())
        : analytics_(std::move(analytics)),
          logger_(std::move(logger)),
          prompt_(std::move(prompt)) {}

    void askForReview() override;

private:
    std::shared_ptr<IAnalyticsService> analytics_;
    std::shared_ptr<ILogWriter> logger_;
    std::shared_ptr<IReviewPrompt> prompt_;
};

}  // namespace trovix
