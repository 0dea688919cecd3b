// Builds the overlay's distance-field glyph atlas and writes it as a keyed archive.
//
//   build-font-atlas --font NAME --texture-size N --font-aliases FILE --output FILE [--png FILE]
//
// The output is replaced atomically, so an interrupted build never leaves half an atlas.

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "Platform/Fonts/FontResolver.h"
#include "Platform/Fonts/PlatformFont.h"
#include "Render/MBEFontAtlas.h"

namespace {

using namespace trovix;

// A binary grey PGM: enough to look at the texture (any viewer converts it).
bool writePgm(const std::filesystem::path& path, const std::vector<std::uint8_t>& pixels,
              std::size_t side) {
    std::ofstream file(path, std::ios::binary);
    // The header gives the format, width, height and largest grey value. One byte per pixel
    // follows, so pixels has to hold side * side bytes.
    file << "P5\n" << side << " " << side << "\n255\n";
    file.write(reinterpret_cast<const char*>(pixels.data()),
               static_cast<std::streamsize>(pixels.size()));
    return static_cast<bool>(file);
}

bool writeAtomically(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    // The temporary file sits beside the output, for example atlas.bin.tmp next to atlas.bin,
    // because a rename can replace a file in one step only within the same file system.
    const std::filesystem::path temporary = path.string() + ".tmp";
    {
        // The inner block closes the stream before the rename, so the file is not moved while it
        // is still open.
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        if (!file) {
            return false;
        }
    }
    std::error_code error;
    // With the error_code argument a failure is returned rather than thrown, and main can report
    // it like the other errors.
    std::filesystem::rename(temporary, path, error);
    return !error;
}

int usage() {
    std::cerr << "usage: build-font-atlas --font NAME --texture-size N --font-aliases FILE "
                 "--output FILE [--preview FILE.pgm]\n";
    // A wrong command line gives 2, while failures during the work give 1, so a build script can
    // tell them apart.
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string fontName = "HelveticaNeue-Regular";
    std::size_t textureSize = 2048;
    std::filesystem::path aliases;
    std::filesystem::path output;
    std::filesystem::path preview;
    // Options are read in pairs, and the i + 1 bound keeps argv[i + 1] valid. An option left
    // without its value is not read here; the argc check below catches it.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        const std::string value = argv[i + 1];
        if (option == "--font") {
            fontName = value;
        } else if (option == "--texture-size") {
            textureSize = std::stoul(value);
        } else if (option == "--font-aliases") {
            aliases = value;
        } else if (option == "--output") {
            output = value;
        } else if (option == "--preview") {
            preview = value;
        } else {
            return usage();
        }
    }
    // The program name plus complete pairs makes argc odd, so an even count means a value is
    // missing. The test for zero has to come before the remainder, which would otherwise divide by
    // zero. The sheet size must be a whole multiple of the texture size.
    if (output.empty() || argc % 2 == 0 || textureSize == 0 ||
        MBEFontAtlas::kSheetSize % textureSize != 0) {
        return usage();
    }
    if (!aliases.empty()) {
        if (!std::filesystem::exists(aliases)) {
            std::cerr << "No font aliases at " << aliases << "\n";
            return 1;
        }
        // The aliases have to be in place before the font is looked up by name.
        FontResolver::useConfiguration(aliases);
    }
    // The starting size only matters as where the search for the fitting size begins.
    const auto font = PlatformFont::named(fontName, 12.0);
    if (!font) {
        std::cerr << "No font found for " << fontName << "\n";
        return 1;
    }
    // Only the construction of the atlas is timed, not archiving or writing. A steady clock keeps
    // the result right if the system time changes meanwhile.
    const auto started = std::chrono::steady_clock::now();
    const MBEFontAtlas atlas(font, textureSize);
    const auto built = std::chrono::steady_clock::now();
    if (!writeAtomically(output, atlas.archive())) {
        std::cerr << "Could not write " << output << "\n";
        return 1;
    }
    // The atlas is already written at this point, so a failed preview returns 1 but leaves the new
    // atlas in place.
    if (!preview.empty() && !writePgm(preview, atlas.textureData(), atlas.textureSize())) {
        std::cerr << "Could not write " << preview << "\n";
        return 1;
    }
    const double seconds = std::chrono::duration<double>(built - started).count();
    // The point size printed is the one the atlas settled on, not the 12 the font was opened with.
    std::printf("%s from %s: %zu glyphs at %.0f pt, %zux%zu texture, built in %.2f s\n",
                fontName.c_str(), font->file().path.c_str(), atlas.glyphDescriptors().size(),
                atlas.fontPointSize(), atlas.textureSize(), atlas.textureSize(), seconds);
    return 0;
}
