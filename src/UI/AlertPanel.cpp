/*
 * Builds a dimmed overlay that fills its parent and holds one card of text and action buttons. The
 * constructor does nearly all the work: it sizes the panel to the parent, fills the card from top
 * to bottom, places the card by alert style and shows itself. From then on the panel lives by
 * events: an event filter on the parent keeps the sizes equal, and a button click hides the panel,
 * schedules its deletion and runs the chosen handler. The actions are kept in the panel, and each
 * button finds its own by index.
 */
#include "UI/AlertPanel.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "UI/AppFonts.h"
#include "UI/NamedColors.h"

namespace trovix {
namespace {

constexpr int kButtonHeight = 52;  // above the 48-pixel touch target
constexpr int kCardWidth = 420;

QString buttonStyle(AlertActionStyle style) {
    // The accent name is split into two literals because a hex escape takes in every hex digit
    // that follows it: written as one, the second escape would swallow the "c" of "cGreenAccent".
    const QString color = style == AlertActionStyle::destructive
                              ? namedColor(QStringLiteral("ccRed")).name()
                              : namedColor(QString::fromUtf8("\xD1\x81"
                                                             "cGreenAccent"))
                                    .name();
    return QStringLiteral(
               "QPushButton { color: %1; background: transparent; border: none;"
               " border-top: 1px solid rgba(255,255,255,40); }"
               "QPushButton:pressed { background: rgba(255,255,255,30); }")
        .arg(color);
}

}  // namespace

AlertPanel::AlertPanel(QWidget* parent, const std::optional<QString>& title,
                       const std::optional<QString>& message, AlertStyle style,
                       std::vector<AlertActionModel> actions)
    : QWidget(parent), actions_(std::move(actions)) {
    setObjectName(QStringLiteral("AlertPanel"));
    setAccessibleName(title.value_or(QStringLiteral("Alert")));
    // The parent must not be null: its size is read here and it is watched for resizing. The panel
    // is an ordinary child widget outside any layout, so nothing else keeps it at the parent's
    // size.
    setGeometry(parent->rect());
    parent->installEventFilter(this);

    auto* card = new QWidget(this);
    card->setObjectName(QStringLiteral("AlertCard"));
    card->setAttribute(Qt::WA_StyledBackground);
    // The id selector limits the background and the rounded corners to the card itself; the QLabel
    // rule reaches the labels inside it.
    card->setStyleSheet(
        QStringLiteral("#AlertCard { background: #232A38; border-radius: 14px; }"
                       "QLabel { color: white; background: transparent; }"));
    card->setFixedWidth(kCardWidth);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(0, 18, 0, 0);
    column->setSpacing(8);
    // Title and message are each optional. An absent one adds no label, so it leaves no empty row
    // or extra spacing in the column.
    if (title) {
        auto* label = new QLabel(*title, card);
        label->setFont(appFont(QStringLiteral("SFProText-Bold"), 18));
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        label->setContentsMargins(18, 0, 18, 0);
        column->addWidget(label);
    }
    if (message) {
        auto* label = new QLabel(*message, card);
        label->setFont(appFont(QStringLiteral("SFProText-Regular"), 15));
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        label->setContentsMargins(18, 0, 18, 8);
        // As tall as its wrapped lines at the card's width: a long message is never cut.
        label->setMinimumHeight(label->heightForWidth(kCardWidth));
        column->addWidget(label);
    }
    column->addSpacing(6);
    for (std::size_t index = 0; index < actions_.size(); ++index) {
        const auto& action = actions_[index];
        auto* button = new QPushButton(action.title, card);
        button->setAccessibleName(action.title);
        button->setMinimumHeight(kButtonHeight);
        button->setFont(appFont(action.style == AlertActionStyle::cancel
                                    ? QStringLiteral("SFProText-Bold")
                                    : QStringLiteral("SFProText-Regular"),
                                17));
        button->setStyleSheet(buttonStyle(action.style));
        button->setCursor(Qt::PointingHandCursor);
        // The handler is copied to the stack before anything else, so it stays valid even if
        // running it destroys the panel, for example by deleting the parent. Deletion is deferred
        // with deleteLater because this code runs inside a signal of one of the panel's own
        // buttons.
        connect(button, &QPushButton::clicked, this, [this, index] {
            auto handler = actions_[index].handler;
            hide();
            deleteLater();
            if (handler) {
                handler();
            }
        });
        column->addWidget(button);
    }

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 16, 16, 16);
    if (style == AlertStyle::alert) {
        outer->addStretch();
        outer->addWidget(card, 0, Qt::AlignHCenter);
        outer->addStretch();
    } else {
        // A single stretch above the card takes all the spare height and pushes the sheet down to
        // the 16-pixel bottom margin. The alert branch has a stretch on both sides, which centres
        // it.
        outer->addStretch();
        outer->addWidget(card, 0, Qt::AlignHCenter | Qt::AlignBottom);
    }
    // A child added to a parent that is already visible stays hidden until it is shown.
    raise();
    show();
}

bool AlertPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        // The parent's rect starts at (0, 0), which is what a child's geometry is measured from.
        // The event is passed on, so the parent still handles its own resize.
        setGeometry(parentWidget()->rect());
    }
    return QWidget::eventFilter(watched, event);
}

void AlertPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 150));
}

}  // namespace trovix
