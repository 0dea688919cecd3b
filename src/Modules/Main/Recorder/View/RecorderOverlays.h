#pragma once

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <functional>
#include <optional>

#include "Engine/PhoneAccessService.h"
#include "Modules/Main/Recorder/Presenter/RecorderPresenterIO.h"
#include "UI/Table/TableCellModels.h"

namespace trovix {

class PairingCell;

// A window laid over the recording recorder: a solid dark card with its title and a Close
// button; the preview keeps showing around it and the recording mark stays above it.
class RecorderOverlayCard : public QFrame {
public:
    // `closeBeside`: Close at the top right beside the content, no title shown (a window
    // that says what it is itself and needs the height); otherwise a title row above it.
    explicit RecorderOverlayCard(QWidget* parent = nullptr, bool closeBeside = false);

    void setTitle(const QString& title);
    // Close beside the content where the card fits `width` so (a landscape screen short of
    // height), else the title row above it.
    void arrangeFor(int width);
    QLabel* titleLabel() const { return title_; }
    QPushButton* closeButton() const { return close_; }
    // Told when Close is tapped (the card is hidden by then).
    std::function<void()> onClose;

protected:
    QVBoxLayout* content() const { return content_; }
    static QPushButton* makeButton(const QString& title, QWidget* parent);

private:
    void placeClose(bool beside);

    QLabel* title_;
    QPushButton* close_;
    QVBoxLayout* content_;
    QHBoxLayout* header_;
    QHBoxLayout* body_;
    bool prefersBeside_;
    bool beside_ = false;
};

// What the pairing window asks of the phone page: its state, turning it on, and the pairing
// window's opening and closing.
struct PhonePairingSource {
    std::function<PhoneAccessService::Status()> status;
    std::function<void()> turnOn;
    std::function<void()> openPairing;
    std::function<void()> closePairing;
};

// Phone: the Phone access screen's pairing view (the QR code, the code and the time left) laid
// over the recorder, pairing opened as it shows and closed with it. With the page off, a tap
// turns it on and pairs; once a phone has paired (or the time is up) it says so and offers to
// pair another.
class PhonePairingOverlay final : public RecorderOverlayCard {
public:
    explicit PhonePairingOverlay(PhonePairingSource source, QWidget* parent = nullptr);

    void open();
    PairingCell* pairingView() const { return pairing_; }
    QLabel* messageLabel() const { return message_; }
    QPushButton* actionButton() const { return action_; }

private:
    void refresh();
    void act();
    void closeWindow();

    PhonePairingSource source_;
    PairingCell* pairing_;
    QLabel* message_;
    QPushButton* action_;
    QTimer clock_;
    std::optional<PairingModel> shown_;
};

// The last incident: when, why, what is kept and when the rest will be; Play (its kept
// segments as one) and Incidents (the list in Videos).
class IncidentCardView final : public RecorderOverlayCard {
public:
    explicit IncidentCardView(QWidget* parent = nullptr);

    void configure(const IncidentCardModel& model);
    QLabel* reasonLabel() const { return reason_; }
    QLabel* keptLabel() const { return kept_; }
    QLabel* whenLabel() const { return when_; }
    QPushButton* playButton() const { return play_; }
    QPushButton* incidentsButton() const { return incidents_; }
    std::function<void()> onPlay;
    std::function<void()> onIncidents;

private:
    QLabel* reason_;
    QLabel* kept_;
    QLabel* when_;
    QLabel* place_;
    QPushButton* play_;
    QPushButton* incidents_;
};

}  // namespace trovix
