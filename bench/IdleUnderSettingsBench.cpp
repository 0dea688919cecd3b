// What the application costs while it is not recording: with the recorder shown (camera,
// composition and preview running), and with the settings laid over it (the recorder hidden:
// its camera stops). Xvfb at 1024x600, the test camera at 1080p30, onboarding already seen.
// Prints the CPU share of one core over SECONDS (default 8) each, read from /proc/PID/stat,
// then shows the recorder again and says whether it records.
//   bench-idle-under-settings TROVIX_BINARY [SECONDS]
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "XSession.h"

namespace {

using namespace trovix;
using namespace trovix::testing;

bool isRecordButton(int red, int green, int blue) {
    return red >= 0xD0 && green >= 0x28 && green <= 0x48 && blue >= 0x20 && blue <= 0x48;
}

// The storage bar at the top of the settings screen.
bool isStorageBar(int red, int green, int blue) {
    return std::abs(red - 0x2F) <= 6 && std::abs(green - 0x80) <= 6 && std::abs(blue - 0xED) <= 6;
}

long cpuTicks(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    long user = 0;
    long system = 0;
    for (int index = 3; fields >> field; ++index) {
        if (index == 14) {
            user = std::stol(field);
        } else if (index == 15) {
            system = std::stol(field);
            break;
        }
    }
    return user + system;
}

double coreShare(pid_t pid, double seconds) {
    const long before = cpuTicks(pid);
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return static_cast<double>(cpuTicks(pid) - before) / sysconf(_SC_CLK_TCK) / elapsed;
}

std::optional<ScreenRect> waitFor(const XScreen& screen, bool (*matches)(int, int, int), int pixels,
                                  double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (auto found = findPixels(screen.grab(), matches, pixels)) {
            return found;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s TROVIX_BINARY [SECONDS]\n", argv[0]);
        return 2;
    }
    const std::string app = argv[1];
    const double seconds = argc > 2 ? std::stod(argv[2]) : 8.0;
    XvfbServer x(1024, 600);
    if (!x.isUp()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    XScreen screen(x.display());
    char folder[] = "/tmp/trovix-bench-XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        return 1;
    }
    const std::filesystem::path home = folder;
    std::filesystem::create_directories(home / "Preferences");
    {
        std::ofstream plist(home / "Preferences" / "com.quillmoor.Trovix.plist");
        plist << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                 "<key>quillmoor.Trovix.isOnboardingShowed</key><true/></dict></plist>\n";
    }
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("DISPLAY", x.display().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        execl(app.c_str(), app.c_str(), "--home", folder, "--camera", "test", "--audio", "none",
              "--gps", "none", "--renderer", "software", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 1;
    const auto main = waitFor(screen, isRecordButton, 800, 30);
    if (!main) {
        std::fprintf(stderr, "no recorder screen within 30 s\n");
    } else {
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const double shown = coreShare(pid, seconds);
        screen.click(66, main->centerY());  // the "⋯" button, then Settings in its panel
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        screen.click(275, main->centerY());
        if (!waitFor(screen, isStorageBar, 2000, 20)) {
            std::fprintf(stderr, "the settings did not show\n");
        } else {
            std::this_thread::sleep_for(std::chrono::seconds(2));
            const double covered = coreShare(pid, seconds);
            screen.click(36, 28);  // back to the recorder
            std::this_thread::sleep_for(std::chrono::seconds(2));
            const auto again = waitFor(screen, isRecordButton, 800, 20);
            bool recorded = false;
            if (again) {
                screen.click(again->centerX(), again->centerY());
                std::this_thread::sleep_for(std::chrono::seconds(4));
                recorded = std::filesystem::exists(home / "Documents" / ".dc_tmp") &&
                           !std::filesystem::is_empty(home / "Documents" / ".dc_tmp");
                screen.click(again->centerX(), again->centerY());
                std::this_thread::sleep_for(std::chrono::seconds(1));
            }
            std::printf("recorder shown, idle:   %5.1f %% of a core over %.0f s\n", 100 * shown,
                        seconds);
            std::printf("under the settings:     %5.1f %% of a core over %.0f s\n", 100 * covered,
                        seconds);
            std::printf("back on the recorder, a recording starts: %s\n", recorded ? "yes" : "no");
            status = recorded ? 0 : 1;
        }
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    std::filesystem::remove_all(home);
    return status;
}
