/*
 * Starts a private Xvfb server and plays the part of its user: it reads the screen's pixels, sends
 * pointer events and searches the pictures it read. The server's constructor blocks until the
 * display name is known or the start has failed; that name then opens an XScreen, whose one
 * connection carries both grabs and XTest events. Grabbed pictures go on to samePicture,
 * findPixels and findBlob, and the rectangles those last two return give points to click. Destroy
 * the XScreen before its server, because Xlib by default ends the process when a connection is
 * lost.
 */
#include "XSession.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

namespace trovix::testing {

XvfbServer::XvfbServer(int width, int height) {
    int ready[2];
    if (pipe(ready) != 0) {
        return;
    }
    // If fork fails, pid_ stays -1 and the code below reads end-of-file at once, so display_ stays
    // empty and isUp() is false.
    pid_ = fork();
    if (pid_ == 0) {
        close(ready[0]);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
        // The write end stays open across exec, since pipe() does not mark it close-on-exec, so
        // Xvfb can be told its number.
        const std::string fd = std::to_string(ready[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(),
               "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
        // Reached only when exec fails. _exit skips the exit handlers and buffered output copied
        // from the parent, and closes the pipe, which ends the parent's read.
        _exit(127);
    }
    // Without this the parent would itself hold a writer open, and the read below would wait
    // forever if the child died without writing.
    close(ready[1]);
    // Xvfb writes the display number it took, followed by a new line, once it accepts clients.
    std::string number;
    char c = 0;
    // Reads single bytes up to the new line, so "7\n" becomes ":7".
    while (read(ready[0], &c, 1) == 1 && c != '\n') {
        number += c;
    }
    close(ready[0]);
    if (!number.empty()) {
        display_ = ":" + number;
    }
}

XvfbServer::~XvfbServer() {
    // The check matters: kill with a pid of -1 would signal every process the user may signal.
    // Waiting afterwards reaps the child, so the server is gone when this returns.
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

// XOpenDisplay gives null on failure; callers check isOpen() before any other call, as those use
// the connection directly.
XScreen::XScreen(const std::string& display) : display_(XOpenDisplay(display.c_str())) {}

XScreen::~XScreen() {
    if (display_) {
        XCloseDisplay(display_);
    }
}

BgraImage XScreen::grab() const {
    const Window root = DefaultRootWindow(display_);
    XWindowAttributes attributes{};
    XGetWindowAttributes(display_, root, &attributes);
    BgraImage image(attributes.width, attributes.height);
    XImage* shot = XGetImage(display_, root, 0, 0, static_cast<unsigned>(attributes.width),
                             static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (!shot) {
        return image;
    }
    for (int y = 0; y < attributes.height; ++y) {
        for (int x = 0; x < attributes.width; ++x) {
            const unsigned long pixel = XGetPixel(shot, x, y);
            std::uint8_t* out =
                image.data() + (static_cast<std::size_t>(y) * image.width() + x) * 4;
            // Red sits in bits 16 to 23 of the pixel, so 0x112233 is stored as the bytes 0x33,
            // 0x22, 0x11. Alpha is set to 255 because samePicture compares all four bytes.
            out[0] = static_cast<std::uint8_t>(pixel & 0xFF);
            out[1] = static_cast<std::uint8_t>((pixel >> 8) & 0xFF);
            out[2] = static_cast<std::uint8_t>((pixel >> 16) & 0xFF);
            out[3] = 255;
        }
    }
    XDestroyImage(shot);
    return image;
}

void XScreen::click(int x, int y) const {
    XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
    // XSync sends the buffered request and waits until the server has handled it; otherwise the
    // events could leave together and the pause between them would be lost.
    XSync(display_, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    XTestFakeButtonEvent(display_, 1, True, CurrentTime);
    XSync(display_, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    XTestFakeButtonEvent(display_, 1, False, CurrentTime);
    XSync(display_, False);
}

// Leaves the button down, so a caller has to follow it with release().
void XScreen::pressAndMove(int fromX, int fromY, int toX, int toY) const {
    XTestFakeMotionEvent(display_, -1, fromX, fromY, CurrentTime);
    XSync(display_, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    XTestFakeButtonEvent(display_, 1, True, CurrentTime);
    XSync(display_, False);
    const int steps = 12;
    for (int step = 1; step <= steps; ++step) {
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
        // Multiplying before dividing keeps the integer steps even and the end exact: from 100 to
        // 200, step 1 gives 108 and step 12 gives 200.
        XTestFakeMotionEvent(display_, -1, fromX + (toX - fromX) * step / steps,
                             fromY + (toY - fromY) * step / steps, CurrentTime);
        XSync(display_, False);
    }
}

void XScreen::release() const {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    XTestFakeButtonEvent(display_, 1, False, CurrentTime);
    XSync(display_, False);
}

void XScreen::drag(int fromX, int fromY, int toX, int toY) const {
    pressAndMove(fromX, fromY, toX, toY);
    release();
}

void XScreen::dragAndHold(int fromX, int fromY, int toX, int toY) const {
    pressAndMove(fromX, fromY, toX, toY);
    // A finger resting still sends no motion at all, so the last moves would still say it was
    // moving fast: it trembles by a pixel for longer than a list measures a flick's speed over,
    // and ends where it was.
    for (int tremble = 1; tremble <= 16; ++tremble) {
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
        // The number of trembles must stay even: the sixteenth adds 16 % 2 = 0, which leaves the
        // pointer at toY.
        XTestFakeMotionEvent(display_, -1, toX, toY + tremble % 2, CurrentTime);
        XSync(display_, False);
    }
    release();
}

std::optional<BgraImage> XScreen::waitForSettledPicture(const BgraImage* from, double seconds,
                                                        int quietMilliseconds) const {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    std::optional<BgraImage> last;
    auto lastChange = Clock::now();
    while (Clock::now() < deadline) {
        BgraImage now = grab();
        // The first grab counts as a change, so the quiet time starts from it. Any later
        // difference restarts that time, and a still picture equal to `from` just keeps the loop
        // waiting until the deadline.
        if (!last || !samePicture(*last, now)) {
            last = std::move(now);
            lastChange = Clock::now();
        } else if (Clock::now() - lastChange >= std::chrono::milliseconds(quietMilliseconds) &&
                   (!from || !samePicture(*from, *last))) {
            return last;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return std::nullopt;
}

std::optional<ScreenRect> findPixels(const BgraImage& image,
                                     const std::function<bool(int, int, int)>& matches,
                                     int minimumPixels) {
    // The bounds start inside out, so the first match sets all four of them.
    int left = image.width(), top = image.height(), right = -1, bottom = -1, count = 0;
    for (int y = 0; y < image.height(); ++y) {
        const std::uint8_t* row =
            image.packedBytes() + static_cast<std::size_t>(y) * image.width() * 4;
        for (int x = 0; x < image.width(); ++x) {
            const std::uint8_t* p = row + x * 4;
            if (matches(p[2], p[1], p[0])) {
                ++count;
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    if (count < minimumPixels) {
        return std::nullopt;
    }
    // Both edges are inclusive, hence the added one: columns 3 to 7 are 5 wide.
    return ScreenRect{left, top, right - left + 1, bottom - top + 1};
}

// Marks the matching pixels first, then flood-fills from each one still marked. Pixels touching
// only at a corner belong to different patches.
std::optional<ScreenRect> findBlob(const BgraImage& image,
                                   const std::function<bool(int, int, int)>& matches,
                                   int minimumPixels) {
    const int width = image.width();
    const int height = image.height();
    const auto at = [width](int x, int y) { return static_cast<std::size_t>(y) * width + x; };
    // 1: matches and not yet in a patch; 0 otherwise.
    std::vector<std::uint8_t> open(static_cast<std::size_t>(width) * height, 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* p = image.packedBytes() + at(x, y) * 4;
            open[at(x, y)] = matches(p[2], p[1], p[0]) ? 1 : 0;
        }
    }
    std::optional<ScreenRect> best;
    int bestCount = 0;
    // An explicit stack instead of recursion, which could go as deep as a patch has pixels.
    std::vector<std::pair<int, int>> pending;
    for (int startY = 0; startY < height; ++startY) {
        for (int startX = 0; startX < width; ++startX) {
            if (!open[at(startX, startY)]) {
                continue;
            }
            open[at(startX, startY)] = 0;
            pending.assign(1, {startX, startY});
            int left = startX, top = startY, right = startX, bottom = startY, count = 0;
            while (!pending.empty()) {
                const auto [x, y] = pending.back();
                pending.pop_back();
                ++count;
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
                const std::pair<int, int> neighbours[] = {
                    {x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
                for (const auto& [nx, ny] : neighbours) {
                    // The range tests must come before at(), which would turn a negative
                    // coordinate into a wrong index.
                    if (nx >= 0 && ny >= 0 && nx < width && ny < height && open[at(nx, ny)]) {
                        // Cleared when pushed, not when popped, so a pixel reached from two sides
                        // is counted once.
                        open[at(nx, ny)] = 0;
                        pending.emplace_back(nx, ny);
                    }
                }
            }
            // On a tie the patch met first, scanning row by row from the top, is kept.
            if (count > bestCount) {
                bestCount = count;
                best = ScreenRect{left, top, right - left + 1, bottom - top + 1};
            }
        }
    }
    if (bestCount < minimumPixels) {
        return std::nullopt;
    }
    return best;
}

bool samePicture(const BgraImage& first, const BgraImage& second) {
    // Sizes are compared first because memcmp reads the same number of bytes from both pictures.
    return first.width() == second.width() && first.height() == second.height() &&
           std::memcmp(first.packedBytes(), second.packedBytes(),
                       static_cast<std::size_t>(first.width()) * first.height() * 4) == 0;
}

}  // namespace trovix::testing
