#include "Platform/Location/NmeaReplayLocationManager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>
#include <string>

namespace trovix {

NmeaReplayLocationManager::NmeaReplayLocationManager(const std::filesystem::path& log,
                                                     std::shared_ptr<IMainQueue> mainQueue)
    : mainQueue_(std::move(mainQueue)) {
    const int descriptor = ::open(log.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        problem_ = log.string() + " cannot be opened";
        return;
    }
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) ||
        status.st_size > kLargestLog) {
        problem_ = log.string() + " is not a regular file of at most 64 MiB";
        ::close(descriptor);
        return;
    }
    std::string content(static_cast<std::size_t>(status.st_size), '\0');
    std::size_t filled = 0;
    while (filled < content.size()) {
        const ssize_t got = ::read(descriptor, content.data() + filled, content.size() - filled);
        if (got <= 0) {
            break;
        }
        filled += static_cast<std::size_t>(got);
    }
    ::close(descriptor);
    content.resize(filled);
    std::istringstream file(content);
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
