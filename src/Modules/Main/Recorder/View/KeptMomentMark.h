#pragma once

#include <QAbstractButton>

namespace trovix {

// A kept moment, under the recording mark from the press until what it keeps is saved: a
// yellow lock, "Kept · 18:00:12" and under it "saved when this segment ends in 3:41"; then
// "Saved · 18:00:12" with a green edge. Light text on a solid dark box, readable over any
// picture; a tap opens the incident's card.
class KeptMomentMark final : public QAbstractButton {
public:
    explicit KeptMomentMark(QWidget* parent = nullptr);

    void setLines(const QString& title, const QString& detail, bool saved);
    QString title() const { return title_; }
    QString detail() const { return detail_; }
    bool isSaved() const { return saved_; }

    QSize sizeHint() const override;

    static const QColor kBackground;
    static const QColor kText;
    static const QColor kLock;
    static const QColor kSavedEdge;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString title_;
    QString detail_;
    bool saved_ = false;
};

}  // namespace trovix
