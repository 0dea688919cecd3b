/*
 * Describes a clip in signed JSON and checks such a description later. Writing hashes the clip and
 * its sources, looks each source up in the segment chain by its digest, adds the moment, signs the
 * canonical form and renames the finished file into place. Verifying bounds and parses the file,
 * ties the device id to the public key and the key to the signature, then compares the clip and,
 * if a journal is given, the chain entries the manifest points to. An unusable file ends the check
 * at once; later failures are collected in one verdict.
 */
#include "Services/Evidence/EvidenceManifest.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "Platform/Security/FileDigest.h"
#include "Services/Evidence/CanonicalJson.h"
#include "Services/Evidence/EvidenceTime.h"
#include "Services/Evidence/SegmentHashChain.h"

namespace trovix {
namespace {

using nlohmann::json;

// This is 1048576 bytes. The reader asks for one byte more than this, so an oversized file is
// noticed without being loaded whole.
constexpr std::size_t kLargestManifest = 1 << 20;
constexpr double kKilometresPerHourPerMetrePerSecond = 3.6;

Date plus(Date date, double seconds) {
    return Date{date.timeIntervalSinceReferenceDate + seconds};
}

// A missing key, a value of another type and a parent that is not an object all give an empty
// string, so callers can compare the result without handling exceptions from a malformed manifest.
std::string text(const json& object, const char* key) {
    const auto found = object.is_object() ? object.find(key) : object.end();
    return found != object.end() && found->is_string() ? found->get<std::string>() : "";
}

// Empty for a missing key and for a value that is not an integer, such as 12.5 or "12". An empty
// optional is unequal to any number, so an absent size fails the comparisons in verify.
std::optional<std::int64_t> integer(const json& object, const char* key) {
    const auto found = object.is_object() ? object.find(key) : object.end();
    return found != object.end() && found->is_number_integer()
               ? std::optional<std::int64_t>(found->get<std::int64_t>())
               : std::nullopt;
}

bool writeWhole(const std::filesystem::path& output, const std::string& contents,
                std::string& error) {
    // The temporary file lies in the same directory, so the rename stays within one file system
    // and replaces an older manifest in one step. For clip.mp4.json it is .clip.mp4.json.partial.
    const auto partial = output.parent_path() / ("." + output.filename().string() + ".partial");
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out << contents;
        // Flushing before the test brings out errors of the buffered write, such as a full disk,
        // while they can still be reported.
        out.flush();
        if (!out) {
            error = "the manifest " + output.string() + " cannot be written";
            std::error_code ignored;
            std::filesystem::remove(partial, ignored);
            return false;
        }
    }
    // The stream gives no descriptor to sync, so the file is opened again. The sync comes before
    // the rename: in the other order a power cut could leave the final name on a file whose
    // contents had not reached the disk.
    const int descriptor = open(partial.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor >= 0) {
        fsync(descriptor);
        close(descriptor);
    }
    std::error_code renamed;
    std::filesystem::rename(partial, output, renamed);
    if (renamed) {
        error = "the manifest " + output.string() + " cannot be put in place (" +
                renamed.message() + ")";
        // The message has been copied into the error text by now, so the same error code can be
        // overwritten by the removal.
        std::filesystem::remove(partial, renamed);
        return false;
    }
    return true;
}

}  // namespace

// The extension is added, not replaced: a.mp4 gives a.mp4.json, so clips that differ only in their
// extension keep separate manifests.
std::filesystem::path EvidenceManifest::fileFor(const std::filesystem::path& clip) {
    return clip.parent_path() / (clip.filename().string() + ".json");
}

// The key is held by reference and must outlive this object. An empty journal path means that no
// chain is consulted.
EvidenceManifest::EvidenceManifest(const DeviceKey& key, std::filesystem::path journal,
                                   std::string recorderVersion)
    : key_(key), journal_(std::move(journal)), recorderVersion_(std::move(recorderVersion)) {}

