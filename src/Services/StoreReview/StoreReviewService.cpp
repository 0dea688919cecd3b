/*
 * The log line and the analytics event record requests, as requestReview() hands nothing back here
 * about whether a prompt appeared.
 */
#include "Services/StoreReview/StoreReviewService.h"

#include "Core/Logging/LogMacros.h"

namespace trovix {

void StoreReviewService::askForReview() {
    prompt_->requestReview();
    TROVIX_LOG_IN(logger_, LogLevel::info, "askForReview()", "Store review requested");
    analytics_->logEvent(IAnalyticsService::EventKeys::review,
                         IAnalyticsService::EventAction::prompt);
}

}  // namespace trovix
