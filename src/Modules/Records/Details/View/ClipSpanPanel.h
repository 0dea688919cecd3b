#pragma once

#include <QWidget>
#include <filesystem>
#include <functional>
#include <optional>

#include "Services/IncidentClip/ClipSpan.h"

class QLabel;
class QPushButton;
class QSlider;
class QTimer;

namespace trovix {

// Over an incident's playback: the span of its clip in whole seconds before and after its
// moment, a button that makes the clip again with it, and one that exports the clip. Export is
// offered while a whole clip is there (not while one with a new span is being made).
class ClipSpanPanel final : public QWidget {
public:
    struct Actions {
        // Stores the span and makes the clip again; what came of it.
        std::function<ClipSpanChange(int before, int after)> remake;
        std::function<void()> exportClip;
    };

    ClipSpanPanel(int before, int after, std::filesystem::path clip, Actions actions,
                  QWidget* parent = nullptr);

    QSlider* beforeSlider() const { return before_; }
    QSlider* afterSlider() const { return after_; }
    QPushButton* makeButton() const { return make_; }
    QPushButton* exportButton() const { return export_; }
    QLabel* statusLabel() const { return status_; }

    // The status the outcome of a remake gives.
    static QString outcomeText(const ClipSpanChange& change);

private:
    void spanChanged();
    void makeClip();
    void refreshExport();
    std::optional<std::filesystem::file_time_type> clipTime() const;

    QSlider* before_;
    QSlider* after_;
    QLabel* beforeValue_;
    QLabel* afterValue_;
    QPushButton* make_;
    QPushButton* export_;
    QLabel* status_;
    QTimer* clipWatch_;
    std::filesystem::path clip_;
    Actions actions_;
    int madeBefore_;
    int madeAfter_;
    // While a clip with a new span is made: the time of the clip it replaces.
    std::optional<std::optional<std::filesystem::file_time_type>> awaitedOver_;
    bool saysWhatIsGone_ = false;
};

}  // namespace trovix
