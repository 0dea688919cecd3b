#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

namespace trovix {

// Whether the recorder records, readable in one glance from a driver's seat and never only by
// shade: recording, a red pill with a white dot, "REC" and the time recorded so far; idle, a
// dark grey box with a light outline, a hollow square and "Not recording". Both are drawn on
// solid backgrounds, so the text keeps its contrast over any picture and through any animation
// of the controls; neither blinks.
class RecordingStateMark final : public QWidget {
public:
    explicit RecordingStateMark(QWidget* parent = nullptr);

    // Recording from now (the time starts at 0:00), or not recording.
    void setRecording(bool recording);
    bool isRecording() const { return recording_; }
    // Recording was asked for but waits (for the camera, for room): nothing is being written.
    void setPaused(bool paused);
    // Parking mode: a time-lapse is being recorded.
    void setParkingMode(bool parked);
    // Over another screen laid over the recording: a smaller pill saying "REC" alone, room
    // for a navigation bar's title beside it.
    void setCompact(bool compact);
    // "REC 1:05" while recording ("REC 1:05 · Parking" in parking mode), "Paused" while it
    // waits, "Not recording" otherwise.
    QString text() const;

    QSize sizeHint() const override;

    static const QColor kRecordingBackground;
    static const QColor kIdleBackground;
    static const QColor kIdleText;
    static const QColor kPausedText;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    bool recording_ = false;
    bool paused_ = false;
    bool parked_ = false;
    bool compact_ = false;
    QElapsedTimer elapsed_;
    QTimer ticker_;
};

// A fault that lasts (no camera, the video folder cannot be written or reached, a silent
// microphone, a screen that may blank), shown until it is over: dark text on amber, up to two
// lines, under the recording mark.
class LastingProblemBanner final : public QWidget {
public:
    explicit LastingProblemBanner(QWidget* parent = nullptr);

    // Shown with `text`; an empty text hides it.
    void setText(const QString& text);
    QString text() const { return text_; }
    // The banner's height for `width`, with the text wrapped to it.
    int heightForWidth(int width) const override;
    bool hasHeightForWidth() const override { return true; }

    static const QColor kBackground;
    static const QColor kText;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
};

}  // namespace trovix
