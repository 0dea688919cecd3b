#pragma once

#include <QWidget>

class QLabel;

namespace trovix {

// A picture with a text beside it: the text starts 12 points after the picture and is at least
// as tall as it; the view is as tall as the text.
class ImageBulletPointView final : public QWidget {
public:
    explicit ImageBulletPointView(QWidget* parent = nullptr);

    void configure(const QPixmap& image, const QString& richText);

    QLabel* imageView() const { return imageView_; }
    QLabel* label() const { return label_; }

    static constexpr int kSpacing = 12;

private:
    QLabel* imageView_;
    QLabel* label_;
};

}  // namespace trovix
