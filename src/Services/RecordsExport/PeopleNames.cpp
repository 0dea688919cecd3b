/*
 * Builds file names that a person can read and that removable drives accept. Segments get the
 * prefix and local time, clips also a reason, and other files keep their own name. Each result
 * passes through validOnRemovableDrives(), which replaces refused characters, shortens and trims.
 */
#include "Services/RecordsExport/PeopleNames.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>

#include "Services/RecordsManager/Record.h"

namespace trovix::PeopleNames {
namespace {

constexpr const char* kPrefix = "Trovix";
constexpr std::size_t kLongestName = 255;  // bytes: the strictest of the drives' limits

// "2027-01-02 18-00-47": hyphens in the time, since FAT refuses ':'. The second is the one the
// moment fell in (never rounded up into the next).
std::string localStamp(Date date) {
    // Shifts the date to Unix time. floor() goes down for times before 1970 too, where a plain
    // cast would go up towards zero.
    const double unix = std::floor(date.timeIntervalSinceReferenceDate + kReferenceDateUnixSeconds);
    const auto seconds = static_cast<std::time_t>(unix);
    std::tm fields{};
    char text[32] = {};
    if (::localtime_r(&seconds, &fields) == nullptr ||
        std::strftime(text, sizeof text, "%Y-%m-%d %H-%M-%S", &fields) == 0) {
        return "unknown time";
    }
    return text;
}

}  // namespace

std::string forSegment(Date start, const std::string& extension) {
    return validOnRemovableDrives(std::string(kPrefix) + " " + localStamp(start) + extension);
}

std::string forClip(Date moment, const std::string& reason, const std::string& extension) {
    std::string stem = std::string(kPrefix) + " " + localStamp(moment);
    if (!reason.empty()) {
        stem += " " + reason;
    }
    // The stem is cleaned before the extension hides its end: a reason "Mum. " with ".mov" ends in
    // "Mum.mov", not "Mum. .mov". The second pass covers the whole name.
    return validOnRemovableDrives(validOnRemovableDrives(stem) + extension);
}

std::string impactReason(double peakG) {
    // Catches NaN, infinity and the 0 that forClipOf() passes for a missing peak; the name then
    // carries no figure.
    if (!std::isfinite(peakG) || peakG <= 0 || peakG >= 1000) {
        return "impact";
    }
    char text[16];
    // 2.34 becomes 23.4, then 23, then "2.3". to_chars writes a point in every locale and no final
    // null, so the text ends at result.ptr.
    const auto result = std::to_chars(text, text + sizeof text, std::round(peakG * 10) / 10,
                                      std::chars_format::fixed, 1);
    return "impact " + std::string(text, result.ptr) + " g";
}

std::string forClipOf(const Incident& incident) {
    std::string reason;
    switch (incident.kind) {
        case Incident::Kind::protect:
            reason = kProtectedReason;
            break;
        case Incident::Kind::impact:
            reason = impactReason(incident.peakG.value_or(0));
            break;
        case Incident::Kind::parkedImpact:
            reason = "parked " + impactReason(incident.peakG.value_or(0));
            break;
        case Incident::Kind::saved:
            reason = "saved";
            break;
    }
    return forClip(incident.moment, reason);
}

std::string forFile(const std::filesystem::path& file) {
    // A .gpx file is looked up through the .mov path beside it, so both get the same name apart
    // from the extension. The comparison is case-sensitive: ".MOV" keeps its own name.
    auto asMovie = file;
    asMovie.replace_extension(".mov");
    const std::string extension = file.extension().string();
    if (extension == ".mov" || extension == ".gpx") {
        if (const auto record = Record::fromFile(asMovie)) {
            return forSegment(record->start, extension);
        }
    }
    return validOnRemovableDrives(file.filename().string());
}

namespace {

bool refusedOnRemovableDrives(char c) {
    // Where char is signed, the bytes of "é" are negative and would pass for control characters
    // without this cast.
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f || c == '\\' || c == '/' || c == ':' || c == '*' ||
           c == '?' || c == '"' || c == '<' || c == '>' || c == '|';
}

}  // namespace

bool isValidOnRemovableDrives(const std::string& name) {
    if (name.empty() || name.size() > kLongestName || name == "." || name == ".." ||
        name.back() == '.' || name.back() == ' ') {
        return false;
    }
    return std::none_of(name.begin(), name.end(), refusedOnRemovableDrives);
}

std::string validOnRemovableDrives(const std::string& name) {
    std::string out;
    out.reserve(name.size());
    for (const char c : name) {
        out += refusedOnRemovableDrives(c) ? '-' : c;
    }
    if (out.size() > kLongestName) {
        // out[255] is the first byte to go. If a two-byte character fills 254 and 255, the cut
        // moves back to 254 and drops it whole.
        std::size_t cut = kLongestName;
        // Back to the first byte of a UTF-8 character: a name is never cut inside one.
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        out.resize(cut);
    }
    // Comes after the cut, which may leave a dot or a space at the end.
    while (!out.empty() && (out.back() == '.' || out.back() == ' ')) {
        out.pop_back();
    }
    if (out.empty() || out == "-") {
        return kPrefix;
    }
    return out;
}

}  // namespace trovix::PeopleNames
