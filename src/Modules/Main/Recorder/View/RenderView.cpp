#include "Modules/Main/Recorder/View/RenderView.h"

#include <QMetaObject>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <cstring>

namespace trovix {

// Receives composed frames on the compositor's thread and hands the newest to the widget.
class RenderView::Drawable final : public ICanvasDrawable {
public:
    explicit Drawable(RenderView* view) : view_(view) {}

    void present(const BgraImage& frame) override {
        {
            std::lock_guard lock(mutex_);
            if (frame_.width() != frame.width() || frame_.height() != frame.height()) {
                frame_ = QImage(frame.width(), frame.height(), QImage::Format_ARGB32);
            }
            const std::size_t row = static_cast<std::size_t>(frame.width()) * 4;
            for (int y = 0; y < frame.height(); ++y) {
                std::memcpy(frame_.scanLine(y), frame.packedBytes() + row * y, row);
            }
            fresh_ = true;
        }
        QMetaObject::invokeMethod(view_, [view = view_] {
            if (view) {
                view->update();
            }
        });
    }

    // The newest frame, once: nothing when no frame came since the last call.
    bool take(QImage& into) {
        std::lock_guard lock(mutex_);
        if (!fresh_) {
            return false;
        }
        fresh_ = false;
        into = frame_.copy();
        return true;
    }
    QImage current() const {
        std::lock_guard lock(mutex_);
        return frame_.copy();
    }

private:
    QPointer<RenderView> view_;
    mutable std::mutex mutex_;
    QImage frame_;
    bool fresh_ = false;
};

RenderView::RenderView(QWidget* parent)
    : QWidget(parent), drawable_(std::make_shared<Drawable>(this)) {
    setObjectName(QStringLiteral("RenderView"));
    setAccessibleName(QStringLiteral("Camera preview"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    ticker_.setInterval(1000 / kFramesPerSecond);
    connect(&ticker_, &QTimer::timeout, this, [this] { tick(); });
}

RenderView::~RenderView() = default;

QImage RenderView::lastFrame() const {
    return drawable_->current();
}

QSize RenderView::drawableSize() const {
    return size() * devicePixelRatioF();
}

void RenderView::tick() {
    const QSize pixels = drawableSize();
    if (!delegate_ || pixels.isEmpty()) {
        return;  // no drawable yet: nothing is drawn
    }
    delegate_->draw(RenderCanvas{
        drawable_, {double(pixels.width()), double(pixels.height())}, kFramesPerSecond});
}

void RenderView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    QImage frame;
    if (!drawable_->take(frame)) {
        frame = drawable_->current();
    } else {
        ++framesShown_;
    }
    if (frame.isNull()) {
        return;
    }
    const QSizeF shown = QSizeF(frame.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
    const QRectF target(QPointF((width() - shown.width()) / 2, (height() - shown.height()) / 2),
                        shown);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, frame);
}

void RenderView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (delegate_ && !drawableSize().isEmpty()) {
        const QSize pixels = drawableSize();
        delegate_->drawableSizeChanged({double(pixels.width()), double(pixels.height())});
    }
}

void RenderView::mousePressEvent(QMouseEvent* event) {
    QWidget::mousePressEvent(event);
    if (delegate_ && width() > 0 && height() > 0) {
        const QPointF at = event->position();
        delegate_->focusTapped({at.x() / width(), at.y() / height()});
    }
}

void RenderView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    ticker_.start();
}

void RenderView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    ticker_.stop();
}

}  // namespace trovix
