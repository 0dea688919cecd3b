/*
 * Shows a sectioned, scrolling list with widgets for just the rows and headers that overlap the
 * viewport. computeLayout() asks the data source and delegate for counts and heights and stores
 * positions in content coordinates; layoutVisible() turns those and the scroll position into
 * views, drawn from reuse pools and returned to them. The hidden vertical scroll bar holds the
 * position, so drags, glides and scrollToRow() all reach scrollContentsBy() through it. Mouse
 * events drive a small state machine that settles on a tap, a scroll or a swipe. After the data
 * changes, reloadData() must run, because layout works from the stored sections_.
 */
#include "UI/Table/TableView.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollBar>
#include <algorithm>
#include <cmath>
#include <functional>

#include "UI/AppFonts.h"
#include "UI/NamedColors.h"
#include "UI/Table/PairingCell.h"
#include "UI/Table/SelectionCells.h"
#include "UI/Table/SingleLineCell.h"
#include "UI/Table/StorageStatisticsCell.h"
#include "UI/Table/TableCell.h"
#include "UI/Table/ThumbnailCell.h"
#include "UI/Table/TitleHeaderView.h"

namespace trovix {

namespace {

constexpr int kDragStartDistance = 10;
// Room for the delete control: 8 pixels before it, its 48, and 8 after.
constexpr int kEditIndent = 64;
constexpr int kDeleteControlSize = 48;  // a fingertip in a moving car
constexpr int kMinimumActionWidth = 88;
// The release speed is taken from about the last tenth of a second of a drag, so a slow start does
// not dampen a final flick.
constexpr qint64 kVelocityWindowMilliseconds = 100;
constexpr double kGlideSeconds = 0.35;  // how far a flick carries: velocity × this
// In pixels per second; a slower release stays where it is.
constexpr double kMinimumGlideVelocity = 150;

// Every view type a table can show, by the name it is registered under.
QWidget* makeTableView(const std::string& identifier, QWidget* parent) {
    // Built once, on the first call. A new kind of view needs an entry here as well as its
    // ViewTraits, or dequeueReusableView() returns null for it even when it is registered. Each
    // view must also implement IConfigurableView, which the dequeue casts to.
    static const std::map<std::string, std::function<QWidget*(QWidget*)>> catalog{
        {ViewTraits<SingleLineCell>::kReuseIdentifier,
         [](QWidget* owner) { return new SingleLineCell(owner); }},
        {ViewTraits<TitleHeaderView>::kReuseIdentifier,
         [](QWidget* owner) { return new TitleHeaderView(owner); }},
        {ViewTraits<SingleLineSelectionCell>::kReuseIdentifier,
         [](QWidget* owner) { return new SingleLineSelectionCell(owner); }},
        {ViewTraits<AboutInfoCell>::kReuseIdentifier,
         [](QWidget* owner) { return new AboutInfoCell(owner); }},
        {ViewTraits<DescriptionMultilineCell>::kReuseIdentifier,
         [](QWidget* owner) { return new DescriptionMultilineCell(owner); }},
        {ViewTraits<StorageStatisticsCell>::kReuseIdentifier,
         [](QWidget* owner) { return new StorageStatisticsCell(owner); }},
        {ViewTraits<PairingCell>::kReuseIdentifier,
         [](QWidget* owner) { return new PairingCell(owner); }},
        {ViewTraits<ThumbnailCell>::kReuseIdentifier,
         [](QWidget* owner) { return new ThumbnailCell(owner); }},
    };
    const auto found = catalog.find(identifier);
    return found == catalog.end() ? nullptr : found->second(parent);
}

QString buttonStyle(const QColor& color) {
    return QStringLiteral("QPushButton { background: %1; color: #FFFFFF; border: none; }")
        .arg(color.name());
}

}  // namespace

TableStyle standardTableStyle() {
    return TableStyle{namedColor(QStringLiteral("ccGray(Blue)")), 18, 30};
}

TableView::TableView(QWidget* parent) : QAbstractScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Only the bar's display is off; its value and range remain the table's scroll state.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    setStyleSheet(QStringLiteral("QAbstractScrollArea { background: transparent; }"));
    viewport()->setAttribute(Qt::WA_AcceptTouchEvents, false);  // touches come as mouse events
    verticalScrollBar()->setSingleStep(kTableRowHeight / 2);
}

