// trovix-verify CLIP MANIFEST: whether a clip and its signed manifest are as the recorder made
// them, and which recorder signed them; with --journal, whether the segments it was cut from
// stand in an intact segment chain. Exit 0: intact; 1: refused; 2: wrong use.
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "Services/Evidence/EvidenceManifest.h"

namespace {

// The caller picks the stream: asked-for help goes to the standard output with status 0, a wrong
// call to the error output with status 2.
void usage(std::FILE* to) {
    std::fprintf(to,
                 "usage: trovix-verify [--journal FILE] [--device FINGERPRINT] CLIP MANIFEST\n"
                 "  Checks that CLIP is the clip MANIFEST describes and that the manifest is\n"
                 "  signed by the recorder it names; says that recorder's fingerprint.\n"
                 "  --journal FILE        the recorder's segment chain (segment-chain.jsonl):\n"
                 "                        the clip's source segments must stand in it, intact\n"
                 "  --device FINGERPRINT  the fingerprint the signer must have (About shows it)\n");
}

}  // namespace

int main(int argc, char** argv) {
    trovix::EvidenceManifest::Expectations expectations;
    std::vector<std::string> files;
    // Options may stand before, between or after the two files. A repeated option replaces its
    // earlier value.
    for (int index = 1; index < argc; ++index) {
        const std::string argument = argv[index];
        if (argument == "--help" || argument == "-h") {
            usage(stdout);
            return 0;
        }
        // The value is the next argument, taken as it stands and skipped by the loop. When the
        // option comes last there is no value, and it falls through to the unknown-option message
        // below.
        if ((argument == "--journal" || argument == "--device") && index + 1 < argc) {
            const std::string value = argv[++index];
            if (argument == "--journal") {
                expectations.journal = value;
            } else {
                expectations.device = value;
            }
            continue;
        }
        if (argument.starts_with("--journal=")) {
            // Cuts off the ten characters up to and including the equals sign, so
            // --journal=a.jsonl gives a.jsonl.
            expectations.journal = argument.substr(std::strlen("--journal="));
            continue;
        }
        if (argument.starts_with("--device=")) {
            expectations.device = argument.substr(std::strlen("--device="));
            continue;
        }
        // Reached only by what the tests above did not take. A file whose name begins with a dash
        // has to be given with a path, such as ./-clip.
        if (argument.starts_with("-")) {
            std::fprintf(stderr, "trovix-verify: unknown option %s\n", argument.c_str());
            usage(stderr);
            return 2;
        }
        files.push_back(argument);
    }
    // The order carries the meaning: the first file is the clip, the second its manifest.
    if (files.size() != 2) {
        usage(stderr);
        return 2;
    }
    const auto verdict = trovix::EvidenceManifest::verify(files[0], files[1], expectations);
    // The checks that passed are listed even when others were refused, so the output shows how far
    // the clip holds.
    for (const auto& line : verdict.checked) {
        std::printf("ok: %s\n", line.c_str());
    }
    for (const auto& line : verdict.refused) {
        std::printf("REFUSED: %s\n", line.c_str());
    }
    // The exit status follows this flag, not the number of lines printed above.
    if (verdict.intact) {
        std::printf("intact: %s and its manifest, from device %s\n", files[0].c_str(),
                    verdict.device.c_str());
        return 0;
    }
    // The device is named only when the verdict has one, and here merely as what the manifest
    // names.
    std::printf("not intact: %s with %s%s\n", files[0].c_str(), files[1].c_str(),
                verdict.device.empty() ? "" : (" (names device " + verdict.device + ")").c_str());
    return 1;
}
