/*
 * Adapts Qt's media player to the movie player interface. Calls pass down to the Qt objects, whose
 * signals return through the two private handlers. Those handlers share the reporting state below
 * with the public methods, which reset it whenever playback moves to another place.
 */
#pragma once

#include <QObject>
#include <memory>

#include "Platform/Media/IMoviePlayer.h"

class QAudioOutput;
class QMediaPlayer;
class QVideoSink;

namespace trovix {

// The movie player on Qt Multimedia. The picture goes to `videoSink()`, which the screen
// paints; the sound to the default output.
class QtMoviePlayer final : public QObject, public IMoviePlayer {
public:
    QtMoviePlayer();
    ~QtMoviePlayer() override;

    void replaceCurrentItem(const std::filesystem::path& file) override;
    bool hasCurrentItem() const override;
    void play() override;
    void pause() override;
    bool isPlaying() const override;
    void seek(double seconds, std::function<void(bool finished)> completion) override;
    double currentTime() const override;
    std::optional<double> itemDuration() const override;
    void setPeriodicTimeObserver(double interval, std::function<void(double)> observer) override;
    void removeTimeObserver() override;
    void setFailureHandler(std::function<void(const std::string&)> handler) override;

    QVideoSink* videoSink() const { return sink_; }
    QMediaPlayer* mediaPlayer() const { return player_; }

private:
    void positionChanged(qint64 milliseconds);
    void reachedEnd();

    // The three Qt objects are children of this one, which deletes them; the getters only lend
    // them out.
    QMediaPlayer* player_;
    QAudioOutput* audio_;
    QVideoSink* sink_;
    std::filesystem::path file_;
    std::function<void(double)> observer_;
    // In milliseconds, and never below 1.
    qint64 observerInterval_ = 1000;
    // Index of the last interval reported, or -1 for none.
    qint64 lastReported_ = -1;
    bool ended_ = false;
    std::function<void(const std::string&)> failure_;
};

}  // namespace trovix
