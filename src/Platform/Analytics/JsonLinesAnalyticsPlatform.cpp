/*
 * Appends analytics records to a local log as one JSON object per line, and reads such a log back.
 * Both kinds of record are stamped with the clock's time and go through append(), which opens and
 * closes the file for each line under a mutex. Failures to create the folder or open the file lose
 * the record silently. Reading is equally tolerant and passes over lines it can't use.
 */
#include "Platform/Analytics/JsonLinesAnalyticsPlatform.h"

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <nlohmann/json.hpp>

namespace trovix {

JsonLinesAnalyticsPlatform::JsonLinesAnalyticsPlatform(std::filesystem::path file,
                                                       std::shared_ptr<const IWallClock> clock)
    : file_(std::move(file)), clock_(std::move(clock)) {}

void JsonLinesAnalyticsPlatform::configure() {
    std::error_code ignored;
    // An error here is not reported; if the folder is still missing later, append() fails to open
    // the file and drops the line.
    std::filesystem::create_directories(file_.parent_path(), ignored);
}

std::string JsonLinesAnalyticsPlatform::isoTime(Date date) {
    return isoTimeText(date);
}

void JsonLinesAnalyticsPlatform::logEvent(const std::string& name, const Parameters& parameters) {
    nlohmann::json line = {{"time", isoTime(clock_->now())},
                           {"type", "event"},
                           {"name", name},
                           {"parameters", parameters}};
    // An indent of -1 keeps the object on one line, and line breaks inside strings come out
    // escaped, so a record can't split. The replace handler substitutes invalid UTF-8, where the
    // default one would throw towards the caller.
    append(line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void JsonLinesAnalyticsPlatform::setUserProperty(const std::string& value,
                                                 const std::string& name) {
    nlohmann::json line = {{"time", isoTime(clock_->now())},
                           {"type", "user_property"},
                           {"name", name},
                           {"value", value}};
    append(line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void JsonLinesAnalyticsPlatform::append(const std::string& line) {
    std::lock_guard lock(mutex_);
    // Opened for reading too, because the tail check below reads the last byte.
    const int fd = ::open(file_.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        return;  // analytics never fail towards the caller
    }
    std::string text;
    // Done once per object, at the first successful open. If the file ends in a cut-off
    // {"time":"20, the text written is a line break, the new record and a line break; read() then
    // skips the fragment and keeps the record.
    if (!checkedTail_) {
        // A line cut off by a crash must not swallow the next one: start on a fresh line.
        checkedTail_ = true;
        // Starting from a line break means an empty file or a failed read adds no extra one.
        char last = '\n';
        // Moving the offset does no harm: O_APPEND makes the write go to the end anyway.
        const off_t size = ::lseek(fd, 0, SEEK_END);
        if (size > 0 && ::pread(fd, &last, 1, size - 1) == 1 && last != '\n') {
            text.push_back('\n');
        }
    }
    text += line;
    text.push_back('\n');
    // One write per line: with O_APPEND, lines from concurrent writers never interleave.
    [[maybe_unused]] const ssize_t written = ::write(fd, text.data(), text.size());
    ::close(fd);
}

std::vector<JsonLinesAnalyticsPlatform::Entry> JsonLinesAnalyticsPlatform::read(
    const std::filesystem::path& file) {
    std::vector<Entry> entries;
    // A missing file gives a stream that yields no lines, hence an empty result.
    std::ifstream stream(file);
    std::string line;
    while (std::getline(stream, line)) {
        // With exceptions turned off, bad syntax gives a discarded value instead of a throw.
        const auto object = nlohmann::json::parse(line, nullptr, false);
        if (object.is_discarded() || !object.is_object()) {
            continue;
        }
        Entry entry;
        try {
            entry.time = object.at("time").get<std::string>();
            entry.type = object.at("type").get<std::string>();
            entry.name = object.at("name").get<std::string>();
            if (entry.type == "event") {
                entry.parameters = object.at("parameters").get<Parameters>();
            } else if (entry.type == "user_property") {
                entry.value = object.at("value").get<std::string>();
            } else {
                // A record of another type is left out even though its common fields were
                // readable.
                continue;
            }
        } catch (const nlohmann::json::exception&) {
            continue;  // a line of the right syntax but the wrong shape
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

}  // namespace trovix
