#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace trovix {

struct PhoneRecord {
    std::string name;  // the file's name: what the page asks for
    std::filesystem::path file;
    bool saved = false;
    double start = 0;  // seconds since the epoch
    double duration = 0;
    // The frames the capture clock says it should hold and those written; -1 when not known
    // (recorded before the timeline kept them).
    long long framesExpected = -1;
    long long framesWritten = -1;
};

// Time between two segments that was not recorded, and why.
struct PhoneGap {
    double from = 0;  // seconds since the epoch
    double to = 0;
    std::string cause;  // "power-cut", "camera-lost", "storage", "parking", "stopped", "unknown"
    std::string words;  // "power cut", as the list says it
};

// A kept moment as the page tells it.
struct PhoneIncident {
    std::string id;
    std::string kind;    // "protect", "impact", "saved", "parked-impact"
    std::string reason;  // "Impact 4.1 g", as the car's list says it
    std::string kept;    // "2 segments kept", "1 of 2 segments left", "being kept"
    double time = 0;     // the moment, in seconds since the epoch
    std::optional<double> peakG;
    std::optional<double> latitude;
    std::optional<double> longitude;
    std::optional<double> speed;  // metres per second
    // Its segments' names, oldest first, with "awaited", "kept" or "gone".
    std::vector<std::pair<std::string, std::string>> segments;
    std::string first;           // the oldest kept segment's name; empty while none is kept
    std::filesystem::path clip;  // where its clip is once made (empty: no clips here)
    std::string
        clipName;  // the name it is saved under ("Trovix 2027-01-02 18-00-47 protected.mp4")
    // "In the office", "Not yet in the office": whether a fleet's bucket has it; empty where the
    // car uploads to none.
    std::string office = {};
};

// The card the videos are on: its wear and the last read-back of a segment from it.
struct PhoneCard {
    bool known = false;  // whether the card's wear is known (false: the figures are none)
    double wearPercent = 0;
    long long bytesWritten = 0;
    long long capacity = 0;
    double endurance = 0;             // full writes it is rated for
    std::optional<double> replaceBy;  // seconds since the epoch; none while nothing is written
    std::string check;                // "", "passed", "mismatch" or "unreadable"
    std::string checkWords;           // as the car's settings say it
    std::string checkedSegment;
    double checkTime = 0;  // seconds since the epoch
};

struct RecorderSnapshot {
    bool recording = false;
    std::string status;     // the current one: an outcome that passed is not said any more
    double statusTime = 0;  // when it began, in seconds since the epoch
    std::vector<PhoneRecord> records;      // temporary then saved, newest first in each
    std::vector<PhoneGap> gaps;            // between all segments, newest first
    std::vector<PhoneIncident> incidents;  // newest first
    std::optional<PhoneCard> card;         // none where segments are not chained
};

// What the phone page may see of the recorder and ask of it. Callable from any thread: a
// snapshot is answered without waiting on the main queue; a command runs there and is waited
// for, boundedly (false when it could not be done or was not done in time).
class IPhoneAccessRecorder {
public:
    virtual ~IPhoneAccessRecorder() = default;
    virtual RecorderSnapshot snapshot() const = 0;
    virtual bool startRecording() = 0;
    virtual bool stopRecording() = 0;
    virtual bool protect() = 0;
    virtual bool save(const PhoneRecord& record) = 0;
    virtual bool remove(const PhoneRecord& record) = 0;
};

}  // namespace trovix