TableView::~TableView() {
    // The animation drives the scroll bar, so it is stopped before the widgets are torn down.
    stopGliding();
}

void TableView::setDataSource(std::weak_ptr<ITableDataSource> dataSource) {
    // Stored only; nothing is shown from the new source until reloadData() or a resize computes
    // the layout.
    dataSource_ = std::move(dataSource);
}

void TableView::setDelegate(std::weak_ptr<ITableDelegate> delegate) {
    delegate_ = std::move(delegate);
}

void TableView::setStyle(const TableStyle& style) {
    style_ = style;
    layoutVisible(true);
}

// Prefers a pooled view and creates one only when the pool is empty. The result still holds its
// previous row's content, so the caller must configure it. It belongs to the viewport, and it is
// not counted as visible until layoutVisible() records it.
IConfigurableView* TableView::dequeueReusableView(const std::string& reuseIdentifier) {
    QWidget* widget = nullptr;
    auto& pool = reusable_[reuseIdentifier];
    if (!pool.empty()) {
        widget = pool.back();
        pool.pop_back();
    } else if (registered_.count(reuseIdentifier)) {
        widget = makeTableView(reuseIdentifier, viewport());
        if (!widget) {
            return nullptr;
        }
        // Remembered for the widget's lifetime, so that recycling can find the pool it belongs to.
        identifiers_[widget] = reuseIdentifier;
        ++created_;
    } else {
        return nullptr;
    }
    return dynamic_cast<IConfigurableView*>(widget);
}

void TableView::registerView(const std::string& reuseIdentifier) {
    registered_[reuseIdentifier] = true;
}

int TableView::width() const {
    return viewport()->width();
}

double TableView::contentOffset() const {
    return verticalScrollBar()->value();
}

// An unknown section counts as empty, so the callers' test of row against this number rejects a
// bad section too. They expect the row itself not to be negative.
int TableView::numberOfRows(int section) const {
    if (section < 0 || section >= numberOfSections()) {
        return 0;
    }
    return static_cast<int>(sections_[static_cast<std::size_t>(section)].rowTops.size());
}

// The order matters. Closing the swipe places its cell by the old sections_, so it must come
// before they are replaced, and the views are then fetched against the new layout.
void TableView::reloadData() {
    closeSwipeActions();
    computeLayout();
    layoutVisible(true);
}

// Stacks headers and rows from 0 downwards. With a 30-pixel header and two 56-pixel rows, the row
// tops are 30 and 86 and the content is 142 high; in a 100-pixel viewport the scroll range is then
// 0 to 42. Without a data source the table is empty.
void TableView::computeLayout() {
    sections_.clear();
    const auto dataSource = dataSource_.lock();
    const auto delegate = delegate_.lock();
    int top = 0;
    const int sectionCount = dataSource ? dataSource->numberOfSections() : 0;
    for (int section = 0; section < sectionCount; ++section) {
        SectionLayout layout;
        layout.headerTop = top;
        layout.headerHeight =
            delegate ? delegate->headerHeight(*this, section) : style_.sectionHeaderHeight;
        top += layout.headerHeight;
        const int rows = dataSource->numberOfRows(section);
        for (int row = 0; row < rows; ++row) {
            const IndexPath indexPath{section, row};
            int height = delegate ? delegate->rowHeight(*this, indexPath) : kTableRowHeight;
            if (height == IViewConfigurator::kAutomaticHeight) {
                // Measured on a configured cell, which then waits for reuse.
                IConfigurableView* measured = dataSource->cellForRow(*this, indexPath);
                auto* widget = dynamic_cast<QWidget*>(measured);
                // heightForWidth() is -1 for a widget whose height does not depend on its width;
                // the size hint then decides.
                height =
                    widget ? std::max(widget->heightForWidth(width()), widget->sizeHint().height())
                           : kTableRowHeight;
                if (widget) {
                    widget->hide();
                    // Returned at once, so the next measured row of this type takes the same cell
                    // and a long list of paragraphs needs just one extra.
                    reusable_[identifiers_[widget]].push_back(widget);
                }
            }
            layout.rowTops.push_back(top);
            layout.rowHeights.push_back(height);
            // Kept with the layout, so that scrolling in edit mode does not ask the data source
            // again.
            layout.editable.push_back(dataSource->canEditRow(indexPath));
            top += height;
        }
        sections_.push_back(std::move(layout));
    }
    contentHeight_ = top;
    verticalScrollBar()->setPageStep(viewport()->height());
    // Comes last: a smaller range can clamp the scroll value, which calls scrollContentsBy() and
    // lays out at once from sections_, so they must be complete by now.
    verticalScrollBar()->setRange(0, std::max(0, contentHeight_ - viewport()->height()));
}

