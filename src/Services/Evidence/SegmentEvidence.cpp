/*
 * Runs hashing, chaining and manifest writing as blocks on one serial queue, so the chain and the
 * callback need no lock. A registered segment is opened on the caller's thread, then hashed and
 * appended on the queue. A manifest posted later therefore finds the earlier segments already
 * handled.
 */
#include "Services/Evidence/SegmentEvidence.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Core/Logging/LogMacros.h"
#include "Platform/Process/BackgroundPriority.h"
#include "Platform/Security/FileDigest.h"

namespace trovix {
namespace {

std::optional<SegmentHashChain::Device> deviceOf(const std::optional<DeviceKey>& key) {
    if (!key) {
        return std::nullopt;
    }
    return SegmentHashChain::Device{key->fingerprint(), key->publicKeyText()};
}

}  // namespace

// The chain's device is read from the key_ member, not from the parameter, which has been moved
// from by then. This needs key_ and log_ to stay declared before chain_.
SegmentEvidence::SegmentEvidence(std::filesystem::path journal, std::optional<DeviceKey> key,
                                 std::string recorderVersion, std::shared_ptr<ILogWriter> log)
    : key_(std::move(key)),
      recorderVersion_(std::move(recorderVersion)),
      log_(std::move(log)),
      chain_(std::move(journal), deviceOf(key_), log_),
      queue_("com.quillmoor.Trovix.evidence") {
    // Posted instead of called, so that it lowers the thread running the queue and not the one
    // constructing this object.
    queue_.async([] { lowerThisThreadToBackground(); });
}

// The posted blocks use this object through a plain pointer, so they must finish before its
// members go.
SegmentEvidence::~SegmentEvidence() {
    waitUntilDone();
}

void SegmentEvidence::segmentRegistered(const Record& segment) {
    // A symbolic link as the last path component is refused, so what gets hashed is a file
    // standing under that name itself.
    const int descriptor = open(segment.file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (descriptor < 0) {
        TROVIX_LOG_WARNING(log_, "The segment " + segment.file.filename().string() +
                                     " cannot be opened to be hashed (" + std::strerror(errno) +
                                     "): it is not in the segment chain");
        return;
    }
    // The block takes over the descriptor and closes it right after hashing, before the early
    // return. Each waiting segment holds one open file until its turn.
    queue_.async([this, descriptor, segment] {
        std::string error;
        const auto digest = digestOf(descriptor, error);
        close(descriptor);
        const std::string name = segment.file.filename().string();
        if (!digest) {
            TROVIX_LOG_WARNING(log_, "The segment " + name + " cannot be read to be hashed (" +
                                         error + "): it is not in the segment chain");
            return;
        }
        const auto entry = chain_.appendSegment(name, digest->size, digest->sha256, segment.start,
                                                segment.duration);
        // A failed append gives no entry, so the callback hears only of segments that were written
        // to the chain.
        if (entry && chained_) {
            chained_(*entry);
        }
    });
}

void SegmentEvidence::writeManifest(std::filesystem::path clip, std::vector<Record> sources,
                                    EvidenceMoment moment, std::filesystem::path output,
                                    std::function<void(bool, const std::string&)> done) {
    queue_.async([this, clip = std::move(clip), sources = std::move(sources),
                  moment = std::move(moment), output = std::move(output), done = std::move(done)] {
        std::string error;
        bool written = false;
        if (!key_) {
            error = "this recorder has no device key to sign with";
        } else {
            // The manifest reads the journal from its file, so it sees what the blocks before this
            // one have appended.
            written = EvidenceManifest(*key_, chain_.file(), recorderVersion_)
                          .write(clip, sources, moment, output, error);
        }
        if (written) {
            TROVIX_LOG_INFO(log_, "Wrote the signed manifest " + output.filename().string());
        } else {
            TROVIX_LOG_WARNING(
                log_, "The manifest of " + clip.filename().string() + " was not written: " + error);
        }
        if (done) {
            done(written, error);
        }
    });
}

void SegmentEvidence::onSegmentChained(
    std::function<void(const SegmentHashChain::Entry&)> chained) {
    // The callback is swapped on the queue, where it is also read. Segments posted earlier still
    // go to the previous one, and an empty function turns reporting off.
    queue_.async([this, chained = std::move(chained)]() mutable { chained_ = std::move(chained); });
}

void SegmentEvidence::waitUntilDone() {
    // A synchronous call from the queue to itself would wait for its own block to end, so there it
    // returns at once.
    if (!queue_.isCurrent()) {
        queue_.sync([] {});
    }
}

}  // namespace trovix