// The output is touched only in the last step, after hashing, lookup and signing have succeeded,
// so an earlier failure leaves an existing manifest as it was.
bool EvidenceManifest::write(const std::filesystem::path& clip, const std::vector<Record>& sources,
                             const EvidenceMoment& moment, const std::filesystem::path& output,
                             std::string& error) const {
    std::string readError;
    const auto clipDigest = digestOf(clip, readError);
    if (!clipDigest) {
        error = "the clip " + clip.string() + " cannot be read (" + readError + ")";
        return false;
    }
    // An unreadable journal yields no entries, just as an empty path does. The sources are then
    // listed without a chain position and the manifest gets no "chain" member.
    const auto chain =
        journal_.empty() ? SegmentHashChain::Contents{} : SegmentHashChain::read(journal_);
    json listed = json::array();
    std::optional<std::int64_t> first;
    std::optional<std::int64_t> last;
    for (const auto& source : sources) {
        const auto digest = digestOf(source.file, readError);
        if (!digest) {
            error = "the segment " + source.file.string() + " cannot be read (" + readError + ")";
            return false;
        }
        const Date end = plus(source.start, source.duration);
        json item{{"name", source.file.filename().string()},
                  {"size", digest->size},
                  {"sha256", digest->sha256},
                  {"start_utc", evidence::utcText(source.start)},
                  {"start_local", evidence::localText(source.start)},
                  {"end_utc", evidence::utcText(end)},
                  {"end_local", evidence::localText(end)},
                  {"duration", evidence::secondsText(source.duration)}};
        // The lookup goes by digest because a segment may have been renamed since it was
        // registered. One whose bytes have changed since is not found, and gets no chain_seq.
        if (const auto* entry = chain.findSegment(digest->sha256)) {
            item["chain_seq"] = entry->seq;
            if (entry->name != source.file.filename().string()) {
                item["registered_name"] = entry->name;
            }
            // Sources need not come in chain order, so the range is widened step by step: entries
            // 12, 14 and 13 give first 12 and last 14. Sources missing from the chain do not
            // affect it.
            first = first ? std::min(*first, entry->seq) : entry->seq;
            last = last ? std::max(*last, entry->seq) : entry->seq;
        }
        listed.push_back(std::move(item));
    }
    json momentJson{{"reason", moment.reason},
                    {"time_utc", evidence::utcText(moment.time)},
                    {"time_local", evidence::localText(moment.time)}};
    // Coordinates, speed and peak are stored as text with a fixed number of decimals, because the
    // canonical form that gets signed does not take numbers with decimals. Absent values leave
    // their member out instead of writing a zero that would read as a measurement.
    if (moment.place) {
        momentJson["latitude"] = evidence::decimalText(moment.place->latitude, 6);
        momentJson["longitude"] = evidence::decimalText(moment.place->longitude, 6);
    }
    // The speed arrives in metres per second: 13.9 times 3.6 is 50.04, written as "50.0".
    if (moment.speed) {
        momentJson["speed_kmh"] =
            evidence::decimalText(*moment.speed * kKilometresPerHourPerMetrePerSecond, 1);
    }
    if (moment.impactPeakG) {
        momentJson["impact_peak_g"] = evidence::decimalText(*moment.impactPeakG, 2);
    }
    const Date made = SystemWallClock().now();
    json manifest{{"format", kFormat},
                  {"device", {{"id", key_.fingerprint()}, {"public_key", key_.publicKeyText()}}},
                  {"recorder", {{"name", "Trovix"}, {"version", recorderVersion_}}},
                  {"clip",
                   {{"name", clip.filename().string()},
                    {"size", clipDigest->size},
                    {"sha256", clipDigest->sha256}}},
                  {"sources", std::move(listed)},
                  {"moment", std::move(momentJson)},
                  {"made_utc", evidence::utcText(made)},
                  {"made_local", evidence::localText(made)}};
    // The hash at the last source also fixes the entries before it, since each entry holds the
    // hash of its predecessor. The head is the newest entry at this moment, so a journal later cut
    // back behind it can be told from the one seen here. The lookup of the last entry cannot come
    // back null, because its number was taken from this same chain.
    if (last && !chain.entries.empty()) {
        const auto* at = chain.find(*last);
        const auto& head = chain.entries.back();
        manifest["chain"] = {{"journal", journal_.filename().string()},
                             {"first_seq", *first},
                             {"last_seq", *last},
                             {"hash_at_last", at->hash},
                             {"head_seq", head.seq},
                             {"head_hash", head.hash}};
    }
    // The canonical form is taken before the signature is added, which matches verify removing
    // that member before it computes the form again. A member added after this point would not be
    // covered and would make the signature fail.
    const auto signedForm = evidence::canonical(manifest);
    if (!signedForm) {
        error = "the manifest holds text that is not UTF-8";
        return false;
    }
    manifest["signature"] = {
        {"algorithm", "ed25519"},
        {"signed", "RFC 8785 canonical JSON of this manifest without \"signature\""},
        {"value", signing::toBase64(key_.sign(*signedForm))}};
    // The indentation is for readers only. The signature covers the canonical form, not these
    // bytes.
    return writeWhole(output, manifest.dump(2) + "\n", error);
}