// Hides a visible view and puts it in its pool; a key that is not visible is ignored. The key may
// be a reference into visible_ itself, so it must not be read after the erase.
void TableView::recycle(const Key& key) {
    const auto found = visible_.find(key);
    if (found == visible_.end()) {
        return;
    }
    QWidget* widget = found->second;
    widget->hide();
    if (auto* cell = dynamic_cast<TableCell*>(widget)) {
        // Otherwise the next row to use this cell would appear highlighted.
        cell->setSelectedState(false);
    }
    reusable_[identifiers_[widget]].push_back(widget);
    visible_.erase(found);
}

int TableView::rowIndent(IndexPath indexPath) const {
    if (!editing_) {
        return 0;
    }
    const auto& section = sections_[static_cast<std::size_t>(indexPath.section)];
    return section.editable[static_cast<std::size_t>(indexPath.row)] ? kEditIndent : 0;
}

// Converts content coordinates to viewport ones: a row top of 86 at scroll position 40 lands at y
// 46. A row of -1 in the key means the section's header. The key must exist in sections_, which is
// indexed without a check.
void TableView::placeCell(const Key& key, QWidget* widget) {
    const int offset = verticalScrollBar()->value();
    const auto& section = sections_[static_cast<std::size_t>(key.first)];
    if (key.second < 0) {
        widget->setGeometry(0, section.headerTop - offset, width(), section.headerHeight);
        return;
    }
    const auto row = static_cast<std::size_t>(key.second);
    const IndexPath indexPath{key.first, key.second};
    // The row with open swipe actions is shifted left by a negative offset; the others stay at 0.
    const int x = swipeRow_ == indexPath ? swipeOffset_ : 0;
    widget->setGeometry(x, section.rowTops[row] - offset, width(), section.rowHeights[row]);
    if (auto* cell = dynamic_cast<TableCell*>(widget)) {
        cell->setIndent(rowIndent(indexPath));
        // The last row of a section has no separator.
        cell->setSeparator(row + 1 < section.rowTops.size(), style_.separatorColor,
                           style_.separatorLeftInset);
    }
}

