#pragma once

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QPointer>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "UI/Table/TableInterfaces.h"

class QPushButton;
class QPropertyAnimation;

namespace trovix {

class TableCell;

// The look every table of the application shares.
struct TableStyle {
    QColor separatorColor;
    int separatorLeftInset = 18;
    int sectionHeaderHeight = 30;
};
TableStyle standardTableStyle();

// A sectioned list for touch screens, served by a data source and a delegate it does not own.
// Only the rows on screen have widgets; a row scrolled away gives its widget back for reuse.
// A vertical drag scrolls (and glides on after a flick); a drag to the left on a row that has
// swipe actions reveals them; a tap selects. In edit mode editable rows show a delete control
// that reveals the same actions. Drags are our own rather than QScroller's: QScroller claims
// the press, so a row could not tell a swipe from a scroll.
class TableView final : public QAbstractScrollArea, public ITableView {
public:
    explicit TableView(QWidget* parent = nullptr);
    ~TableView() override;

    void setDataSource(std::weak_ptr<ITableDataSource> dataSource) override;
    void setDelegate(std::weak_ptr<ITableDelegate> delegate) override;
    void applyStandardStyle() override { setStyle(standardTableStyle()); }
    void setStyle(const TableStyle& style);

    void reloadData();
    void setEditing(bool editing, bool animated);
    bool isEditing() const { return editing_; }
    // Shown behind the rows, filling the table (the empty list's message).
    void setBackgroundView(QWidget* view);
    QWidget* backgroundView() const { return backgroundView_; }

    // ITableView
    IConfigurableView* dequeueReusableView(const std::string& reuseIdentifier) override;
    void registerView(const std::string& reuseIdentifier) override;
    int width() const override;
    int sectionHeaderHeight() const override { return style_.sectionHeaderHeight; }
    double contentOffset() const override;
    void setRowSelected(IndexPath indexPath, bool selected, bool animated) override;

    // Where things are, for the screens and their tests.
    int numberOfSections() const { return static_cast<int>(sections_.size()); }
    int numberOfRows(int section) const;
    QRect rectForRow(IndexPath indexPath) const;  // in the viewport's coordinates
    std::optional<IndexPath> indexPathAt(QPoint viewportPoint) const;
    QWidget* cellAt(IndexPath indexPath) const;           // only while on screen
    QWidget* headerAt(int section) const;                 // only while on screen
    QWidget* deleteControlAt(IndexPath indexPath) const;  // only in edit mode, on screen
    void scrollToRow(IndexPath indexPath);
    int contentHeight() const { return contentHeight_; }
    std::size_t widgetsCreated() const { return created_; }

    // The row whose actions are revealed, and their buttons.
    std::optional<IndexPath> openSwipeRow() const { return swipeRow_; }
    std::vector<QPushButton*> swipeActionButtons() const;
    void openSwipeActions(IndexPath indexPath);
    void closeSwipeActions();

protected:
    bool viewportEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct SectionLayout {
        int headerTop = 0;
        int headerHeight = 0;
        std::vector<int> rowTops;
        std::vector<int> rowHeights;
        std::vector<bool> editable;
    };
    using Key = std::pair<int, int>;  // section, row; row -1 is the header
    enum class Drag { none, pending, scrolling, swiping };

    void computeLayout();
    void layoutVisible(bool reconfigure);
    void recycle(const Key& key);
    void placeCell(const Key& key, QWidget* cell);
    int rowIndent(IndexPath indexPath) const;
    void updateDeleteControls();
    void setSwipeOffset(int offset, bool animated);
    int swipeActionsWidth() const;
    void pressed(QPoint point);
    void moved(QPoint point);
    void released(QPoint point);
    void glide(double velocity);
    void stopGliding();
    void setPressedHighlight(bool on);

    std::weak_ptr<ITableDataSource> dataSource_;
    std::weak_ptr<ITableDelegate> delegate_;
    TableStyle style_;
    std::vector<SectionLayout> sections_;
    int contentHeight_ = 0;
    bool editing_ = false;
    QPointer<QWidget> backgroundView_;

    std::map<Key, QWidget*> visible_;
    std::map<QWidget*, std::string> identifiers_;
    std::map<std::string, std::vector<QWidget*>> reusable_;
    std::map<std::string, bool> registered_;
    std::map<Key, QPushButton*> deleteControls_;
    std::size_t created_ = 0;

    std::optional<IndexPath> swipeRow_;
    std::vector<ContextualAction> swipeActions_;
    std::vector<QPushButton*> swipeButtons_;
    int swipeOffset_ = 0;

    Drag drag_ = Drag::none;
    QPoint pressPoint_;
    int pressScroll_ = 0;
    int pressSwipeOffset_ = 0;
    std::optional<IndexPath> pressRow_;
    std::deque<std::pair<qint64, int>> dragSamples_;
    QElapsedTimer dragClock_;
    QPropertyAnimation* glide_ = nullptr;
};

}  // namespace trovix
