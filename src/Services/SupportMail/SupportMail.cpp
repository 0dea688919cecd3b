/*
 * Builds the mail to support as data for a mail program to show. The base provider fills in
 * subject, HTML body and recipient, and the log provider takes that same mail and adds a text
 * attachment made from the configurations and storage figures it was given. plainTextBody turns
 * the HTML body into plain text and knows just the two tags that mailModel writes.
 */
#include "Services/SupportMail/SupportMail.h"

#include <charconv>
#include <cmath>

namespace trovix {

namespace {

std::string flag(bool value) {
    return value ? "true" : "false";
}

// 300 → "300.0"; 12.5 → "12.5": the shortest text that reads back as the same number.
std::string secondsText(double seconds) {
    // Infinity equals its own trunc, so isfinite has to rule it out before the cast. The 1e15
    // limit keeps the cast within long long; from there on to_chars writes the number, 1e15 as
    // "1e+15".
    if (std::isfinite(seconds) && seconds == std::trunc(seconds) && std::fabs(seconds) < 1e15) {
        return std::to_string(static_cast<long long>(seconds)) + ".0";
    }
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, seconds);
    return std::string(text, result.ptr);
}

// The search resumes after the inserted text, so a replacement that contains what is not replaced
// again. what must not be empty: an empty text is found at every position and the loop would not
// end.
void replaceAll(std::string& text, const std::string& what, const std::string& with) {
    for (auto at = text.find(what); at != std::string::npos;
         at = text.find(what, at + with.size())) {
        text.replace(at, what.size(), with);
    }
}

}  // namespace

MailComposeModel SupportMailComposeProvider::mailModel() const {
    MailComposeModel model;
    const std::string platformText = platform_.model + "-" + platform_.systemVersion;
    // An empty locale name drops the language as well, so the body then ends in "Locale: ".
    // Otherwise it reads like "English (United Kingdom) , en-GB".
    const std::string localeText = platform_.localeName.empty()
                                       ? std::string()
                                       : platform_.localeName + " , " + platform_.preferredLanguage;
    model.subject = appName + " " + appVersion;
    model.body = "<br><br><br><hr>Platform: " + platformText + "<br>Locale: " + localeText;
    model.isHTML = true;
    model.recipients = {kSupportAddress};
    return model;
}

MailComposeModel LogMailComposeProvider::mailModel() const {
    // The qualified name calls the base version directly; an unqualified call would come back here
    // without end.
    MailComposeModel model = SupportMailComposeProvider::mailModel();
    model.attachment = logAttachment();
    return model;
}

std::optional<std::pair<std::string, std::string>> LogMailComposeProvider::logAttachment() const {
    const std::string lines[] = {
        "video_audio: " + flag(videoConfig.isAudioEnabled),
        "video_quality: " + title(videoConfig.resolution) + " " + caseName(videoConfig.compression),
        "video_fps: " + std::to_string(videoConfig.frameRate),
        "video_segmentLength: " + secondsText(videoConfig.segmentLength),
        "video_segmentsInLoop: " + std::to_string(videoConfig.segmentsInLoop),
        "",
        "display_speed: " + flag(displayConfig.showSpeed),
        "display_coordinates: " + flag(displayConfig.showCoordinates),
        "display_time: " + flag(displayConfig.showTime),
        "display_heading: " + flag(displayConfig.showHeading),
        "",
        "storage_otherApps: " + std::to_string(storageStatistics.otherAppsSize),
        "storage_trovix: " + std::to_string(storageStatistics.currentAppSize),
        "storage_tempRecords: " + std::to_string(storageStatistics.tmpRecordsSize),
        "storage_available: " + std::to_string(storageStatistics.freeSpace),
        "",
    };
    // Line feeds go between entries, so each empty entry inside the list gives a blank line
    // between groups, and the empty last one makes the text end in a line feed.
    std::string text;
    for (std::size_t i = 0; i < std::size(lines); ++i) {
        text += lines[i];
        if (i + 1 < std::size(lines)) {
            text += '\n';
        }
    }
    return std::make_pair(text, std::string("log.txt"));
}

std::string plainTextBody(const MailComposeModel& model) {
    if (!model.isHTML) {
        return model.body;
    }
    // The body from mailModel becomes three line feeds, the dashes on a line of their own, then
    // the Platform and Locale lines. Other tags would stay as they are.
    std::string text = model.body;
    replaceAll(text, "<hr>", "----------\n");
    replaceAll(text, "<br>", "\n");
    return text;
}

}  // namespace trovix
