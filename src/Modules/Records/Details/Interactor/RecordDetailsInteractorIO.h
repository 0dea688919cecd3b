#pragma once

#include <memory>
#include <string>

#include "Platform/Media/IMoviePlayer.h"
#include "Services/RecordsManager/Record.h"

namespace trovix {

// How the picture fills the player view.
enum class VideoGravity { resize, resizeAspect };

struct RecordDetailsContent {
    std::string title;
    std::shared_ptr<IMoviePlayer> player;
    VideoGravity videoGravity = VideoGravity::resizeAspect;
    double duration = 0;  // whole seconds
    bool isSaveEnabled = false;
};

class RecordDetailsInteractorInput {
public:
    virtual ~RecordDetailsInteractorInput() = default;
    virtual void load(const Record& record) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void seek(double seconds) = 0;
    virtual void save(const Record& record) = 0;
    // Stops the player on it and removes its file (and route).
    virtual void deleteRecord(const Record& record) = 0;
    virtual void trackExport() = 0;
    virtual void showHintIfNeeded() = 0;
};

class RecordDetailsInteractorOutput {
public:
    virtual ~RecordDetailsInteractorOutput() = default;
    virtual void didLoad(const RecordDetailsContent& content) = 0;
    virtual void didSave(const Record& record) = 0;
    virtual void didUpdateTime(double seconds) = 0;
    virtual void didFinishPlaying() = 0;
    // The current record cannot be played; the text says so.
    virtual void didFailToPlay(const std::string& message) = 0;
    // The first-time gesture hint, shown for a moment.
    virtual void showHint(const std::string& message) = 0;
};

}  // namespace trovix
