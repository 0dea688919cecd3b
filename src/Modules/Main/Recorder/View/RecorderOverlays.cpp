/*
 * Builds the cards laid over the recorder: a shared frame with a title and Close, a pairing card
 * and an incident card made on top of it. The frame owns the layouts and runs onClose after hiding
 * itself; the two cards put their widgets into content(). The pairing card keeps no pairing state
 * of its own: opening, a tap on its button and a one-second clock all end in refresh(), which asks
 * the source for its status and redraws from it. The incident card is filled from a model by
 * configure() and passes its taps on through onPlay and onIncidents.
 */
#include "Modules/Main/Recorder/View/RecorderOverlays.h"

#include <QHBoxLayout>

#include "UI/AppFonts.h"
#include "UI/Localized.h"
#include "UI/NamedColors.h"
#include "UI/Table/PairingCell.h"
#include "UI/Table/PhonePairingText.h"

namespace trovix {
namespace {

// The least width and height of a card's button, so that one with a short title is still easy to
// hit.
constexpr int kTouch = 56;

// Wraps by default, for messages of unknown length; a caller that needs a single line turns
// wrapping off, as the card's title does.
QLabel* makeLabel(const QString& font, int size, const QString& colour, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setFont(appFont(font, size));
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(colour));
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    return label;
}

}  // namespace

RecorderOverlayCard::RecorderOverlayCard(QWidget* parent, bool closeBeside) : QFrame(parent) {
    // The style sheet below selects by this name, so the background and border apply to the card
    // and don't spread to the labels and buttons inside it.
    setObjectName(QStringLiteral("RecorderOverlayCard"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#RecorderOverlayCard { background: %1; border: 1px solid %2;"
                                 " border-radius: 12px; }")
                      .arg(namedColor(QStringLiteral("ccCellLightBg")).name(),
                           namedColor(QStringLiteral("ccGrayLight(Blue)")).name()));
    title_ = makeLabel(QStringLiteral("SFProText-Bold"), 20, QStringLiteral("#FFFFFF"), this);
    title_->setWordWrap(false);
    close_ = makeButton(localized("Recorder__Close"), this);
    close_->setAccessibleName(localized("Recorder__Close"));
    connect(close_, &QPushButton::clicked, this, [this] {
        // Only a tap on Close runs onClose. A plain hide() from elsewhere skips it, and with it
        // whatever a card does there to end its work.
        hide();
        if (onClose) {
            onClose();
        }
    });
    content_ = new QVBoxLayout();
    content_->setSpacing(8);
    header_ = new QHBoxLayout();
    header_->setSpacing(12);
    // The stretch gives the title all the spare width, which holds Close at the right edge of the
    // row.
    header_->addWidget(title_, 1);
    body_ = new QHBoxLayout();
    body_->setSpacing(8);
    body_->addLayout(content_, 1);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 8, 8, 12);
    column->setSpacing(4);
    column->addLayout(header_);
    column->addLayout(body_);
    prefersBeside_ = closeBeside;
    placeClose(closeBeside);
    // Hidden explicitly, so the card doesn't appear along with its parent; it waits for a show()
    // of its own.
    hide();
}

// Close is taken out of both rows first, as it may be in either; removing it from a row that
// doesn't hold it does nothing. So this can be called again and again, with the same value too.
void RecorderOverlayCard::placeClose(bool beside) {
    beside_ = beside;
    header_->removeWidget(close_);
    body_->removeWidget(close_);
    if (beside) {
        body_->addWidget(close_, 0, Qt::AlignTop);
    } else {
        header_->addWidget(close_, 0);
    }
    title_->setVisible(!beside);
}

void RecorderOverlayCard::arrangeFor(int width) {
    if (!prefersBeside_) {
        return;
    }
    // The fit is found by trying: Close goes beside the content, the card's minimum width is
    // measured in that form, and the title row comes back if it is too wide. With a minimum of
    // 700, a width of 720 keeps Close beside and 680 moves it up.
    placeClose(true);
    if (minimumSizeHint().width() > width) {
        placeClose(false);
    }
}

void RecorderOverlayCard::setTitle(const QString& title) {
    title_->setText(title);
    title_->setAccessibleName(title);
}

QPushButton* RecorderOverlayCard::makeButton(const QString& title, QWidget* parent) {
    auto* button = new QPushButton(title, parent);
    button->setAccessibleName(title);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(appFont(QStringLiteral("SFProText-Bold"), 17));
    button->setMinimumSize(kTouch, kTouch);
    button->setStyleSheet(
        QStringLiteral("QPushButton { color: #FFFFFF; background: %1; border: none;"
                       " border-radius: 8px; padding: 0 18px; }"
                       "QPushButton:pressed { background: %2; }")
            .arg(namedColor(QStringLiteral("ccGray(Blue)")).name(),
                 namedColor(QStringLiteral("ccGrayLight(Blue)")).name()));
    return button;
}

// Any function of the source may be left empty, so each is tested before it is called.
PhonePairingOverlay::PhonePairingOverlay(PhonePairingSource source, QWidget* parent)
    : RecorderOverlayCard(parent, true), source_(std::move(source)) {
    setObjectName(QStringLiteral("RecorderOverlayCard"));
    setAccessibleName(localized("PhoneAccess__Pair"));
    setTitle(localized("PhoneAccess__Pair"));
    pairing_ = new PairingCell(this);
    pairing_->setFixedHeight(kPairingHeight);
    pairing_->setFixedWidth(kPairingQrSide + 280);  // whole on a portrait screen too
    message_ = makeLabel(QStringLiteral("SFProText-Regular"), 18, QStringLiteral("#FFFFFF"), this);
    action_ = makeButton(localized("Recorder__PhoneTurnOn"), this);
    content()->addWidget(pairing_);
    content()->addWidget(message_);
    content()->addWidget(action_, 0, Qt::AlignLeft);
    message_->setContentsMargins(12, 12, 0, 0);
    connect(action_, &QPushButton::clicked, this, [this] { act(); });
    // This takes the card's one onClose slot: assigning another function from outside would leave
    // the clock running and pairing open after Close.
    onClose = [this] { closeWindow(); };
    // The time left counts down, and a phone that pairs closes the window on the page: seen
    // within a second.
    clock_.setInterval(1000);
    connect(&clock_, &QTimer::timeout, this, [this] { refresh(); });
}

