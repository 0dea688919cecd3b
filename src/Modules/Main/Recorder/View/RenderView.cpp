#include "Modules/Main/Recorder/View/RenderView.h"

#include <QGraphicsOpacityEffect>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPropertyAnimation>
#include <cstring>

#include "UI/Images.h"

namespace trovix {

// Receives composed frames on the compositor's thread and hands the newest to the widget.
class RenderView::Drawable final : public ICanvasDrawable {
public:
    explicit Drawable(RenderView* view) : view_(view) {}

    void present(const BgraImage& frame) override {
        // One copy, on this thread, into a picture of its own; the widget shares it (Qt's
        // images are shared until written), so nothing is copied again when it paints. The
        // picture shown before is written next once the widget has let go of it.
        QImage picture;
        {
            std::lock_guard lock(mutex_);
            picture = std::move(spare_);
        }
        if (!picture.isDetached() || picture.width() != frame.width() ||
            picture.height() != frame.height()) {
            picture = QImage(frame.width(), frame.height(), QImage::Format_ARGB32);
        }
        const std::size_t row = static_cast<std::size_t>(frame.width()) * 4;
        for (int y = 0; y < frame.height(); ++y) {
            std::memcpy(picture.scanLine(y), frame.packedBytes() + row * y, row);
        }
        {
            std::lock_guard lock(mutex_);
            spare_ = std::exchange(frame_, std::move(picture));
            fresh_ = true;
        }
        QMetaObject::invokeMethod(view_, [view = view_] {
            if (view) {
                view->update();
            }
        });
    }

    // The newest frame, and whether it came since the last call.
    QImage latest(bool& fresh) {
        std::lock_guard lock(mutex_);
        fresh = std::exchange(fresh_, false);
        return frame_;
    }

private:
    QPointer<RenderView> view_;
    std::mutex mutex_;
    QImage frame_;
    QImage spare_;
    bool fresh_ = false;
};

RenderView::RenderView(QWidget* parent)
    : QWidget(parent),
      focusPoint_(new QLabel(this)),
      focusAnimation_(new QVariantAnimation(this)),
      focusLockView_(new FocusLockView(this)),
      drawable_(std::make_shared<Drawable>(this)) {
    focusPoint_->setPixmap(imagePixmap(ImageKeys::icFocusPoint, devicePixelRatioF()));
    focusPoint_->setScaledContents(true);
    focusPoint_->setAttribute(Qt::WA_TransparentForMouseEvents);
    focusPoint_->hide();
    // Alpha is drawn by an effect; the scale by the label's size around its centre.
    auto* focusOpacity = new QGraphicsOpacityEffect(focusPoint_);
    focusOpacity->setOpacity(1);
    focusPoint_->setGraphicsEffect(focusOpacity);
    focusAnimation_->setDuration(2 * kFocusMilliseconds);  // there and back
    focusAnimation_->setKeyValueAt(0, 0.0);
    focusAnimation_->setKeyValueAt(0.5, 1.0);
    focusAnimation_->setKeyValueAt(1, 0.0);
    focusAnimation_->setLoopCount(kFocusRepeats);
    connect(focusAnimation_, &QVariantAnimation::valueChanged, this,
            [this, focusOpacity](const QVariant& value) {
                const double progress = value.toDouble();
                focusOpacity->setOpacity(1.0 - 0.7 * progress);
                const QSize natural = imageSize(ImageKeys::icFocusPoint);
                const QSize scaled = natural * (1.0 + 0.3 * progress);
                const QPoint centre = focusPoint_->geometry().center();
                focusPoint_->setGeometry(
                    QRect(QPoint(0, 0), scaled)
                        .translated(centre - QPoint(scaled.width() / 2, scaled.height() / 2)));
            });
    connect(focusAnimation_, &QVariantAnimation::finished, this, [this] { removeFocusPoint(); });
    focusLockView_->onValueChanged = [this](bool locked) {
        if (locked) {
            removeFocusPoint();
        }
        if (delegate_) {
            delegate_->focusLockChanged(locked);
        }
    };
    setObjectName(QStringLiteral("RenderView"));
    setAccessibleName(QStringLiteral("Camera preview"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    ticker_.setInterval(1000 / kFramesPerSecond);
    connect(&ticker_, &QTimer::timeout, this, [this] { tick(); });
}

RenderView::~RenderView() = default;

void RenderView::showFocusAnimation(Point unitPoint) {
    focusAnimation_->stop();
    const QSize natural = imageSize(ImageKeys::icFocusPoint);
    const QPoint centre(static_cast<int>(width() * unitPoint.x),
                        static_cast<int>(height() * unitPoint.y));
    focusPoint_->setGeometry(
        QRect(QPoint(0, 0), natural)
            .translated(centre - QPoint(natural.width() / 2, natural.height() / 2)));
    focusPoint_->show();
    focusPoint_->raise();
    focusAnimation_->start();
}

void RenderView::removeFocusPoint() {
    focusAnimation_->stop();
    focusPoint_->hide();
    if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(focusPoint_->graphicsEffect())) {
        effect->setOpacity(1);
    }
    focusPoint_->resize(imageSize(ImageKeys::icFocusPoint));
}

bool RenderView::isAnimatingFocus() const {
    return focusAnimation_->state() == QAbstractAnimation::Running;
}

void RenderView::setHidden(bool hidden, double seconds) {
    if (seconds <= 0) {
        setVisible(!hidden);
        return;
    }
    // The effect only lives for the fade: drawn every frame it would cost the preview.
    auto* effect = new QGraphicsOpacityEffect(this);
    effect->setOpacity(hidden ? 1.0 : 0.0);
    setGraphicsEffect(effect);
    show();
    auto* fade = new QPropertyAnimation(effect, "opacity", effect);
    fade->setDuration(static_cast<int>(seconds * 1000));
    fade->setEndValue(hidden ? 0.0 : 1.0);
    connect(fade, &QPropertyAnimation::finished, this, [this, hidden] {
        setVisible(!hidden);
        setGraphicsEffect(nullptr);
    });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void RenderView::layoutOverlays() {
    const QSize lock = focusLockView_->sizeHint();
    focusLockView_->setGeometry(width() - lock.width() - 16, 16, lock.width(), lock.height());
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
    bool fresh = false;
    const QImage frame = drawable_->latest(fresh);
    if (fresh) {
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
    layoutOverlays();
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