// Needs no key of its own, since the public key comes from the manifest. By itself that shows only
// that the holder of that key signed it; which device is wanted has to come from the expectations.
EvidenceManifest::Verdict EvidenceManifest::verify(const std::filesystem::path& clip,
                                                   const std::filesystem::path& manifestFile,
                                                   const Expectations& expectations) {
    Verdict verdict;
    auto refuse = [&verdict](std::string why) { verdict.refused.push_back(std::move(why)); };
    std::ifstream in(manifestFile, std::ios::binary);
    // One byte more than the limit is requested: a file of exactly 1048576 bytes passes, and a
    // larger one fills the buffer to 1048577 and is refused below.
    std::string contents(kLargestManifest + 1, '\0');
    in.read(contents.data(), static_cast<std::streamsize>(contents.size()));
    contents.resize(static_cast<std::size_t>(in.gcount()));
    // A short file sets both the end and the fail flag, which is the normal case. Failure without
    // end of file means that it could not be opened or read.
    if (!in.eof() && !in) {
        refuse("the manifest " + manifestFile.string() + " cannot be read");
        return verdict;
    }
    if (contents.size() > kLargestManifest) {
        refuse("the manifest is larger than any manifest of ours");
        return verdict;
    }
    std::string problem;
    auto manifest = evidence::parseStrict(contents, problem);
    if (!manifest || !manifest->is_object()) {
        // The parser leaves no problem text when the JSON is valid but is, say, an array, so that
        // case gets its own wording.
        refuse("the manifest is not one: " + (problem.empty() ? "not an object" : problem));
        return verdict;
    }
    if (text(*manifest, "format") != kFormat) {
        refuse("the manifest is not of the format \"" + std::string(kFormat) + "\"");
        return verdict;
    }
    const json device = manifest->value("device", json::object());
    verdict.device = text(device, "id");
    const auto publicKey = DeviceKey::publicKeyFromText(text(device, "public_key"));
    // The id is only a claim until it equals the fingerprint of the key in the manifest. Together
    // with the signature check below, this ties the id to whoever signed.
    if (!publicKey) {
        refuse("the manifest names no public key");
    } else if (DeviceKey::fingerprintOf(*publicKey) != verdict.device) {
        refuse("the device id " + verdict.device + " is not the fingerprint of the public key (" +
               DeviceKey::fingerprintOf(*publicKey) + ")");
    }
    // The signature cannot cover itself, so it is removed from a copy before the canonical form is
    // rebuilt.
    json body = *manifest;
    body.erase("signature");
    const auto signedForm = evidence::canonical(body);
    const auto signature =
        signing::fromBase64(text(manifest->value("signature", json::object()), "value"));
    // One branch at most reports on the signature. With no usable public key the refusal is
    // already recorded above, so neither a second refusal nor a passed check is added.
    if (!signedForm) {
        refuse("the manifest holds values no manifest of ours holds (numbers with decimals)");
    } else if (!signature) {
        refuse("the manifest is not signed");
    } else if (publicKey && !signing::verify(*publicKey, *signedForm, *signature)) {
        refuse(
            "the signature does not match the manifest: it was changed after signing, or "
            "signed with another key than the one it names");
    } else if (publicKey) {
        verdict.checked.push_back("the manifest is signed by device " + verdict.device);
    }
    // This compares only ids. It relies on the checks above having tied the id to the key and the
    // key to the signature, and any refusal there already spoils the verdict.
    if (expectations.device && *expectations.device != verdict.device) {
        refuse("the manifest is signed by device " + verdict.device + ", not by " +
               *expectations.device);
    }

    const json clipJson = manifest->value("clip", json::object());
    std::string readError;
    // The size is compared before the digest so that a truncated clip is reported by its byte
    // counts. A missing size is reported as -1.
    const auto digest = digestOf(clip, readError);
    if (!digest) {
        refuse("the clip " + clip.string() + " cannot be read (" + readError + ")");
    } else if (integer(clipJson, "size") != digest->size) {
        refuse("the clip holds " + std::to_string(digest->size) + " bytes, not the " +
               std::to_string(integer(clipJson, "size").value_or(-1)) + " the manifest says");
    } else if (text(clipJson, "sha256") != digest->sha256) {
        refuse("the clip's SHA-256 is not the one the manifest says: it was changed");
    } else {
        verdict.checked.push_back("the clip is the one described (" + std::to_string(digest->size) +
                                  " bytes, SHA-256 " + digest->sha256 + ")");
    }

    // Without a journal the chain members of the manifest are left unchecked, and the list of
    // checked items has no line about them.
    if (expectations.journal) {
        const auto chain = SegmentHashChain::read(*expectations.journal);
        const json chainJson = manifest->value("chain", json::object());
        const auto lastSeq = integer(chainJson, "last_seq");
        const auto headSeq = integer(chainJson, "head_seq");
        if (!chain.readable) {
            refuse(chain.problem);
        } else if (!lastSeq) {
            refuse("the manifest gives no place in a segment chain");
        } else {
            // A break in the journal is noted but is not a refusal in itself. Only entries from
            // before the break can be found, so a manifest pointing beyond it is refused by the
            // lookups below.
            if (!chain.intact()) {
                verdict.checked.push_back("the journal's chain stops " + chain.problem);
            }
            // The keys are compared in decoded form. The comparison is skipped when the first
            // entry is a declaration of damage or names no key, as in a chain begun by a recorder
            // without one.
            if (!chain.entries.empty() && chain.entries.front().kind == "device" &&
                !chain.entries.front().publicKey.empty() && publicKey &&
                DeviceKey::publicKeyFromText(chain.entries.front().publicKey) != publicKey) {
                refuse("the journal is the chain of device " + chain.entries.front().device +
                       ", not of the manifest's signer");
            }
            // An equal hash at this number means that the history up to the last source is the one
            // the manifest was signed against.
            const auto* last = chain.find(*lastSeq);
            if (!last || last->hash != text(chainJson, "hash_at_last")) {
                refuse("the chain does not hold entry " + std::to_string(*lastSeq) +
                       " as it was when the clip was made" +
                       (chain.intact() ? "" : " (" + chain.problem + ")"));
            }
            // The head may lie beyond the last source. Looking it up as well reveals a journal
            // that was cut short or rewritten after the clip's segments.
            if (headSeq) {
                const auto* head = chain.find(*headSeq);
                if (!head || head->hash != text(chainJson, "head_hash")) {
                    refuse("the chain does not hold entry " + std::to_string(*headSeq) +
                           " as it was when the clip was made");
                }
            }
            // Each source must have a chain position, and the entry there must be a segment with
            // the same digest and size. The name is used only in messages, since renaming a
            // segment does not change its content.
            for (const auto& source : manifest->value("sources", json::array())) {
                const std::string name = text(source, "name");
                const auto seq = integer(source, "chain_seq");
                const auto* entry = seq ? chain.find(*seq) : nullptr;
                if (!seq) {
                    refuse("the segment " + name + " was not in the chain when the clip was made");
                } else if (!entry || entry->kind != "segment" ||
                           entry->sha256 != text(source, "sha256") ||
                           entry->size != integer(source, "size")) {
                    refuse("the segment " + name + " is not entry " + std::to_string(*seq) +
                           " of an intact chain");
                }
            }
            // This summary speaks for the whole manifest, so it is added only if nothing has been
            // refused so far, including the signature and the clip.
            if (verdict.refused.empty() && last) {
                const auto damaged = chain.damagedStretches();
                verdict.checked.push_back(
                    "the source segments are entries " +
                    std::to_string(integer(chainJson, "first_seq").value_or(*lastSeq)) + " to " +
                    std::to_string(*lastSeq) + " of an intact chain of " +
                    std::to_string(chain.entries.size()) + " entries" +
                    (damaged == 0
                         ? ""
                         : " (it declares " + std::to_string(damaged) + " damaged stretch" +
                               (damaged == 1 ? "" : "es") + ", left by power cuts)"));
            }
        }
    }
    // Set last, because any of the steps above may have added a refusal. The early returns leave
    // it at its default of false.
    verdict.intact = verdict.refused.empty();
    return verdict;
}

}  // namespace trovix
