/*
 * Fills a table row with texts, a mark, an arrow and a movie's picture, which is made off the main
 * thread. Configuring a cell sets the texts at once, then looks for the picture in a loader shared
 * by all cells. If it is not there, a pool thread makes it and queues it back to the main thread,
 * where the loader keeps it and calls whoever waits. Since a cell can be configured again
 * meanwhile, a picture is shown only if its movie is still the cell's own.
 */
#include "UI/Table/ThumbnailCell.h"

#include <QCache>
#include <QImage>
#include <QPointer>
#include <QThread>
#include <QThreadPool>
#include <set>

#include "Platform/Media/GstThumbnailMaker.h"
#include "UI/AppFonts.h"
#include "UI/Images.h"
#include "UI/NamedColors.h"

namespace trovix {

namespace {

constexpr int kPictureWidth = 104;
constexpr int kPictureHeight = 58;

// The pictures made so far, by movie, and who waits for which. Main thread only: a worker's
// picture is handed over through the loader, which lives as long as the application.
class PictureLoader final : public QObject {
public:
    static PictureLoader& shared() {
        static auto* loader = new PictureLoader();
        return *loader;
    }

    // Null when the movie has no kept picture. The cache owns the image and may delete it on a
    // later insert, so use the pointer at once.
    const QImage* find(const QString& movie) const { return pictures_.object(movie); }

    // `done` runs on the main thread once the picture is made (an empty one when the movie
    // cannot be read), unless `receiver` is gone by then.
    void load(const QString& movie, QObject* receiver, std::function<void(const QImage&)> done) {
        // Queued before the check below, so a second request for a movie already being made still
        // gets its answer from the first one's work.
        waiting_.emplace_back(QPointer<QObject>(receiver), movie, std::move(done));
        if (!making_.insert(movie).second) {
            return;  // already being made
        }
        QThreadPool::globalInstance()->start([this, movie] {
            QThread::currentThread()->setPriority(QThread::LowPriority);
            std::string error;
            const std::string jpeg =
                movieThumbnailJpeg(movie.toStdString(), kPictureWidth * 2, error);
            // Data that cannot be decoded gives a null image, which still goes to made() so that
            // the waiters are released.
            QImage picture = QImage::fromData(reinterpret_cast<const uchar*>(jpeg.data()),
                                              static_cast<int>(jpeg.size()), "JPEG");
            QMetaObject::invokeMethod(
                this, [this, movie, picture] { made(movie, picture); }, Qt::QueuedConnection);
        });
    }

private:
    void made(const QString& movie, const QImage& picture) {
        // A null picture is not cached, so with the mark gone the next load() of that movie tries
        // again.
        making_.erase(movie);
        if (!picture.isNull()) {
            pictures_.insert(movie, new QImage(picture));
        }
        // The list is emptied first because a callback may call load() and append to it during the
        // loop. With A, B, A waiting, made(A) calls two and puts B back.
        auto waiting = std::move(waiting_);
        waiting_.clear();
        for (auto& [receiver, wanted, done] : waiting) {
            if (wanted != movie) {
                waiting_.emplace_back(receiver, wanted, std::move(done));
            } else if (receiver) {
                done(picture);
            }
        }
    }

    // Each picture is inserted at the default cost of 1, so 64 fit before the least recently used
    // go.
    QCache<QString, QImage> pictures_{64};
    std::set<QString> making_;
    std::vector<std::tuple<QPointer<QObject>, QString, std::function<void(const QImage&)>>>
        waiting_;
};

}  // namespace

ThumbnailCell::ThumbnailCell(QWidget* parent) : TableCell(parent) {
    form.setupUi(this);
    form.titleLabel->setFont(appFont(QStringLiteral("SFProText-Bold"), 17));
    form.subtitleLabel->setFont(appFont(QStringLiteral("SFProText-Regular"), 15));
    form.arrowImageView->setPixmap(
        imagePixmap(ImageKeys::icChevronR, QSize(16, 16), devicePixelRatioF()));
    setBackgroundColor(namedColor(QStringLiteral("ccCellLightBg")));
    setSelectionColor(namedColor(QStringLiteral("ccCellSelection")));
}

void ThumbnailCell::configure(const ThumbnailModel& model) {
    form.titleLabel->setText(QString::fromStdString(model.title));
    form.subtitleLabel->setText(QString::fromStdString(model.subtitle));
    if (model.markKey) {
        form.markView->setPixmap(imagePixmap(*model.markKey, QSize(18, 18), devicePixelRatioF()));
    }
    form.markView->setVisible(model.markKey.has_value());
    form.arrowImageView->setVisible(model.isMoreShown);
    setSelectionShown(model.isMoreShown);
    setAccessibleName(QString::fromStdString(model.accessibleName));
    form.markView->setAccessibleName(QString::fromStdString(model.markName));
    form.pictureView->setAccessibleName(QString::fromStdString(model.pictureName));
    movie_ = QString::fromStdString(model.movie);
    // A reused cell must not keep the former movie's picture while the new one is being made.
    showsPicture_ = false;
    form.pictureView->clear();
    if (movie_.isEmpty()) {
        return;
    }
    auto& loader = PictureLoader::shared();
    if (const QImage* known = loader.find(movie_)) {
        showPicture(movie_, *known);
        return;
    }
    loader.load(movie_, this,
                [this, movie = movie_](const QImage& picture) { showPicture(movie, picture); });
}

void ThumbnailCell::showPicture(const QString& movie, const QImage& picture) {
    if (movie != movie_ || picture.isNull()) {
        return;  // the row shows another movie now, or this one has no picture
    }
    const qreal ratio = devicePixelRatioF();
    // At ratio 2 the box is 208 by 116 pixels, so a 208 by 117 picture becomes 206 by 116.
    QPixmap pixmap =
        QPixmap::fromImage(picture.scaled(QSize(kPictureWidth, kPictureHeight) * ratio,
                                          Qt::KeepAspectRatio, Qt::SmoothTransformation));
    // Without this the label would lay the pixmap out at its pixel size, twice too large at ratio
    // 2.
    pixmap.setDevicePixelRatio(ratio);
    form.pictureView->setPixmap(pixmap);
    showsPicture_ = true;
}

}  // namespace trovix
