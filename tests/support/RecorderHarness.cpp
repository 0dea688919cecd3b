/*
 * Runs the recorder as a child process and examines what it leaves behind. The child's standard
 * output goes to a file in its home, and the waiting methods poll that file or the process until a
 * deadline. Other functions read the segments, the log and the decoded movies from the same home,
 * so a test can look at them during a run or after it. Pairing builds on this: it starts a second
 * command, waits for its text, and turns the QR code drawn in it into a picture for zbarimg.
 */
#include "RecorderHarness.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <thread>

#include "Platform/Capture/GstCaptureBackend.h"
#include "Platform/Defaults/PlistDefaultsDomain.h"
#include "Services/RecordsManager/LoopJournal.h"
#include "Services/Timeline/TimelineJournal.h"
#include "TemporaryDirectory.h"
#include "TestPictures.h"
#include "Utils/DefaultsStorage/DefaultsStorage.h"

namespace trovix::testing {

void execProgram(std::vector<std::string> arguments) {
    std::vector<char*> argv;
    // The pointers lead into the strings of `arguments`, which must stay unchanged until `execv`;
    // the list has to end with a null pointer.
    for (auto& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Reached only when `execv` fails. `_exit` skips the exit handlers and stdio buffers copied
    // from the test process, which would otherwise run or be written twice; 127 is the shell's
    // status for a command it cannot run.
    _exit(127);
}

RecorderProcess::RecorderProcess(const std::filesystem::path& program,
                                 const std::filesystem::path& home,
                                 std::vector<std::string> arguments,
                                 std::map<std::string, std::string> environment) {
    // The counter is shared by all instances, so a second run in the same home gets a new file and
    // the first run's output stays readable.
    output_ = home / ("output-" + std::to_string(++runs_) + ".txt");
    std::vector<std::string> all{program.string(), "--home", home.string()};
    all.insert(all.end(), arguments.begin(), arguments.end());
    pid_ = fork();
    if (pid_ == 0) {
        // Only standard output is redirected; standard error stays that of the test.
        if (!std::freopen(output_.c_str(), "w", stdout)) {
            _exit(127);
        }
        for (const auto& [name, value] : environment) {
            // Set in the child after the fork, so the test's own environment does not change; the
            // 1 replaces a variable that already exists.
            setenv(name.c_str(), value.c_str(), 1);
        }
        execProgram(std::move(all));
    }
}

RecorderProcess::~RecorderProcess() {
    // Not positive once `waitForExit` has reaped the child, when the number may belong to another
    // process, or when the fork failed: `kill` with -1 would signal every process it may reach.
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

int RecorderProcess::waitForExit(double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (pid_ > 0) {
        int status = 0;
        // With `WNOHANG` this gives 0 while the child runs, and the loop goes on. A timeout leaves
        // `pid_` set, so the caller can wait again or send another signal.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            // A child ended by SIGKILL (9) gives 137, as in a shell.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (std::chrono::steady_clock::now() > deadline) {
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
}

void RecorderProcess::signal(int signal) const {
    if (pid_ > 0) {
        kill(pid_, signal);
    }
}

int RecorderProcess::signalAndWait(int signal) {
    if (pid_ <= 0) {
        return -1;
    }
    kill(pid_, signal);
    return waitForExit(60);
}

bool RecorderProcess::waitForOutput(const std::string& text, double seconds) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // Reads the whole file again each round, so text printed before the call counts as well. The
    // look comes before the deadline check, so even 0 seconds gives one look.
    while (output().find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

bool RecorderProcess::waitForFramesWritten(std::uint64_t frames, double seconds) const {
    // The comma after the digits makes sure the number is complete: a line caught half written, as
    // ", written 12" of ", written 1200,", does not match yet.
    static const std::regex written(R"(, written ([0-9]+),)");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        const std::string text = output();
        for (auto match = std::sregex_iterator(text.begin(), text.end(), written);
             match != std::sregex_iterator(); ++match) {
            // One line that reaches the count is enough, wherever it stands in the output.
            if (std::stoull((*match)[1].str()) >= frames) {
                return true;
            }
        }
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

std::string RecorderProcess::output() const {
    return readTextFile(output_);
}

void storeSettings(const std::filesystem::path& home, std::int64_t loop, VideoResolution resolution,
                   std::int64_t frameRate) {
    const auto preferences = home / "Preferences";
    std::filesystem::create_directories(preferences);
    auto domain =
        std::make_shared<PlistDefaultsDomain>(preferences / PlistDefaultsDomain::kFileName);
    // Written through `DefaultsStorage`, so the keys and value formats are its own and need not be
    // repeated here.
    DefaultsStorage storage(domain, RecordingDefaultValues{});
    storage.setVideoResolution(resolution);
    storage.setVideoFrameRate(frameRate);
    storage.setSegmentsInLoop(loop);
}

namespace {

std::vector<Segment> segmentsIn(const std::filesystem::path& folder) {
    std::vector<Segment> segments;
    // Start and duration, each with six decimals: "12.500000-=-60.000000.mov" gives start 12.5 and
    // duration 60. The start may be negative.
    const std::regex name(R"((-?[0-9]+\.[0-9]{6})-=-([0-9]+\.[0-9]{6})\.mov)");
    // The error code keeps a missing folder from throwing; the result is then an empty list.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (entry.path().extension() == ".gpx" ||
            entry.path().filename() == LoopJournal::kFileName ||
            entry.path().filename() == TimelineJournal::kFileName) {
            continue;  // a segment's route, beside it; the loop's recorded order; its events
        }
        std::smatch match;
        const std::string file = entry.path().filename().string();
        if (std::regex_match(file, match, name)) {
            segments.push_back({entry.path(), std::stod(match[1]), std::stod(match[2])});
        } else {
            // Files with other names are kept, marked with -1, so that a test notices them; they
            // sort ahead of segments that start at 0 or later.
            segments.push_back({entry.path(), -1, -1});
        }
    }
    std::sort(segments.begin(), segments.end(),
              [](const Segment& a, const Segment& b) { return a.start < b.start; });
    return segments;
}

}  // namespace

std::vector<Segment> temporarySegments(const std::filesystem::path& home) {
    return segmentsIn(home / "Documents" / ".dc_tmp");
}

std::vector<Segment> savedSegments(const std::filesystem::path& home) {
    auto segments = segmentsIn(home / "Documents" / ".dc");
    // Goes by the extension alone, so a .mov whose name is not a segment name stays in the list
    // with its -1.
    std::erase_if(segments,
                  [](const Segment& segment) { return segment.file.extension() != ".mov"; });
    return segments;
}

std::vector<std::uint32_t> frameCounters(const std::filesystem::path& movie) {
    std::vector<std::uint32_t> counters;
    for (const auto& frame : decodeLumaFrames(movie)) {
        counters.push_back(TestPattern::readLuma(frame.luma.data(), frame.width));
    }
    return counters;
}

std::string logOf(const std::filesystem::path& home) {
    return readTextFile(home / "Documents" / "Trovix.log");
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    // Moves on by one character, so overlapping finds count: "aa" stands twice in "aaa".
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

std::optional<std::size_t> droppedFrames(const std::string& output) {
    std::smatch match;
    if (!std::regex_search(output, match, std::regex(R"(([0-9]+) dropped;)"))) {
        return std::nullopt;
    }
    return std::stoul(match[1]);
}

PairingOpening openPairing(const std::filesystem::path& program,
                           const std::filesystem::path& home) {
    PairingOpening opening;
    opening.command =
        std::make_unique<RecorderProcess>(program, home, std::vector<std::string>{"--pair"});
    // On a timeout the command is still handed back, with an empty code and link.
    if (!opening.command->waitForOutput("pairing is open", 20)) {
        return opening;
    }
    // Read once, so the code and the drawing must be printed by the time the awaited text appears.
    // It is a named copy because `match` points into it.
    const std::string output = opening.command->output();
    std::smatch match;
    if (std::regex_search(output, match, std::regex(R"(pairing code: ([0-9]{6}))"))) {
        opening.code = match[1].str();
    }
    opening.link = decodeTerminalQrCode(output, home);
    return opening;
}

// Each character is two modules, the upper and the lower; a block's ink is a light module.
// Drawn eight pixels a module into a PGM picture, which zbarimg reads.
std::string decodeTerminalQrCode(const std::string& output, const std::filesystem::path& folder) {
    const auto start = output.find("scan to pair:\n");
    if (start == std::string::npos) {
        return {};
    }
    std::vector<std::vector<bool>> light;
    std::size_t at = start + std::string("scan to pair:\n").size();
    while (at < output.size()) {
        const auto end = output.find('\n', at);
        const std::string line = output.substr(at, end - at);
        at = end == std::string::npos ? output.size() : end + 1;
        // An empty line or the next "pairing" message ends the drawing.
        if (line.empty() || line.rfind("pairing", 0) == 0) {
            break;
        }
        std::vector<bool> top;
        std::vector<bool> bottom;
        for (std::size_t i = 0; i < line.size();) {
            // The block characters take three bytes in UTF-8 and a space takes one, so the line is
            // cut by glyph, not by byte.
            const std::string glyph = line[i] == ' ' ? " " : line.substr(i, 3);
            i += glyph.size();
            if (glyph != " " && glyph != "█" && glyph != "▀" && glyph != "▄") {
                return {};
            }
            // "▀" gives a light upper module and a dark lower one, "█" two light ones, and a space
            // two dark ones.
            top.push_back(glyph == "█" || glyph == "▀");
            bottom.push_back(glyph == "█" || glyph == "▄");
        }
        light.push_back(top);
        light.push_back(bottom);
    }
    if (light.empty()) {
        return {};
    }
    constexpr std::size_t kScale = 8;
    const std::size_t width = light.front().size() * kScale;
    // The header of a binary PGM: width, height and the brightest value. A drawing 33 characters
    // wide gives 264 pixels a row.
    std::string picture =
        "P5\n" + std::to_string(width) + " " + std::to_string(light.size() * kScale) + "\n255\n";
    for (const auto& row : light) {
        std::string line;
        for (std::size_t x = 0; x < width; ++x) {
            const std::size_t module = x / kScale;
            // A row shorter than the first is filled up with dark, so every picture row has the
            // width the header states.
            line += module < row.size() && row[module] ? '\xff' : '\0';
        }
        for (std::size_t repeat = 0; repeat < kScale; ++repeat) {
            picture += line;
        }
    }
    const auto file = folder / "qr-code.pgm";
    {
        // The file is closed, and so fully written, before zbarimg opens it; a later call with the
        // same folder overwrites it.
        std::FILE* out = std::fopen(file.c_str(), "wb");
        if (out == nullptr) {
            return {};
        }
        std::fwrite(picture.data(), 1, picture.size(), out);
        std::fclose(out);
    }
    return decodeQrCodeIn(file);
}

std::string decodeQrCodeIn(const std::filesystem::path& file) {
    // `--raw` leaves out the code type that zbarimg would print before the text. Its errors are
    // discarded, so a failed reading shows only as empty text.
    std::FILE* reader =
        popen(("zbarimg --raw -q '" + file.string() + "' 2>/dev/null").c_str(), "r");
    if (reader == nullptr) {
        return {};
    }
    std::string text;
    char buffer[256];
    // A line longer than the buffer arrives in pieces that are joined here, so 256 does not limit
    // the text.
    while (std::fgets(buffer, sizeof buffer, reader) != nullptr) {
        text += buffer;
    }
    pclose(reader);
    // Removes the line end printed after the text, so the result can be compared with a link
    // directly.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    return text;
}

}  // namespace trovix::testing
