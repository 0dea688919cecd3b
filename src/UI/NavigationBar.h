#pragma once

#include <QWidget>

#include "UI/NavigationBarStyle.h"

class QLabel;
class QPushButton;

namespace trovix {

// Title in the middle, a back button on the left (when there is a screen to go back to) and
// the top screen's right button.
class NavigationBar final : public QWidget {
public:
    explicit NavigationBar(QWidget* parent = nullptr);

    void setAppearance(const NavigationBarAppearance& appearance);
    const NavigationBarAppearance& appearance() const { return appearance_; }

    void setTitle(const QString& title);
    QString title() const;
    void setBackVisible(bool visible);
    void setRightButton(const QString& title, bool enabled = true);  // empty: no button

    QPushButton* backButton() const { return back_; }
    QPushButton* rightButton() const { return right_; }

    static constexpr int kHeight = 56;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void restyle();

    NavigationBarAppearance appearance_;
    QLabel* title_;
    QPushButton* back_;
    QPushButton* right_;
};

}  // namespace trovix
