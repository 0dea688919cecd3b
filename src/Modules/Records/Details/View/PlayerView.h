#pragma once

#include <QPointer>
#include <QVideoFrame>
#include <QWidget>
#include <memory>

#include "Modules/Records/Details/Interactor/RecordDetailsInteractorIO.h"

class QLabel;
class QVideoSink;

namespace trovix {

// Paints the player's picture on black, fitted or stretched as the gravity says, and says so
// over it when the record cannot be played. Taps and horizontal swipes on it are reported.
class PlayerView final : public QWidget {
public:
    explicit PlayerView(QWidget* parent = nullptr);

    void setPlayer(const std::shared_ptr<IMoviePlayer>& player, VideoGravity gravity);
    void setProblem(const QString& message);
    QLabel* problemLabel() const { return problem_; }
    // The picture as last painted (null before the first frame).
    const QImage& currentImage() const { return image_; }
    std::size_t framesShown() const { return framesShown_; }

    std::function<void()> onTap;
    std::function<void()> onSwipeLeft;
    std::function<void()> onSwipeRight;

    static constexpr int kSwipeDistance = 60;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QPointer<QVideoSink> sink_;
    QMetaObject::Connection frames_;
    QVideoFrame frame_;
    bool frameConverted_ = true;
    QImage image_;
    std::size_t framesShown_ = 0;
    VideoGravity gravity_ = VideoGravity::resizeAspect;
    QLabel* problem_;
    QPoint pressPoint_;
};

}  // namespace trovix
