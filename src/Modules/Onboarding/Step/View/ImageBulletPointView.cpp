#include "Modules/Onboarding/Step/View/ImageBulletPointView.h"

#include <QHBoxLayout>
#include <QLabel>

namespace trovix {

ImageBulletPointView::ImageBulletPointView(QWidget* parent)
    : QWidget(parent), imageView_(new QLabel(this)), label_(new QLabel(this)) {
    setAttribute(Qt::WA_TranslucentBackground);
    label_->setWordWrap(true);
    label_->setTextFormat(Qt::RichText);
    label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kSpacing);
    row->addWidget(imageView_, 0, Qt::AlignTop);
    row->addWidget(label_, 1);
}

void ImageBulletPointView::configure(const QPixmap& image, const QString& richText) {
    label_->setText(richText);
    imageView_->setPixmap(image);
    imageView_->setFixedSize(image.deviceIndependentSize().toSize());
    label_->setMinimumHeight(imageView_->height());
}

}  // namespace trovix