// Brings the visible views in line with the scroll position. With reconfigure set, all views are
// recycled and fetched again, so changed content appears; without it, views that stay on screen
// keep their content and are merely moved, which keeps scrolling cheap.
void TableView::layoutVisible(bool reconfigure) {
    if (reconfigure) {
        while (!visible_.empty()) {
            recycle(visible_.begin()->first);
        }
    }
    const auto dataSource = dataSource_.lock();
    const auto delegate = delegate_.lock();
    const int top = verticalScrollBar()->value();
    const int bottom = top + viewport()->height();
    std::map<Key, bool> wanted;
    for (std::size_t s = 0; s < sections_.size(); ++s) {
        const auto& section = sections_[s];
        const int section_ = static_cast<int>(s);
        // Touching an edge does not count as overlap, and a header of height 0 gets no view.
        if (section.headerHeight > 0 && section.headerTop < bottom &&
            section.headerTop + section.headerHeight > top) {
            wanted[{section_, -1}] = true;
        }
        // Rows are in order: start at the first that ends below the top.
        auto first = std::upper_bound(section.rowTops.begin(), section.rowTops.end(), top);
        // With row tops 30, 86 and 142 and a scroll position of 100, the search finds 142 and one
        // step back gives the row at 86, which spans the top edge. For a section wholly above the
        // viewport this lands on its last row, which the test in the loop rejects.
        std::size_t row = first == section.rowTops.begin()
                              ? 0
                              : static_cast<std::size_t>(first - section.rowTops.begin()) - 1;
        for (; row < section.rowTops.size() && section.rowTops[row] < bottom; ++row) {
            if (section.rowTops[row] + section.rowHeights[row] > top) {
                wanted[{section_, static_cast<int>(row)}] = true;
            }
        }
    }
    // Collected first, because recycling erases from visible_ and would break the loop over it.
    std::vector<Key> gone;
    for (const auto& [key, widget] : visible_) {
        if (!wanted.count(key)) {
            gone.push_back(key);
        }
    }
    // Done before new views are fetched, so a row scrolling in can take the cell of one that has
    // just scrolled out.
    for (const Key& key : gone) {
        recycle(key);
    }
    for (const auto& [key, unused] : wanted) {
        if (visible_.count(key)) {
            continue;
        }
        IConfigurableView* view = nullptr;
        if (key.second < 0) {
            view = delegate ? delegate->headerView(*this, key.first) : nullptr;
        } else if (dataSource) {
            view = dataSource->cellForRow(*this, {key.first, key.second});
        }
        // A missing view leaves its key out of visible_, so the next layout asks for it again.
        if (auto* widget = dynamic_cast<QWidget*>(view)) {
            visible_[key] = widget;
        }
    }
    for (const auto& [key, widget] : visible_) {
        placeCell(key, widget);
        widget->show();
        if (key.second >= 0) {
            // Rows lie above the headers and above the swipe buttons, which show only where the
            // open row has moved aside.
            widget->raise();
        }
    }
    if (backgroundView_) {
        backgroundView_->setGeometry(viewport()->rect());
        backgroundView_->lower();
    }
    // Runs last, because the controls take their position from the placed rows and must be raised
    // above them.
    updateDeleteControls();
}

// Matches the delete controls to the editable rows on screen. Controls still needed move from
// deleteControls_ to the new map; whatever is left in the old one belongs to rows that have gone,
// or to edit mode just ended, and is deleted.
void TableView::updateDeleteControls() {
    std::map<Key, QPushButton*> kept;
    if (editing_) {
        for (const auto& [key, widget] : visible_) {
            if (key.second < 0 || rowIndent({key.first, key.second}) == 0) {
                continue;
            }
            QPushButton* control = nullptr;
            if (auto found = deleteControls_.find(key); found != deleteControls_.end()) {
                control = found->second;
                deleteControls_.erase(found);
            } else {
                control = new QPushButton(QStringLiteral("\u2212"), viewport());
                control->setFixedSize(kDeleteControlSize, kDeleteControlSize);
                control->setFont(appFont(QStringLiteral("SFProText-Bold"), 20));
                control->setStyleSheet(
                    QStringLiteral("QPushButton { background: %1; color: #FFFFFF; border: none;"
                                   " border-radius: %2px; }")
                        .arg(namedColor(QStringLiteral("ccRed")).name())
                        .arg(kDeleteControlSize / 2));
                // Captured by value; the control stays filed under this row's key for as long as
                // it lives, so the two agree.
                const IndexPath indexPath{key.first, key.second};
                connect(control, &QPushButton::clicked, this,
                        [this, indexPath] { openSwipeActions(indexPath); });
            }
            // Set on each pass, because the row may have been given new content while its control
            // was kept.
            control->setAccessibleName(QStringLiteral("Delete %1").arg(widget->accessibleName()));
            // Centred on the row: a 56-pixel row leaves 4 pixels above and below the control.
            control->move(8, widget->y() + (widget->height() - kDeleteControlSize) / 2);
            control->show();
            control->raise();
            kept[key] = control;
        }
    }
    for (auto& [key, control] : deleteControls_) {
        control->deleteLater();
    }
    deleteControls_ = std::move(kept);
}

