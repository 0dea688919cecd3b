#include "Platform/Location/NmeaReplayLocationManager.h"

#include <sstream>
#include <string>

#include "Platform/Storage/BoundedRegularFile.h"

namespace trovix {

NmeaReplayLocationManager::NmeaReplayLocationManager(const std::filesystem::path& log,
                                                     std::shared_ptr<IMainQueue> mainQueue)
    : mainQueue_(std::move(mainQueue)) {
    const auto content = BoundedRegularFile::readAll(log, kLargestLog, problem_);
    if (!content) {
        return;
    }
    std::istringstream file(*content);
    std::string line;
    while (std::getline(file, line)) {
        if (auto fix = parseRmcSentence(line)) {
            fixes_.push_back(*fix);
        }
    }
}

LocationAuthorization NmeaReplayLocationManager::authorizationStatus() const {
    return fixes_.empty() ? LocationAuthorization::denied : LocationAuthorization::authorizedAlways;
}

void NmeaReplayLocationManager::startUpdatingLocation() {
    if (running_ || fixes_.empty()) {
        return;
    }
    running_ = true;
    std::weak_ptr<NmeaReplayLocationManager> weakSelf = weak_from_this();
    mainQueue_->async([weakSelf] {
        if (auto self = weakSelf.lock()) {
            self->deliverNext();
        }
    });
}

void NmeaReplayLocationManager::deliverNext() {
    const NmeaFix& current = fixes_[next_];
    if (delegate_.didUpdateLocations) {
        delegate_.didUpdateLocations({current.fix});
    }
    next_ = (next_ + 1) % fixes_.size();
    double gap = fixes_[next_].secondsOfDay - current.secondsOfDay;
    if (gap < 0) {
        gap += 86400;  // past midnight
    }
    if (gap <= 0 || gap > 10 || next_ == 0) {
        gap = 1;  // the loop's seam, or times that say nothing useful
    }
    std::weak_ptr<NmeaReplayLocationManager> weakSelf = weak_from_this();
    mainQueue_->asyncAfter(gap, [weakSelf] {
        if (auto self = weakSelf.lock()) {
            self->deliverNext();
        }
    });
}

}  // namespace trovix
