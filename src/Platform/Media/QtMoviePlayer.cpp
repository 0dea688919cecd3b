/*
 * Drives a QMediaPlayer and turns its signals into the observer and failure callbacks. Callers
 * speak in seconds and the player in milliseconds, so the conversion happens at this border.
 * Position signals are thinned to one report per interval, and the end of the media is reported
 * separately with the full duration. The `ended_` flag ties these together: it silences later
 * position signals and fixes the current time until playback, a seek or a new file clears it.
 */
#include "Platform/Media/QtMoviePlayer.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QUrl>
#include <QVideoSink>
#include <cmath>

namespace trovix {

QtMoviePlayer::QtMoviePlayer()
    : player_(new QMediaPlayer(this)), audio_(new QAudioOutput(this)), sink_(new QVideoSink(this)) {
    player_->setAudioOutput(audio_);
    player_->setVideoSink(sink_);
    connect(player_, &QMediaPlayer::positionChanged, this,
            [this](qint64 position) { positionChanged(position); });
    connect(player_, &QMediaPlayer::mediaStatusChanged, this,
            [this](QMediaPlayer::MediaStatus status) {
                if (status == QMediaPlayer::EndOfMedia) {
                    reachedEnd();
                } else if (status == QMediaPlayer::InvalidMedia && failure_) {
                    failure_(player_->errorString().toStdString());
                }
            });
    connect(player_, &QMediaPlayer::errorOccurred, this,
            [this](QMediaPlayer::Error, const QString& message) {
                if (failure_) {
                    failure_(message.toStdString());
                }
            });
}

QtMoviePlayer::~QtMoviePlayer() {
    // Stops while the members still exist, since the handlers for signals raised here read them.
    player_->stop();
}

void QtMoviePlayer::replaceCurrentItem(const std::filesystem::path& file) {
    file_ = file;
    ended_ = false;
    // No real step is negative, so -1 lets the first position of the new file be reported.
    lastReported_ = -1;
    player_->setSource(QUrl::fromLocalFile(QString::fromStdString(file.string())));
    player_->setPosition(0);
}

bool QtMoviePlayer::hasCurrentItem() const {
    return !file_.empty();
}

void QtMoviePlayer::play() {
    ended_ = false;
    player_->play();
}

void QtMoviePlayer::pause() {
    if (ended_) {
        return;  // stopped at the end already; pausing would start loading it again
    }
    player_->pause();
}

bool QtMoviePlayer::isPlaying() const {
    return player_->playbackState() == QMediaPlayer::PlayingState;
}

void QtMoviePlayer::seek(double seconds, std::function<void(bool)> completion) {
    ended_ = false;
    // Forgets the last step, so landing in the same interval again is still reported during
    // playback.
    lastReported_ = -1;
    player_->setPosition(std::llround(std::max(0.0, seconds) * 1000));
    if (completion) {
        completion(true);
    }
}

double QtMoviePlayer::currentTime() const {
    // The duration replaces the player's own position after the end, so this agrees with the last
    // value the observer received.
    if (ended_) {
        if (auto duration = itemDuration()) {
            return *duration;
        }
    }
    return static_cast<double>(player_->position()) / 1000.0;
}

std::optional<double> QtMoviePlayer::itemDuration() const {
    const qint64 duration = player_->duration();
    // The player gives 0 while the duration is not known yet.
    if (duration <= 0) {
        return std::nullopt;
    }
    return static_cast<double>(duration) / 1000.0;
}

void QtMoviePlayer::setPeriodicTimeObserver(double interval, std::function<void(double)> observer) {
    // Kept at 1 ms or more because positionChanged divides by it; 0.0004 s would otherwise round
    // to 0.
    observerInterval_ = std::max<qint64>(1, std::llround(interval * 1000));
    observer_ = std::move(observer);
    lastReported_ = -1;
}

void QtMoviePlayer::removeTimeObserver() {
    observer_ = nullptr;
}

void QtMoviePlayer::setFailureHandler(std::function<void(const std::string&)> handler) {
    failure_ = std::move(handler);
}

void QtMoviePlayer::positionChanged(qint64 milliseconds) {
    if (!observer_ || !isPlaying() || ended_) {
        return;
    }
    // Positions are grouped by whole intervals: with 500 ms, 1010 and 1240 both fall in step 2 and
    // give one report of 1.0, then 1510 gives 1.5.
    const qint64 step = milliseconds / observerInterval_;
    if (step != lastReported_) {
        lastReported_ = step;
        // Calls a copy, so the observer may remove or replace itself while it runs.
        auto observer = observer_;
        observer(static_cast<double>(step * observerInterval_) / 1000.0);
    }
}

void QtMoviePlayer::reachedEnd() {
    // Set before the observer is called, so that currentTime already answers with the duration
    // from inside it.
    ended_ = true;
    if (observer_) {
        auto observer = observer_;
        observer(itemDuration().value_or(currentTime()));
    }
}

}  // namespace trovix
