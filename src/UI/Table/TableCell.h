#pragma once

#include <QColor>
#include <QMargins>
#include <QWidget>
#include <optional>

namespace trovix {

// The base of every row a TableView shows: the row's background, its highlight while it is
// selected and its bottom separator.
class TableCell : public QWidget {
public:
    explicit TableCell(QWidget* parent = nullptr);

    // Whether a selected row shows its highlight ("default" selection style) or not ("none").
    void setSelectionShown(bool shown);
    bool isSelectionShown() const { return selectionShown_; }
    void setSelectedState(bool selected);
    bool isSelectedState() const { return selected_; }

    void setSeparator(bool visible, const QColor& color, int leftInset);
    // Moves the content right by `indent` (room for edit mode's delete control), the row's
    // background staying full width.
    void setIndent(int indent);
    void setBackgroundColor(const QColor& color) { background_ = color; }
    void setSelectionColor(const QColor& color) { selection_ = color; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool selectionShown_ = true;
    bool selected_ = false;
    bool separatorVisible_ = false;
    QColor separatorColor_;
    int separatorInset_ = 0;
    int indent_ = 0;
    std::optional<QMargins> baseMargins_;
    QColor background_ = Qt::transparent;
    QColor selection_ = Qt::transparent;
};

}  // namespace trovix