void TableView::setEditing(bool editing, bool) {
    if (editing_ == editing) {
        return;
    }
    editing_ = editing;
    closeSwipeActions();
    // No view needs new content: placing the cells again applies or removes the indent, and the
    // same pass adds or removes the controls.
    layoutVisible(false);
}

// The table takes ownership by making the view a child of the viewport, and deletes the one it
// replaces. Null just removes the current view.
void TableView::setBackgroundView(QWidget* view) {
    if (backgroundView_ && backgroundView_ != view) {
        backgroundView_->deleteLater();
    }
    backgroundView_ = view;
    if (view) {
        view->setParent(viewport());
        view->setGeometry(viewport()->rect());
        view->lower();
        view->show();
    }
}

// Selection is held by the cell, not by the table: a row that is off screen is left alone, and a
// selected one loses its highlight when it is recycled.
void TableView::setRowSelected(IndexPath indexPath, bool selected, bool) {
    if (auto* cell = dynamic_cast<TableCell*>(cellAt(indexPath))) {
        cell->setSelectedState(selected);
    }
}

// In viewport coordinates and without any swipe offset; the result may lie outside the viewport.
// An unknown row gives a null rectangle.
QRect TableView::rectForRow(IndexPath indexPath) const {
    if (indexPath.row >= numberOfRows(indexPath.section)) {
        return {};
    }
    const auto& section = sections_[static_cast<std::size_t>(indexPath.section)];
    const auto row = static_cast<std::size_t>(indexPath.row);
    return QRect(0, section.rowTops[row] - verticalScrollBar()->value(), width(),
                 section.rowHeights[row]);
}

// Looks at the height alone, so a point beside a swiped cell still belongs to its row. Headers and
// the space below the content give none.
std::optional<IndexPath> TableView::indexPathAt(QPoint viewportPoint) const {
    const int y = viewportPoint.y() + verticalScrollBar()->value();
    for (std::size_t s = 0; s < sections_.size(); ++s) {
        const auto& tops = sections_[s].rowTops;
        if (tops.empty() || y < tops.front() || y >= tops.back() + sections_[s].rowHeights.back()) {
            continue;
        }
        // With tops 30 and 86, y 100 is past both, so the search returns position 2 and the row is
        // 1.
        const auto after = std::upper_bound(tops.begin(), tops.end(), y);
        return IndexPath{static_cast<int>(s), static_cast<int>(after - tops.begin()) - 1};
    }
    return std::nullopt;
}

QWidget* TableView::cellAt(IndexPath indexPath) const {
    const auto found = visible_.find({indexPath.section, indexPath.row});
    // Headers are filed under row -1, so a negative row has to be refused here or it could return
    // a header.
    return found == visible_.end() || indexPath.row < 0 ? nullptr : found->second;
}

QWidget* TableView::headerAt(int section) const {
    const auto found = visible_.find({section, -1});
    return found == visible_.end() ? nullptr : found->second;
}

QWidget* TableView::deleteControlAt(IndexPath indexPath) const {
    const auto found = deleteControls_.find({indexPath.section, indexPath.row});
    return found == deleteControls_.end() ? nullptr : found->second;
}

