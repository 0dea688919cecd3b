#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Core/Logging/ILogWriter.h"
#include "Platform/Dispatch/SerialQueue.h"
#include "Services/Evidence/DeviceKey.h"
#include "Services/Evidence/EvidenceManifest.h"
#include "Services/Evidence/ISegmentEvidence.h"
#include "Services/Evidence/SegmentHashChain.h"

namespace trovix {

// The device key, the segment chain and the manifests, on a queue of their own that yields the
// processor and the disk to everything else: hashing a segment of hundreds of megabytes never
// holds up the frames being recorded, nor the main queue.
class SegmentEvidence final : public ISegmentEvidence {
public:
    // The chain of segments recorded under a documents directory.
    static std::filesystem::path journalIn(const std::filesystem::path& documentsDirectory) {
        return documentsDirectory / SegmentHashChain::kFileName;
    }

    // `key` absent: segments are chained, nothing is signed.
    SegmentEvidence(std::filesystem::path journal, std::optional<DeviceKey> key,
                    std::string recorderVersion, std::shared_ptr<ILogWriter> log);
    ~SegmentEvidence() override;

    // Opens the segment at once, so that it is hashed as it was registered even when the loop
    // moves or trims it before its turn comes; the open file is released once hashed.
    void segmentRegistered(const Record& segment) override;

    // Writes the signed manifest of a clip once every segment registered before this call is
    // in the chain; `done` is called on the evidence queue with whether it was written.
    void writeManifest(std::filesystem::path clip, std::vector<Record> sources,
                       EvidenceMoment moment, std::filesystem::path output,
                       std::function<void(bool written, const std::string& error)> done);

    // Told of each segment once it is in the chain, on the evidence queue (its bytes were then
    // just read: what was written to the card).
    void onSegmentChained(std::function<void(const SegmentHashChain::Entry&)> chained);

    const DeviceKey* key() const { return key_ ? &*key_ : nullptr; }
    const std::filesystem::path& journal() const { return chain_.file(); }
    // Returns once everything posted so far is done (tests, and a program about to end).
    void waitUntilDone();

private:
    std::optional<DeviceKey> key_;
    std::string recorderVersion_;
    std::shared_ptr<ILogWriter> log_;
    SegmentHashChain chain_;                                       // evidence queue only
    std::function<void(const SegmentHashChain::Entry&)> chained_;  // evidence queue only
    SerialQueue queue_;
};

}  // namespace trovix
