#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Clock/WallClock.h"
#include "Services/Evidence/DeviceKey.h"
#include "Services/Location/Location.h"
#include "Services/RecordsManager/Record.h"

namespace trovix {

// What happened at the moment a clip is about.
struct EvidenceMoment {
    Date time;
    std::string reason;  // "protect", "impact", "save", "parking impact"
    std::optional<Coordinate> place;
    std::optional<double> speed;  // metres per second
    std::optional<double> impactPeakG;
};

// The signed description of a clip: which device made it, with which version, its hash and
// size, the segments it was cut from (their hashes, their times in UTC and local time, their
// place in the segment chain and the chain's hash there), and the moment.
//
// The signature is Ed25519 over the canonical form (CanonicalJson.h) of the whole manifest
// without its "signature" member. It is kept inside the manifest rather than in a file of its
// own: the clip and its manifest travel as two files, and a signature that cannot be lost on
// the way is worth more than one that is easier to compute. Signing values rather than bytes
// lets the manifest be read, pretty-printed or carried through a mail program and still check,
// while any changed value breaks it.
class EvidenceManifest {
public:
    static constexpr const char* kFormat = "trovix-evidence-manifest 1";

    // `<clip name>.json` beside the clip.
    static std::filesystem::path fileFor(const std::filesystem::path& clip);

    // `journal` is the segment chain the sources are looked up in, by their content.
    EvidenceManifest(const DeviceKey& key, std::filesystem::path journal,
                     std::string recorderVersion);

    // Hashes the clip and its sources (as they are now) and writes the signed manifest to
    // `output`, whole or not at all. False, with `error` set, when a file cannot be read or
    // the manifest written. A source not found in the chain is described without a place in it.
    bool write(const std::filesystem::path& clip, const std::vector<Record>& sources,
               const EvidenceMoment& moment, const std::filesystem::path& output,
               std::string& error) const;

    struct Expectations {
        std::optional<std::string> device;             // the fingerprint the signer must have
        std::optional<std::filesystem::path> journal;  // the chain the sources must be in
    };
    struct Verdict {
        bool intact = false;
        std::string device;                // the signer's fingerprint, when the manifest names one
        std::vector<std::string> checked;  // what held, one line each
        std::vector<std::string> refused;  // what did not
    };
    static Verdict verify(const std::filesystem::path& clip, const std::filesystem::path& manifest,
                          const Expectations& expectations);

private:
    const DeviceKey& key_;
    std::filesystem::path journal_;
    std::string recorderVersion_;
};

}  // namespace trovix