void TableView::scrollToRow(IndexPath indexPath) {
    if (indexPath.row >= numberOfRows(indexPath.section)) {
        return;
    }
    const auto& section = sections_[static_cast<std::size_t>(indexPath.section)];
    // Puts the row at the top of the viewport; the scroll bar clamps the value, so rows near the
    // end come to rest lower.
    verticalScrollBar()->setValue(section.rowTops[static_cast<std::size_t>(indexPath.row)]);
}

std::vector<QPushButton*> TableView::swipeActionButtons() const {
    return swipeButtons_;
}

int TableView::swipeActionsWidth() const {
    int total = 0;
    for (const QPushButton* button : swipeButtons_) {
        total += button->width();
    }
    return total;
}

// Creates the buttons under the row's right end and slides the row fully open. When there is no
// delegate, row or action, swipeRow_ stays empty, which moved() uses to tell that nothing opened.
void TableView::openSwipeActions(IndexPath indexPath) {
    closeSwipeActions();
    const auto delegate = delegate_.lock();
    if (!delegate || indexPath.row >= numberOfRows(indexPath.section)) {
        return;
    }
    auto actions = delegate->trailingSwipeActions(*this, indexPath);
    if (!actions || actions->empty()) {
        return;
    }
    swipeRow_ = indexPath;
    swipeActions_ = *actions;
    const QRect row = rectForRow(indexPath);
    int right = width();
    // The first action sits at the far right, as the platform's trailing actions do.
    for (const ContextualAction& action : swipeActions_) {
        const QString title = QString::fromStdString(action.title);
        auto* button = new QPushButton(title, viewport());
        button->setAccessibleName(title);
        button->setFont(appFont(QStringLiteral("SFProText-Regular"), 17));
        button->setStyleSheet(buttonStyle(action.style == ContextualAction::Style::destructive
                                              ? namedColor(QStringLiteral("ccRed"))
                                              : namedColor(QStringLiteral("ccGray3"))));
        const int buttonWidth =
            std::max(kMinimumActionWidth, button->fontMetrics().horizontalAdvance(title) + 32);
        // Buttons are laid from the right edge inwards: in a 400-pixel table two 88-pixel actions
        // sit at 312 and 224, and the row moves to -176.
        right -= buttonWidth;
        button->setGeometry(right, row.y(), buttonWidth, row.height());
        button->show();
        // The action is captured by value because closing clears swipeActions_. Closing comes
        // first, since the delegate may reload the table while it performs the action.
        connect(button, &QPushButton::clicked, this, [this, action, indexPath] {
            closeSwipeActions();
            if (auto current = delegate_.lock()) {
                current->performSwipeAction(*this, action, indexPath);
            }
        });
        swipeButtons_.push_back(button);
    }
    if (QWidget* cell = cellAt(indexPath)) {
        // New buttons are created on top; raising the cell lets it uncover them as it slides.
        cell->raise();
    }
    // Needs the finished button list, because the offset is clamped to the buttons' total width.
    setSwipeOffset(-swipeActionsWidth(), false);
}

void TableView::closeSwipeActions() {
    for (QPushButton* button : swipeButtons_) {
        button->hide();
        // Deletion is deferred because this also runs inside a button's own click handler, whose
        // captured action and row are still needed after the call.
        button->deleteLater();
    }
    swipeButtons_.clear();
    swipeActions_.clear();
    // The state is cleared before the cell is placed, because placeCell() reads swipeRow_ and
    // would shift the row again.
    const auto row = swipeRow_;
    swipeRow_.reset();
    swipeOffset_ = 0;
    if (row) {
        if (QWidget* cell = cellAt(*row)) {
            placeCell({row->section, row->row}, cell);
        }
    }
}

void TableView::setSwipeOffset(int offset, bool) {
    // The row can neither move right of its resting place nor further left than its buttons reach.
    swipeOffset_ = std::clamp(offset, -swipeActionsWidth(), 0);
    if (swipeRow_) {
        if (QWidget* cell = cellAt(*swipeRow_)) {
            placeCell({swipeRow_->section, swipeRow_->row}, cell);
        }
    }
}