// Opens pairing only where the page is already serving; a page that is off stays off, and
// refresh() offers to turn it on instead.
void PhonePairingOverlay::open() {
    if (source_.status) {
        const auto status = source_.status();
        if (status.serving && !status.pairingOpen && source_.openPairing) {
            source_.openPairing();
        }
    }
    // Forgetting the last model makes refresh() configure the pairing view afresh, even if the
    // model is the same as before.
    shown_.reset();
    refresh();
    show();
    raise();
    clock_.start();
}

void PhonePairingOverlay::act() {
    const auto status = source_.status ? source_.status() : PhoneAccessService::Status{};
    if (!status.on && source_.turnOn) {
        source_.turnOn();
    }
    // The status is asked again, not reused from above, since turning the page on may have changed
    // it. If it serves by now, the same tap opens pairing too; if not, refresh() shows how things
    // stand.
    if (source_.status && source_.status().serving && source_.openPairing) {
        source_.openPairing();
    }
    refresh();
}

// Closing the window ends pairing too: a QR code left open on a parked car pairs anyone.
void PhonePairingOverlay::closeWindow() {
    clock_.stop();
    if (source_.status && source_.status().pairingOpen && source_.closePairing) {
        source_.closePairing();
    }
}

void PhonePairingOverlay::refresh() {
    const auto status = source_.status ? source_.status() : PhoneAccessService::Status{};
    const auto model = pairingModel(status);
    if (model) {
        if (model != shown_) {
            pairing_->configure(*model);  // the QR code is drawn again only when it changes
            shown_ = model;
        }
        pairing_->show();
        message_->hide();
        action_->hide();
    } else {
        // Cleared so that the next model is drawn even if it equals the last one shown.
        shown_.reset();
        pairing_->hide();
        QString message;
        QString action;
        if (!status.on) {
            message = localized("Recorder__PhoneOff");
            action = localized("Recorder__PhoneTurnOn");
        } else if (!status.serving) {
            // The localized text marks the place with %@, which QString::arg() doesn't know, hence
            // replace(). No action is set here, so the button is hidden.
            message = localized("PhoneAccess__CannotServe")
                          .replace(QStringLiteral("%@"), QString::fromStdString(status.problem));
        } else {
            // A null key means there is nothing to explain: the message stays empty and its label
            // hides, leaving the button alone.
            const char* why = pairingClosedKey(status.pairingClosed);
            message = why != nullptr ? localized(why) : QString();
            action = localized("PhoneAccess__Pair");
        }
        message_->setText(message);
        message_->setAccessibleName(message);
        message_->setVisible(!message.isEmpty());
        action_->setText(action);
        action_->setAccessibleName(action);
        action_->setVisible(!action.isEmpty());
    }
    // The QR view and the message differ in height, so the card is fitted again after each switch.
    adjustSize();
}

// Built without closeBeside, so it keeps its title row and arrangeFor() leaves it alone.
IncidentCardView::IncidentCardView(QWidget* parent) : RecorderOverlayCard(parent) {
    setAccessibleName(localized("Recorder__LastIncident_Name"));
    const QString white = QStringLiteral("#FFFFFF");
    const QString grey = QStringLiteral("#C9D1DD");
    reason_ = makeLabel(QStringLiteral("SFProText-Bold"), 20, white, this);
    kept_ = makeLabel(QStringLiteral("SFProText-Regular"), 17, white, this);
    when_ = makeLabel(QStringLiteral("SFProText-Regular"), 17, QStringLiteral("#FFD54F"), this);
    place_ = makeLabel(QStringLiteral("SFProText-Regular"), 15, grey, this);
    play_ = makeButton(localized("Recorder__PlayIncident"), this);
    incidents_ = makeButton(localized("Recorder__IncidentsList"), this);
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(12);
    buttons->addWidget(play_);
    buttons->addWidget(incidents_);
    buttons->addStretch(1);
    for (QLabel* label : {reason_, kept_, when_, place_}) {
        content()->addWidget(label);
    }
    content()->addSpacing(8);
    content()->addLayout(buttons);
    setMinimumWidth(380);
    connect(play_, &QPushButton::clicked, this, [this] {
        if (onPlay) {
            onPlay();
        }
    });
    connect(incidents_, &QPushButton::clicked, this, [this] {
        if (onIncidents) {
            onIncidents();
        }
    });
}

// Fills the card without showing it. A line with empty text is hidden and takes no room, so the
// size is adjusted last; Play is greyed out, not removed, when the model isn't playable.
void IncidentCardView::configure(const IncidentCardModel& model) {
    setTitle(QString::fromStdString(model.title));
    const auto set = [](QLabel* label, const std::string& text) {
        label->setText(QString::fromStdString(text));
        label->setAccessibleName(label->text());
        label->setVisible(!text.empty());
    };
    set(reason_, model.reason);
    set(kept_, model.kept);
    set(when_, model.when);
    set(place_, model.place);
    play_->setEnabled(model.playable);
    adjustSize();
}

}  // namespace trovix
