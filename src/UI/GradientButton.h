#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QPushButton>

namespace trovix {

// A button on a horizontal gradient (first colour at the right edge, second at the left). A
// dimming layer ("ccCellSelection") shows the press, and stays on while the button is
// disabled; nothing else marks either state.
class GradientButton : public QPushButton {
public:
    explicit GradientButton(QWidget* parent = nullptr);

    const QList<QColor>& colors() const { return colors_; }
    void setColors(QList<QColor> colors);  // redraws the gradient at once when sized

    bool isDimmed() const;
    const QImage& backgroundImage() const { return background_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void redrawGradient();
    void setHighlighted(bool highlighted);

    QWidget* highlightedLayer_;
    QList<QColor> colors_;
    QImage background_;
};

}  // namespace trovix