void TableView::setPressedHighlight(bool on) {
    if (pressRow_) {
        if (auto* cell = dynamic_cast<TableCell*>(cellAt(*pressRow_))) {
            cell->setSelectedState(on);
        }
    }
}

// Starts a gesture whose kind is not yet known and records where everything stood, so moved() can
// work from the total distance instead of adding up steps. A touch also halts a running glide.
void TableView::pressed(QPoint point) {
    stopGliding();
    drag_ = Drag::pending;
    pressPoint_ = point;
    pressScroll_ = verticalScrollBar()->value();
    pressSwipeOffset_ = swipeOffset_;
    pressRow_ = indexPathAt(point);
    dragClock_.start();
    dragSamples_.clear();
    dragSamples_.emplace_back(0, point.y());
    // While a row is open, a tap only closes it, so the pressed row is not highlighted.
    if (!swipeRow_) {
        setPressedHighlight(true);
    }
}

// Chooses the gesture once, when the pointer has gone more than 10 pixels counted across plus
// down, and keeps to it until release. A move of 8 left and 3 down makes 11 and is a swipe; equal
// distances count as scrolling.
void TableView::moved(QPoint point) {
    const QPoint delta = point - pressPoint_;
    if (drag_ == Drag::pending && delta.manhattanLength() > kDragStartDistance) {
        setPressedHighlight(false);
        const auto delegate = delegate_.lock();
        if (std::abs(delta.y()) >= std::abs(delta.x())) {
            drag_ = Drag::scrolling;
            closeSwipeActions();
            if (delegate) {
                delegate->willBeginDragging(*this);
            }
        } else if (pressRow_ && !editing_ && swipeRow_ == pressRow_) {
            drag_ = Drag::swiping;
        } else if (pressRow_ && !editing_ && delta.x() < 0) {
            openSwipeActions(*pressRow_);
            // Opening creates the buttons but also slides the row fully out; it is set back to 0
            // so that it follows the finger from its closed position.
            setSwipeOffset(0, false);
            pressSwipeOffset_ = 0;
            drag_ = swipeRow_ ? Drag::swiping : Drag::none;
        } else {
            drag_ = Drag::none;
        }
    }
    if (drag_ == Drag::scrolling) {
        // The content follows the finger: moving up by 30 gives a delta of -30 and raises the
        // scroll position by 30.
        verticalScrollBar()->setValue(pressScroll_ - delta.y());
        dragSamples_.emplace_back(dragClock_.elapsed(), point.y());
        // At least two samples are kept, since a speed needs both a start and an end.
        while (dragSamples_.size() > 2 && dragSamples_.back().first - dragSamples_.front().first >
                                              kVelocityWindowMilliseconds) {
            dragSamples_.pop_front();
        }
    } else if (drag_ == Drag::swiping) {
        setSwipeOffset(pressSwipeOffset_ + delta.x(), false);
    }
}

