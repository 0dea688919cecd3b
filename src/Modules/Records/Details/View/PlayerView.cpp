#include "Modules/Records/Details/View/PlayerView.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVideoSink>

#include "Platform/Media/QtMoviePlayer.h"
#include "UI/AppFonts.h"

namespace trovix {

PlayerView::PlayerView(QWidget* parent) : QWidget(parent), problem_(new QLabel(this)) {
    setObjectName(QStringLiteral("playerView"));
    setAccessibleName(QStringLiteral("Video"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    problem_->setAlignment(Qt::AlignCenter);
    problem_->setWordWrap(true);
    problem_->setFont(appFont(QStringLiteral("SFProDisplay-Regular"), 18));
    problem_->setStyleSheet(QStringLiteral("color: #FFFFFF; background: transparent;"));
    problem_->hide();
}

void PlayerView::setPlayer(const std::shared_ptr<IMoviePlayer>& player, VideoGravity gravity) {
    gravity_ = gravity;
    auto* qtPlayer = dynamic_cast<QtMoviePlayer*>(player.get());
    QVideoSink* sink = qtPlayer ? qtPlayer->videoSink() : nullptr;
    if (sink == sink_) {
        return;
    }
    disconnect(frames_);
    sink_ = sink;
    if (sink) {
        // Converted when painted: frames that arrive between two paints cost nothing.
        frames_ =
            connect(sink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& frame) {
                frame_ = frame;
                frameConverted_ = false;
                update();
            });
    }
}

void PlayerView::setProblem(const QString& message) {
    problem_->setText(message);
    problem_->setAccessibleName(message);
    problem_->setVisible(!message.isEmpty());
    if (!message.isEmpty()) {
        image_ = QImage();
        update();
    }
}

void PlayerView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (!frameConverted_) {
        frameConverted_ = true;
        QImage converted = frame_.toImage();
        if (!converted.isNull()) {
            image_ = std::move(converted);
            ++framesShown_;
        }
    }
    if (image_.isNull() || problem_->isVisible()) {
        return;
    }
    QRect target = rect();
    if (gravity_ == VideoGravity::resizeAspect) {
        const QSize fitted = image_.size().scaled(size(), Qt::KeepAspectRatio);
        target =
            QRect(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, image_);
}

void PlayerView::mousePressEvent(QMouseEvent* event) {
    pressPoint_ = event->position().toPoint();
}

void PlayerView::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint delta = event->position().toPoint() - pressPoint_;
    if (std::abs(delta.x()) >= kSwipeDistance && std::abs(delta.x()) > std::abs(delta.y())) {
        const auto& swipe = delta.x() < 0 ? onSwipeLeft : onSwipeRight;
        if (swipe) {
            swipe();
        }
    } else if (delta.manhattanLength() < 12 && onTap) {
        onTap();
    }
}

void PlayerView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    problem_->setGeometry(rect().adjusted(24, 24, -24, -24));
}

}  // namespace trovix
