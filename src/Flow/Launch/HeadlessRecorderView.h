#pragma once

#include <cstdio>
#include <memory>

#include "Modules/Main/Recorder/Presenter/RecorderPresenterIO.h"
#include "Platform/Dispatch/IMainQueue.h"

namespace trovix {

// The recorder "screen" of a machine without one: status texts and alerts go to standard
// output, a status's completion runs when it would have been hidden, and there is no
// preview to show or hide.
class HeadlessRecorderView final : public RecorderPresenterOutput {
public:
    explicit HeadlessRecorderView(std::shared_ptr<IMainQueue> mainQueue)
        : mainQueue_(std::move(mainQueue)) {}

    void showStatus(const std::string& text, double hideAfter,
                    std::function<void()> completion) override {
        std::printf("status: %s\n", text.c_str());
        std::fflush(stdout);
        // A newer status cancels the older one's completion.
        const std::uint64_t generation = ++*statusGeneration_;
        if (completion) {
            mainQueue_->asyncAfter(hideAfter, [current = statusGeneration_, generation,
                                               completion = std::move(completion)] {
                if (*current == generation) {
                    completion();
                }
            });
        }
    }
    void setRecording(bool recording) override { recording_ = recording; }
    void setControlsHidden(bool) override {}
    void setExpanded(bool) override {}
    bool isExpanded() const override { return false; }
    void setRenderViewVisible(bool, double) override {}
    void applyRenderViewSettings(const RenderViewSettings&) override {}
    void setFocusLocked(bool) override {}
    void animateFocus(Point) override {}
    void removeFocusPoint() override {}
    void presentAlert(const std::string& title, const std::string& message,
                      std::vector<AlertAction>) override {
        std::printf("alert: %s — %s\n", title.c_str(), message.c_str());
        std::fflush(stdout);
    }

    bool isRecording() const { return recording_; }

private:
    std::shared_ptr<IMainQueue> mainQueue_;
    std::shared_ptr<std::uint64_t> statusGeneration_ = std::make_shared<std::uint64_t>(0);
    bool recording_ = false;
};

}  // namespace trovix