void TableView::released(QPoint point) {
    // Reset before any callback runs, so a delegate that changes the table finds no gesture in
    // progress.
    const Drag drag = std::exchange(drag_, Drag::none);
    const auto delegate = delegate_.lock();
    if (drag == Drag::pending) {
        if (swipeRow_) {
            closeSwipeActions();  // a tap anywhere puts an open row back
            return;
        }
        const auto row = indexPathAt(point);
        // A tap counts only when it ends on the row where it began. The highlight is set before
        // the delegate is told, so the delegate can clear it again.
        if (row && row == pressRow_ && delegate) {
            setRowSelected(*row, true, false);
            delegate->didSelectRow(*this, *row);
        } else {
            setPressedHighlight(false);
        }
        return;
    }
    if (drag == Drag::swiping) {
        // Past halfway the row snaps open, otherwise shut: with 176 pixels of buttons, an offset
        // of -89 opens and -88 closes.
        if (swipeOffset_ < -swipeActionsWidth() / 2) {
            setSwipeOffset(-swipeActionsWidth(), false);
        } else {
            closeSwipeActions();
        }
        return;
    }
    if (drag != Drag::scrolling) {
        return;
    }
    double velocity = 0;  // of the content offset, pixels per second
    if (dragSamples_.size() >= 2) {
        const auto& [firstTime, firstY] = dragSamples_.front();
        const auto& [lastTime, lastY] = dragSamples_.back();
        if (lastTime > firstTime) {
            // The sign is turned because the content moves against the finger: 40 pixels up in 80
            // ms gives 500 pixels per second, and the target is then 175 pixels further down.
            velocity = -1000.0 * (lastY - firstY) / static_cast<double>(lastTime - firstTime);
        }
    }
    double target = verticalScrollBar()->value() + velocity * kGlideSeconds;
    if (delegate) {
        // The target is passed by reference, so it must be read after this call.
        delegate->willEndDragging(*this, velocity, target);
    }
    const bool glides = std::abs(velocity) >= kMinimumGlideVelocity;
    if (delegate) {
        delegate->didEndDragging(*this, glides);
    }
    if (glides) {
        if (delegate) {
            delegate->willBeginDecelerating(*this);
        }
        glide(target);
    }
}

void TableView::glide(double target) {
    stopGliding();
    // Clamped here so that the easing ends at the edge instead of running on against it.
    const int end = std::clamp(static_cast<int>(std::lround(target)),
                               verticalScrollBar()->minimum(), verticalScrollBar()->maximum());
    glide_ = new QPropertyAnimation(verticalScrollBar(), "value", this);
    // Twice kGlideSeconds in milliseconds, so 700 ms.
    glide_->setDuration(static_cast<int>(kGlideSeconds * 2000));
    glide_->setStartValue(verticalScrollBar()->value());
    glide_->setEndValue(end);
    glide_->setEasingCurve(QEasingCurve::OutCubic);
    // The animation deletes itself when it ends; without this, stopGliding() would later use a
    // dangling pointer.
    connect(glide_, &QPropertyAnimation::finished, this, [this] { glide_ = nullptr; });
    glide_->start(QAbstractAnimation::DeleteWhenStopped);
}

void TableView::stopGliding() {
    if (glide_) {
        // The member is emptied before the stop, so nothing called from it can reach the dying
        // animation.
        QPropertyAnimation* running = std::exchange(glide_, nullptr);
        running->stop();  // deletes it
    }
}

// Left-button events that belong to a gesture are consumed here; the rest go to the base class.
// Once a gesture has ended as Drag::none, further moves are passed on until the next press.
bool TableView::viewportEvent(QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton) {
                pressed(mouse->position().toPoint());
                return true;
            }
            break;
        }
        case QEvent::MouseMove: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (drag_ != Drag::none && (mouse->buttons() & Qt::LeftButton)) {
                moved(mouse->position().toPoint());
                return true;
            }
            break;
        }
        case QEvent::MouseButtonRelease: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton && drag_ != Drag::none) {
                released(mouse->position().toPoint());
                return true;
            }
            break;
        }
        default:
            break;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

// Runs on each change of the scroll bar's value, whatever caused it. The swipe buttons are not
// among the visible views, so they are moved separately to stay beside their row. The delegate
// hears last, when the views already match the new position.
void TableView::scrollContentsBy(int, int) {
    layoutVisible(false);
    if (swipeRow_) {
        const QRect row = rectForRow(*swipeRow_);
        for (QPushButton* button : swipeButtons_) {
            button->move(button->x(), row.y());
        }
    }
    if (auto delegate = delegate_.lock()) {
        delegate->didScroll(*this);
    }
}

void TableView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // The swipe buttons were placed for the old width, so the row is closed before the layout
    // changes.
    closeSwipeActions();
    // Automatic row heights depend on the width and the scroll range on the height, so both are
    // worked out again; visible cells keep their content.
    computeLayout();
    layoutVisible(false);
}

}  // namespace trovix
