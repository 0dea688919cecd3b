#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "Platform/Graphics/BgraImage.h"

struct _XDisplay;

namespace trovix::testing {

// An X server of the test's own (Xvfb), on the first free display number.
class XvfbServer {
public:
    XvfbServer(int width, int height);
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    bool isUp() const { return !display_.empty(); }
    const std::string& display() const { return display_; }  // ":N"

private:
    pid_t pid_ = -1;
    std::string display_;
};

struct ScreenRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int centerX() const { return x + width / 2; }
    int centerY() const { return y + height / 2; }
};

// What a user of that server sees and does: the whole screen's pixels, and clicks through the
// XTest extension (real pointer events, as a touch screen's driver sends).
class XScreen {
public:
    explicit XScreen(const std::string& display);
    ~XScreen();
    XScreen(const XScreen&) = delete;
    XScreen& operator=(const XScreen&) = delete;

    bool isOpen() const { return display_ != nullptr; }
    BgraImage grab() const;
    void click(int x, int y) const;
    // Presses at the first point, moves to the second in steps, releases there (a swipe).
    void drag(int fromX, int fromY, int toX, int toY) const;
    // The same, then the finger rests at the second point before it lifts, so a list moves by
    // exactly the distance dragged and does not glide on.
    void dragAndHold(int fromX, int fromY, int toX, int toY) const;

    // Grabs until the picture stops changing for `quietMilliseconds` and differs from `from`
    // (when given); nothing when that does not happen within `seconds`.
    std::optional<BgraImage> waitForSettledPicture(const BgraImage* from, double seconds,
                                                   int quietMilliseconds = 400) const;

private:
    void pressAndMove(int fromX, int fromY, int toX, int toY) const;
    void release() const;

    _XDisplay* display_ = nullptr;
};

// The bounding box of the pixels that satisfy `matches` (red, green, blue), when there are at
// least `minimumPixels` of them.
std::optional<ScreenRect> findPixels(const BgraImage& image,
                                     const std::function<bool(int, int, int)>& matches,
                                     int minimumPixels = 200);
// The bounding box of the largest patch of touching pixels that satisfy `matches`, when it
// holds at least `minimumPixels`: one control, where stray pixels of the same colour elsewhere
// (the live picture, another mark) would stretch `findPixels`' box across the screen.
std::optional<ScreenRect> findBlob(const BgraImage& image,
                                   const std::function<bool(int, int, int)>& matches,
                                   int minimumPixels);
bool samePicture(const BgraImage& first, const BgraImage& second);

}  // namespace trovix::testing
