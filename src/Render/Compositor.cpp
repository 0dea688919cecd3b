#include "Render/Compositor.h"

#include <libyuv/scale.h>

#include <algorithm>
#include <cmath>

namespace trovix {

Compositor::Compositor(Dependencies dependencies, const std::string& threadLabel)
    : dependencies_(std::move(dependencies)),
      meshes_(dependencies_.fontAtlas),
      worker_(std::make_unique<SerialQueue>(threadLabel)) {}

Compositor::~Compositor() = default;

void Compositor::updateLocation(const std::optional<Location>& location) {
    std::lock_guard lock(sharedMutex_);
    latestLocation_ = location;
}

Size Compositor::fittedSize(int width, int height, Size canvas) {
    if (canvas.width < 1 || canvas.height < 1 || width < 1 || height < 1) {
        return {double(width), double(height)};
    }
    const double scale = std::min(canvas.width / width, canvas.height / height);
    return {std::max(1.0, std::round(width * scale)), std::max(1.0, std::round(height * scale))};
}

void Compositor::setCanvas(RenderCanvas canvas) {
    std::lock_guard lock(sharedMutex_);
    drawableCanvas_ = std::move(canvas);
}

void Compositor::requestStill(StillRequest request) {
    std::lock_guard lock(sharedMutex_);
    stillRequest_ = std::move(request);
}

void Compositor::render(const std::vector<PlaneTexture>& textures,
                        const DisplayConfiguration& displayConfiguration, Size drawableSize,
                        Completion completion) {
    submit(textures, displayConfiguration, drawableSize, std::nullopt, std::move(completion));
}

void Compositor::renderCaptured(const std::vector<PlaneTexture>& textures,
                                const DisplayConfiguration& displayConfiguration, Size drawableSize,
                                Date capturedAt, Completion completion) {
    submit(textures, displayConfiguration, drawableSize, capturedAt, std::move(completion));
}

void Compositor::submit(const std::vector<PlaneTexture>& textures,
                        const DisplayConfiguration& displayConfiguration, Size drawableSize,
                        std::optional<Date> shownTime, Completion completion) {
    if (textures.empty()) {
        return;
    }
    if (frameInFlight_.exchange(true)) {
        ++framesDropped_;  // the previous frame is still being composed: this one is neither
        return;            // shown nor kept
    }
    CompositionJob job;
    job.planes = textures;
    job.width = textures.front().width;
    job.height = textures.front().height;
    job.drawableWidth = drawableSize.width;
    {
        std::lock_guard lock(sharedMutex_);
        job.text = dependencies_.overlayText->text(displayConfiguration, latestLocation_,
                                                   shownTime.value_or(dependencies_.clock->now()));
    }
    worker_->async([this, job = std::move(job), completion = std::move(completion)] {
        finish(job, completion);
    });
}

void Compositor::finish(const CompositionJob& job, const Completion& completion) {
    std::shared_ptr<I420Image> composed = compose(job);
    std::optional<RenderCanvas> canvas;
    std::optional<StillRequest> still;
    {
        std::lock_guard lock(sharedMutex_);
        canvas.swap(drawableCanvas_);
        still.swap(stillRequest_);
    }
    if (composed && canvas && canvas->drawable) {
        // Fitted into the canvas with its proportions kept; the view centres it.
        const Size fitted = fittedSize(composed->width(), composed->height(), canvas->size);
        const int width = static_cast<int>(fitted.width);
        const int height = static_cast<int>(fitted.height);
        // One picture for the preview, reused while its size stays (7 times a second): scaled
        // in the frame's own layout first, so only the preview's pixels are made BGRA.
        if (!previewFrame_ || previewFrame_->width() != width ||
            previewFrame_->height() != height) {
            previewPlanes_.emplace(width, height);
            previewFrame_.emplace(width, height);
        }
        I420Image& small = *previewPlanes_;
        libyuv::I420Scale(composed->y(), composed->width(), composed->u(), composed->chromaWidth(),
                          composed->v(), composed->chromaWidth(), composed->width(),
                          composed->height(), small.y(), width, small.u(), small.chromaWidth(),
                          small.v(), small.chromaWidth(), width, height, libyuv::kFilterBilinear);
        small.getBytes(previewFrame_->data(), static_cast<std::size_t>(width) * 4);
        canvas->drawable->present(*previewFrame_);
    }
    if (composed && still && still->deliver) {
        const Size fitted = fittedSize(composed->width(), composed->height(), still->fit);
        auto small = std::make_shared<I420Image>(static_cast<int>(fitted.width),
                                                 static_cast<int>(fitted.height));
        libyuv::I420Scale(composed->y(), composed->width(), composed->u(), composed->chromaWidth(),
                          composed->v(), composed->chromaWidth(), composed->width(),
                          composed->height(), small->y(), small->width(), small->u(),
                          small->chromaWidth(), small->v(), small->chromaWidth(), small->width(),
                          small->height(), libyuv::kFilterBilinear);
        still->deliver(std::move(small));
    }
    frameInFlight_ = false;
    if (composed && completion) {
        completion(composed);
    }
}

std::shared_ptr<I420Image> Compositor::frameBuffer(int width, int height) {
    return framePool_.take(width, height);
}

}  // namespace trovix
