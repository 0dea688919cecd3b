#pragma once

#include <QImage>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <mutex>

#include "Modules/Main/Recorder/Presenter/RecorderPresenterIO.h"

namespace trovix {

// The live preview: 7 times a second it hands the presenter a canvas the size of the widget (in
// device pixels); the compositor answers with the composed frame, overlay included, which the
// widget paints scaled with its proportions kept. A tap gives the presenter the unit point
// (the centre is (0.5, 0.5)).
class RenderView final : public QWidget {
public:
    static constexpr int kFramesPerSecond = 7;

    explicit RenderView(QWidget* parent = nullptr);
    ~RenderView() override;

    // The presenter, not owned.
    void setDelegate(RecorderPresenterInput* delegate) { delegate_ = delegate; }
    // Frames shown so far (what a test or benchmark checks).
    std::uint64_t framesShown() const { return framesShown_; }
    QImage lastFrame() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    class Drawable;
    void tick();
    QSize drawableSize() const;

    RecorderPresenterInput* delegate_ = nullptr;
    QTimer ticker_;
    std::shared_ptr<Drawable> drawable_;
    std::uint64_t framesShown_ = 0;
};

}  // namespace trovix
