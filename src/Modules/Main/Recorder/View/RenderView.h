#pragma once

#include <QImage>
#include <QLabel>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>
#include <memory>
#include <mutex>

#include "Modules/Main/Recorder/Presenter/RecorderPresenterIO.h"
#include "Modules/Main/Recorder/View/FocusLockView.h"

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
    void layoutOverlays();
    // The focus point at a unit point: 0.2 s to alpha 0.3 and scale 1.3 and back, five times;
    // then it goes.
    void showFocusAnimation(Point unitPoint);
    void removeFocusPoint();
    bool isAnimatingFocus() const;
    // Fades in or out over `seconds`; hidden at the end of a fade-out.
    void setHidden(bool hidden, double seconds);
    FocusLockView* focusLockView() const { return focusLockView_; }

    static constexpr int kFocusMilliseconds = 200;
    static constexpr int kFocusRepeats = 5;

    // Frames shown so far (what a test or benchmark checks).
    std::uint64_t framesShown() const { return framesShown_; }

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

    QLabel* focusPoint_;
    QVariantAnimation* focusAnimation_;
    FocusLockView* focusLockView_;
    RecorderPresenterInput* delegate_ = nullptr;
    QTimer ticker_;
    std::shared_ptr<Drawable> drawable_;
    std::uint64_t framesShown_ = 0;
};

}  // namespace trovix
