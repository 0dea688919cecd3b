#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "Platform/Analytics/IAnalyticsPlatform.h"
#include "Platform/Clock/WallClock.h"

namespace trovix {

// Usage analytics kept on this machine only: one JSON object per line in analytics.jsonl in
// the documents directory, appended, never sent anywhere.
//   {"time":"2026-12-13T19:20:00.123Z","type":"event","name":"seg_save","parameters":{}}
//   {"time":"...","type":"user_property","name":"audio_rec","value":"on"}
class JsonLinesAnalyticsPlatform final : public IAnalyticsPlatform {
public:
    static constexpr const char* kFileName = "analytics.jsonl";

    struct Entry {
        std::string time;
        std::string type;  // "event" or "user_property"
        std::string name;
        Parameters parameters;  // events
        std::string value;      // user properties
    };

    JsonLinesAnalyticsPlatform(std::filesystem::path file, std::shared_ptr<const IWallClock> clock);

    void configure() override;
    void logEvent(const std::string& name, const Parameters& parameters) override;
    void setUserProperty(const std::string& value, const std::string& name) override;

    // Every readable entry of a log, in order; damaged lines are skipped.
    static std::vector<Entry> read(const std::filesystem::path& file);
    // "2026-12-13T19:20:00.123Z"
    static std::string isoTime(Date date);

private:
    void append(const std::string& line);

    const std::filesystem::path file_;
    std::shared_ptr<const IWallClock> clock_;
    std::mutex mutex_;
    bool checkedTail_ = false;  // guarded by mutex_
};

}  // namespace trovix
