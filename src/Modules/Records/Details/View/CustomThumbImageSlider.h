#pragma once

#include <QSlider>

#include "UI/ImageKeys.h"

namespace trovix {

// A timeline slider with our thumb picture, whose thumb travels `offset` pixels past both ends
// of the visible track. A press on the track moves the thumb there (a finger cannot hit a
// small thumb reliably).
class CustomThumbImageSlider final : public QSlider {
public:
    explicit CustomThumbImageSlider(QWidget* parent = nullptr);

    void setThumbImage(ImageKeys image);
    int offset() const { return offset_; }

    static constexpr int kThumbOffset = 18;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int offset_ = 0;
};

}  // namespace trovix
