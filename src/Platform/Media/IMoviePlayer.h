#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace trovix {

// Plays one movie file at a time; the screen that shows the picture takes it from the
// implementation. Main thread; every callback comes on the main thread.
class IMoviePlayer {
public:
    virtual ~IMoviePlayer() = default;

    // Makes the file the current item, paused at its start.
    virtual void replaceCurrentItem(const std::filesystem::path& file) = 0;
    virtual bool hasCurrentItem() const = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual bool isPlaying() const = 0;
    // To the nearest whole second at or before `seconds`; `completion(true)` once there.
    virtual void seek(double seconds, std::function<void(bool finished)> completion) = 0;
    virtual double currentTime() const = 0;
    // Absent until the item has been read far enough to know it.
    virtual std::optional<double> itemDuration() const = 0;

    // Called every `interval` seconds of playback and once when the item has played to its end,
    // then with exactly the item's duration. One observer at a time.
    virtual void setPeriodicTimeObserver(double interval, std::function<void(double)> observer) = 0;
    virtual void removeTimeObserver() = 0;
    // The current item cannot be played (missing, unreadable, damaged).
    virtual void setFailureHandler(std::function<void(const std::string&)> handler) = 0;
};

}  // namespace trovix
