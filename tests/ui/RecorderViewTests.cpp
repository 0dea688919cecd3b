// The recorder screen's live preview against a stand-in presenter.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>
#include <map>
#include <thread>

#include "Modules/Main/Recorder/View/BottomBarButtonsPanel.h"
#include "Modules/Main/Recorder/View/FocusLockView.h"
#include "Modules/Main/Recorder/View/KeptMomentMark.h"
#include "Modules/Main/Recorder/View/RecorderBottomBar.h"
#include "Modules/Main/Recorder/View/RecorderViewController.h"
#include "Modules/Main/Recorder/View/RecordingStateMark.h"
#include "Modules/Main/Recorder/View/RenderView.h"
#include "RecordingLogWriter.h"
#include "UI/Localized.h"
#include "UI/Table/PairingCell.h"

namespace trovix {
namespace {

// Stands in for the presenter by writing down what the views tell it. Screen changes and
// navigation go into one list of strings, so a test can compare their order as well as their
// number. Taps on Record, Protect and More are counted apart, and so are orientations, so they do
// not disturb an exact comparison of that list. It never answers a call: where a view has to
// change in response, the test makes that change itself.
class RecordingPresenter final : public RecorderPresenterInput {
public:
    void viewDidLoad() override { events.push_back("load"); }
    void viewWillAppear() override { events.push_back("appear"); }
    void viewDidDisappear() override { events.push_back("disappear"); }
    void orientationChanged(int orientation) override { orientations.push_back(orientation); }
    void appMovedToBackground() override { events.push_back("background"); }
    void appMovingToForeground() override { events.push_back("foreground"); }
    void appWillTerminate() override { events.push_back("terminate"); }
    void recordTapped() override { ++recordTaps; }
    void protectTapped() override { ++protectTaps; }
    void settingsTapped() override { events.push_back("settings"); }
    void videosTapped() override { events.push_back("videos"); }
    void moreTapped() override { ++moreTaps; }
    // Keeps the canvas and presents nothing, so the view gets a frame from here only when a test
    // calls present on a kept drawable.
    void draw(RenderCanvas canvas) override { canvases.push_back(std::move(canvas)); }
    void drawableSizeChanged(Size size) override { sizes.push_back(size); }
    void focusTapped(Point unitPoint) override { taps.push_back(unitPoint); }
    void focusLockChanged(bool locked) override { locks.push_back(locked); }
    void screenKeptOn(bool kept) override { screenKept.push_back(kept); }
    void phoneTapped() override { events.push_back("phone"); }
    void lastIncidentTapped() override { events.push_back("incident"); }
    void playIncidentTapped() override { events.push_back("play"); }
    void incidentsTapped() override { events.push_back("incidents"); }
    void incidentCardClosed() override { events.push_back("cardClosed"); }
    void secondElapsed() override { ++seconds; }
    int seconds = 0;

    std::vector<RenderCanvas> canvases;
    std::vector<Size> sizes;
    std::vector<Point> taps;
    std::vector<bool> locks;
    std::vector<bool> screenKept;
    std::vector<int> orientations;
    // Holds the calls in the order they came. Tests either compare the whole list, look at its
    // last entry, or clear it first to watch a single step.
    std::vector<std::string> events;
    int recordTaps = 0;
    int protectTaps = 0;
    int moreTaps = 0;
};

// Shows a preview of 640 by 360 wired to the recording presenter. The delegate is set before the
// view is shown, so calls made while showing are recorded too. The presenter is declared before
// the view and is therefore destroyed after it, which keeps the view's plain pointer to it valid
// for the view's whole life.
class RenderViewTest : public ::testing::Test {
protected:
    explicit RenderViewTest(QSize size = QSize(640, 360)) {
        view.setDelegate(&presenter);
        view.resize(size);
        view.show();
    }
    RecordingPresenter presenter;
    RenderView view;
};

// GoogleTest builds a fixture without arguments, so the zero starting size needs a class of its
// own.
class UnsizedRenderViewTest : public RenderViewTest {
protected:
    UnsizedRenderViewTest() : RenderViewTest(QSize(0, 0)) {}
};

TEST_F(UnsizedRenderViewTest, AsksForFramesAtItsSizeAndPaintsWhatComesBack) {
    // Two frame periods plus 50 ms: at 30 frames per second that would be 66 + 50 = 116 ms, long
    // enough for a running frame timer to have asked at least once. Without the wait, the empty
    // list below would prove nothing.
    QTest::qWait(2 * 1000 / RenderView::kFramesPerSecond + 50);
    EXPECT_TRUE(presenter.canvases.empty()) << "no drawable yet: nothing is drawn";

    view.resize(320, 200);
    // The new size is expected as soon as resize returns, with no wait. It is in device pixels:
    // 320 points wide is 320 at a ratio of 1 and 640 at a ratio of 2.
    ASSERT_FALSE(presenter.sizes.empty());
    EXPECT_EQ(presenter.sizes.back().width, 320 * view.devicePixelRatioF());
    QTRY_VERIFY_WITH_TIMEOUT(!presenter.canvases.empty(), 2000);
    const RenderCanvas canvas = presenter.canvases.back();
    EXPECT_EQ(canvas.frameRate, RenderView::kFramesPerSecond);
    EXPECT_EQ(canvas.size.width, 320 * view.devicePixelRatioF());
    ASSERT_TRUE(canvas.drawable);

    // The compositor answers on a thread of its own.
    BgraImage frame(320, 200);
    // Pixel i takes the four bytes from i * 4, in the order blue, green, red, alpha. Red and blue
    // are given different values on purpose: if the view swapped the two channels, the painted
    // pixel would have a red of 0 instead of 200.
    for (int i = 0; i < 320 * 200; ++i) {
        frame.data()[i * 4 + 0] = 0;    // blue
        frame.data()[i * 4 + 1] = 0;    // green
        frame.data()[i * 4 + 2] = 200;  // red
        frame.data()[i * 4 + 3] = 255;
    }
    // Joining at once keeps the frame and the canvas, both captured by reference, alive for as
    // long as the thread uses them. The frame is presented off the GUI thread, so the wait that
    // follows runs the event loop until the view has counted it as shown.
    std::thread([&] { canvas.drawable->present(frame); }).join();
    QTRY_VERIFY_WITH_TIMEOUT(view.framesShown() >= 1, 2000);
    const QImage painted = view.grab().toImage();
    EXPECT_EQ(qRed(painted.pixel(160, 100)), 200);
    EXPECT_EQ(qGreen(painted.pixel(160, 100)), 0);
}

TEST_F(RenderViewTest, TapsGiveUnitPointsWithTheCentreAtOneHalf) {
    // Round numbers make exact fractions: 40 / 400 and 30 / 300 are both 0.1, 300 / 400 is 0.75
    // and 75 / 300 is 0.25. The division has to be by the full width and height; dividing by the
    // last pixel's index, 200 / 399, would put the centre off one half and fail the exact
    // comparison.
    view.resize(400, 300);
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(200, 150));
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(40, 30));
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(300, 75));
    ASSERT_EQ(presenter.taps.size(), 3u);
    EXPECT_DOUBLE_EQ(presenter.taps[0].x, 0.5);
    EXPECT_DOUBLE_EQ(presenter.taps[0].y, 0.5);
    EXPECT_DOUBLE_EQ(presenter.taps[1].x, 0.1);
    EXPECT_DOUBLE_EQ(presenter.taps[1].y, 0.1);
    EXPECT_DOUBLE_EQ(presenter.taps[2].x, 0.75);
    EXPECT_DOUBLE_EQ(presenter.taps[2].y, 0.25);
}

TEST_F(RenderViewTest, FocusPointPulsesFiveTimesAndTheLockReportsOnlyTaps) {
    auto* point = view.findChild<QLabel*>();
    auto* pulse = view.findChild<QVariantAnimation*>();
    ASSERT_NE(pulse, nullptr);
    int loopsBegun = 0;
    // Connected before the animation starts, so no loop change is missed. The signal tells of a
    // change of loop, and the first loop is not a change, which is why the count ends one below
    // the number of repeats.
    QObject::connect(pulse, &QVariantAnimation::currentLoopChanged, [&] { ++loopsBegun; });
    // A unit point is scaled by the view's size: 0.25 * 640 = 160 across and 0.5 * 360 = 180 down.
    // The checks allow 2 px because a rectangle's centre is rounded to whole pixels.
    view.showFocusAnimation({0.25, 0.5});
    EXPECT_TRUE(view.isAnimatingFocus());
    ASSERT_NE(point, nullptr);
    EXPECT_NEAR(point->geometry().center().x(), 160, 2);
    EXPECT_NEAR(point->geometry().center().y(), 180, 2);
    // 0.2 s there and 0.2 s back, five times (four more loops begin after the first), then gone.
    QTRY_VERIFY_WITH_TIMEOUT(!view.isAnimatingFocus(), 10000);
    EXPECT_EQ(loopsBegun, RenderView::kFocusRepeats - 1);
    EXPECT_FALSE(point->isVisible());

    FocusLockView* lock = view.focusLockView();
    // Setting the lock from code must stay silent. If it were reported as a tap, a presenter that
    // sets the lock would be told of its own change and could answer it again.
    lock->setActive(true);
    EXPECT_TRUE(presenter.locks.empty()) << "the presenter's own change is not reported back";
    // Starts a new pulse so that the lock has something to end. The lock is already active here,
    // so the first click reports false and the second reports true, and it is after the second
    // that the pulse must have stopped.
    view.showFocusAnimation({0.5, 0.5});
    QTest::mouseClick(lock->checkboxButton(), Qt::LeftButton);  // unlocks
    QTest::mouseClick(lock->checkboxButton(), Qt::LeftButton);  // locks
    EXPECT_EQ(presenter.locks, (std::vector<bool>{false, true}));
    EXPECT_FALSE(view.isAnimatingFocus()) << "locking removes the focus point";
    EXPECT_EQ(lock->checkboxButton()->accessibleName(), QStringLiteral("Focus lock"));
}

// Shows a bar of 800 by 160 on its own, without the recorder screen around it. The presenter is
// declared first so that it outlives the bar that points to it.
class RecorderBottomBarTest : public ::testing::Test {
protected:
    RecorderBottomBarTest() {
        bar_.setDelegate(&presenter_);
        bar_.resize(800, 160);
        bar_.show();
    }
    RecordingPresenter presenter_;
    RecorderBottomBar bar_;
};

// A long status takes as many lines as it needs at the bar's width, all of them shown.
TEST_F(RecorderBottomBarTest, ALongStatusIsWrappedNeverCut) {
    const QString text =
        QStringLiteral("The video folder cannot be reached: recording resumes when it is back");
    // In a window that narrows, as a screen turned to portrait does; the bar fills it as the
    // recorder screen's bar does.
    QWidget window;
    auto* bar = new RecorderBottomBar(&window);
    window.resize(1024, 300);
    // No layout manages the bar here, so the test has to give it the window's rectangle again
    // after each change of width.
    bar->setGeometry(window.rect());
    window.show();
    bar->showStatus(text, 3, nullptr);
    for (const int width : {1024, 800, 360}) {
        window.resize(width, 300);
        QApplication::processEvents();
        bar->setGeometry(window.rect());
        QLabel* status = bar->statusLabel();
        EXPECT_LE(bar->width(), width);
        const QFontMetrics metrics(status->font());
        // The whole lines that fit in the label once 16 px of its height are left out. With a line
        // spacing of 20 px, a label 56 px high gives (56 - 16) / 20 = 2 lines.
        const int lines = (status->height() - 16) / metrics.lineSpacing();
        // Measures what the text needs when it is wrapped at the label's own width less 32 px. The
        // rectangle is 10000 px high so that height never limits the result, and the height that
        // comes back is that of the wrapped lines.
        const QRect needed = metrics.boundingRect(QRect(0, 0, status->width() - 32, 10000),
                                                  Qt::AlignCenter | Qt::TextWordWrap, text);
        EXPECT_LE(status->width(), width) << width;
        EXPECT_GE(status->height(), needed.height() + 12) << width;
        EXPECT_GE(lines, needed.height() / metrics.lineSpacing()) << width;
        // At the widest sizes the text may fit on one line, and the checks above would then pass
        // without any wrapping. Requiring two lines at 360 px makes sure that wrapping was really
        // put to the test.
        if (width == 360) {
            EXPECT_GE(needed.height(), 2 * metrics.lineSpacing()) << "wrapped on a narrow screen";
        }
    }
}

TEST_F(RecorderBottomBarTest, ANewerStatusCancelsTheOlderCompletion) {
    std::vector<std::string> completed;
    bar_.showStatus(QStringLiteral("Ready to record"), 0.1, [&] { completed.push_back("ready"); });
    // Replaces the first status before its 0.1 s are over. The first completion must then be
    // dropped, not merely delayed, or a caller would be told that a message had run its course
    // when it was taken away early.
    bar_.showStatus(QStringLiteral("Recording"), 0.1, [&] { completed.push_back("recording"); });
    EXPECT_EQ(bar_.statusLabel()->text(), QStringLiteral("Recording"));
    QTRY_COMPARE_WITH_TIMEOUT(completed.size(), std::size_t{1}, 3000);
    // Leaves time for a late completion of the first status to show itself, and for the label to
    // fade out, before the list and the opacity are checked.
    QTest::qWait(400);
    EXPECT_EQ(completed, (std::vector<std::string>{"recording"}));
    EXPECT_EQ(bar_.statusOpacity(), 0.0) << "faded out";
}

TEST_F(RecorderBottomBarTest, ExpandingEndsTheStatusOnScreenAtOnce) {
    int completed = 0;
    // A minute is far longer than the waits below, so a completion that arrives within a second
    // can only come from expanding the panel and not from the status running out.
    bar_.showStatus(QStringLiteral("Ready to record"), 60, [&] { ++completed; });
    QTRY_COMPARE_WITH_TIMEOUT(bar_.statusOpacity(), 1.0, 3000);
    bar_.setExpanded(true);
    QTRY_COMPARE_WITH_TIMEOUT(completed, 1, 1000);
    EXPECT_TRUE(bar_.isExpanded());
    // Closing and opening again goes through the same path with no status left to end. The wait
    // outlasts the fade by 100 ms, so a second completion run at the end of a fade would be
    // counted.
    bar_.setExpanded(false);
    bar_.setExpanded(true);
    QTest::qWait(RecorderBottomBar::kStatusFadeMilliseconds + 100);
    EXPECT_EQ(completed, 1) << "runs once, never again";
}

TEST_F(RecorderBottomBarTest, HiddenControlsFadeOutButTheRecordButtonStays) {
    bar_.setControlsHidden(true);
    // The background is hidden only once it has faded, hence the wait. The status and the panel
    // are checked straight after it without waiting again, so the three have to go together.
    QTRY_VERIFY_WITH_TIMEOUT(bar_.backgroundImageView()->isHidden(), 1000);
    EXPECT_TRUE(bar_.statusLabel()->isHidden());
    EXPECT_TRUE(bar_.buttonsPanel()->isHidden());
    EXPECT_TRUE(bar_.recordButton()->isVisible());
    bar_.setControlsHidden(false);
    EXPECT_TRUE(bar_.backgroundImageView()->isVisible()) << "shown at once, fading in";
    QTRY_VERIFY_WITH_TIMEOUT(!bar_.buttonsPanel()->isHidden(), 1000);
    EXPECT_FALSE(bar_.statusLabel()->isHidden());
}

TEST_F(RecorderBottomBarTest, WhileRecordingThePanelHidesAndTheRingBlinks) {
    BottomBarButtonsPanel* panel = bar_.buttonsPanel();
    // Opens the panel first, so that starting to record has something to collapse. The collapse is
    // expected at once, while the blinking and the hiding of the panel follow within a second.
    bar_.setExpanded(true);
    EXPECT_FALSE(bar_.isBlinking());
    bar_.setRecording(true);
    EXPECT_FALSE(panel->isExpanded()) << "collapsed at once";
    QTRY_VERIFY_WITH_TIMEOUT(bar_.isBlinking(), 1000);
    QTRY_VERIFY_WITH_TIMEOUT(panel->isHidden(), 1000);
    EXPECT_EQ(bar_.recordButton()->accessibleName(), QStringLiteral("Stop recording"));

    bar_.setRecording(false);
    EXPECT_FALSE(bar_.isBlinking()) << "stops at once";
    QTRY_VERIFY_WITH_TIMEOUT(!panel->isHidden(), 1000);
    EXPECT_EQ(bar_.recordButton()->accessibleName(), QStringLiteral("Record"));

    QTest::mouseClick(bar_.recordButton(), Qt::LeftButton);
    QTest::mouseClick(panel->moreButton(), Qt::LeftButton);
    // Presses on the bar's buttons must arrive as their own calls and not also as focus taps,
    // which belong to the preview.
    EXPECT_EQ(presenter_.taps.size(), 0u);
    EXPECT_EQ(presenter_.recordTaps, 1);
    EXPECT_EQ(presenter_.moreTaps, 1);
}

// Builds the recorder screen but does not show it, so a test can set it up before it first
// appears. The screen shares ownership of the presenter with the fixture, so the test can still
// read what was recorded at any point.
class RecorderViewControllerTest : public ::testing::Test {
protected:
    RecorderViewControllerTest() {
        controller_.setPresenter(presenter_);
        controller_.resize(1024, 600);
    }
    // Shows the screen and waits for the presenter to hear of it, which happens through the event
    // loop. It waits for exactly one appearance in the list, so it suits only the first showing in
    // a test; a later one has to count for itself or clear the list.
    void appear() {
        controller_.show();
        QTRY_VERIFY_WITH_TIMEOUT(std::ranges::count(presenter_->events, "appear") == 1, 2000);
    }
    std::shared_ptr<RecordingPresenter> presenter_ = std::make_shared<RecordingPresenter>();
    RecorderViewController controller_;
};

TEST_F(RecorderViewControllerTest, LoadsOnceAndForwardsEveryControlToThePresenter) {
    appear();
    EXPECT_EQ(presenter_->events, (std::vector<std::string>{"load", "appear"}));
    EXPECT_EQ(presenter_->orientations.size(), 1u) << "the orientation as it appears";

    RecorderBottomBar* bar = controller_.bottomBar();
    BottomBarButtonsPanel* panel = bar->buttonsPanel();
    QTest::mouseClick(bar->recordButton(), Qt::LeftButton);
    QTest::mouseClick(panel->moreButton(), Qt::LeftButton);
    bar->setExpanded(true);
    QTRY_VERIFY_WITH_TIMEOUT(panel->settingsButton()->isVisible(), 1000);
    QTest::mouseClick(panel->videosButton(), Qt::LeftButton);
    QTest::mouseClick(panel->settingsButton(), Qt::LeftButton);
    RenderView* preview = controller_.renderView();
    QTest::mouseClick(preview, Qt::LeftButton, {}, preview->rect().center());
    EXPECT_EQ(presenter_->recordTaps, 1);
    EXPECT_EQ(presenter_->moreTaps, 1);
    EXPECT_EQ(presenter_->taps.size(), 1u);
    EXPECT_EQ(presenter_->events,
              (std::vector<std::string>{"load", "appear", "videos", "settings"}));

    // Protect shows while recording only.
    EXPECT_FALSE(bar->protectButton()->isVisible());
    bar->setRecording(true);
    ASSERT_TRUE(bar->protectButton()->isVisible());
    QTest::mouseClick(bar->protectButton(), Qt::LeftButton);
    EXPECT_EQ(presenter_->protectTaps, 1);

    // The list type is spelled out so that each pointer is converted to a plain widget; braces
    // alone would need them to be of one type already. Protect is measured here because it is on
    // show while recording. The least size, 48 px each way, is that of a finger's target.
    for (QWidget* control : std::initializer_list<QWidget*>{
             bar->recordButton(), panel->moreButton(), panel->videosButton(),
             panel->settingsButton(), preview->focusLockView()->checkboxButton(),
             bar->protectButton()}) {
        EXPECT_FALSE(control->accessibleName().isEmpty()) << control->metaObject()->className();
        EXPECT_GE(control->height(), 48) << control->accessibleName().toStdString();
        EXPECT_GE(control->width(), 48) << control->accessibleName().toStdString();
    }
    bar->setRecording(false);
    EXPECT_FALSE(bar->protectButton()->isVisible());
}

// WCAG's relative luminance and contrast ratio.
double luminance(QColor colour) {
    // Turns one channel from 0..255 into linear light. Values up to 10 take the straight branch,
    // since 10 / 255 is just below 0.03928; a value of 128 takes the curve and gives about 0.216.
    const auto channel = [](double value) {
        value /= 255.0;
        return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    // The weights add up to 1, so white has a luminance of 1 and black of 0. Green counts most and
    // blue least, as they do to the eye.
    return 0.2126 * channel(colour.red()) + 0.7152 * channel(colour.green()) +
           0.0722 * channel(colour.blue());
}
// The lighter colour goes on top, so the order of the arguments does not matter and the result is
// never below 1. White on black gives 1.05 / 0.05 = 21, and a colour against itself gives 1.
double contrast(QColor a, QColor b) {
    const double x = luminance(a);
    const double y = luminance(b);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

// The two colours most of a rendered widget's pixels have: its background and its text.
std::pair<QColor, QColor> backgroundAndText(const QImage& picture) {
    std::map<QRgb, int> counts;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            // Alpha is forced to opaque, so pixels that differ in nothing but alpha are counted as
            // one colour.
            ++counts[picture.pixel(x, y) | 0xFF000000u];
        }
    }
    std::vector<std::pair<int, QRgb>> ranked;
    for (const auto& [colour, count] : counts) {
        ranked.emplace_back(count, colour);
    }
    // Sorting through reverse iterators puts the highest count first. Equal counts fall back on
    // the colour's value, so the result is the same on each run. The picture must not be empty:
    // at(0) below throws when there is no colour at all.
    std::sort(ranked.rbegin(), ranked.rend());
    const QColor background(ranked.at(0).second);
    // The text: the most common colour far from the background (edges blend into it).
    for (const auto& [count, colour] : ranked) {
        if (contrast(QColor(colour), background) > 2.0) {
            return {background, QColor(colour)};
        }
    }
    // With no colour far enough from the background the pair is the background twice. Its contrast
    // is 1, so a mark or banner without readable text fails the 4.5 checks instead of slipping
    // past them.
    return {background, background};
}

// Recording and idle differ in colour, shape and words; the time runs while recording; a
// lasting problem stays on a banner of its own. Text against its background is at least
// 4.5:1, measured on the rendered pixels (the marks never blink or fade).
// The screen tells its presenter whether it is kept lit, each time it appears.
TEST_F(RecorderViewControllerTest, SaysWhetherTheScreenIsKeptOnAsItAppears) {
    for (const bool displayServerCan : {false, true}) {
        SCOPED_TRACE(displayServerCan ? "the display server keeps it on" : "nothing can");
        // The inhibitor's last argument stands in for the display server and gives the answer of
        // this pass. The D-Bus connection is looked up under a name that nobody here has opened,
        // so the bus has no part in the answer.
        controller_.setScreenSaverInhibitor(std::make_unique<ScreenSaverInhibitor>(
            std::make_shared<testing::RecordingLogWriter>(),
            QDBusConnection(QStringLiteral("none")),
            [displayServerCan](bool) { return displayServerCan; }));
        // The same screen is shown twice, so the lists start empty in each pass. Otherwise the
        // second pass would find two appearances and wait for one in vain.
        presenter_->screenKept.clear();
        presenter_->events.clear();
        controller_.show();
        QTRY_VERIFY_WITH_TIMEOUT(std::ranges::count(presenter_->events, "appear") == 1, 2000);
        EXPECT_EQ(presenter_->screenKept, std::vector<bool>{displayServerCan});
        // Hidden again so that the next show is a new appearance, with a new report.
        controller_.hide();
    }
}

TEST_F(RecorderViewControllerTest, TheRecordingStateAndALastingProblemAreAlwaysReadable) {
    appear();
    RecordingStateMark* mark = controller_.stateMark();
    ASSERT_TRUE(mark->isVisible());
    EXPECT_EQ(mark->accessibleName(), QStringLiteral("Not recording"));
    const QImage idle = mark->grab().toImage();
    const auto [idleBackground, idleText] = backgroundAndText(idle);

    controller_.output()->setRecording(true);
    // The prefix stops after the first digit of the seconds, so the check holds from 0:00 to 0:09
    // and does not depend on how fast the test runs. The next line then waits for the clock to
    // move by itself.
    EXPECT_TRUE(mark->text().startsWith(QStringLiteral("REC 0:0")));
    QTRY_VERIFY_WITH_TIMEOUT(mark->text() == QStringLiteral("REC 0:01"), 2500);
    EXPECT_TRUE(mark->accessibleName().startsWith(QStringLiteral("Recording, ")));
    const QImage recording = mark->grab().toImage();
    const auto [recordingBackground, recordingText] = backgroundAndText(recording);

    EXPECT_GE(contrast(idleBackground, idleText), 4.5);
    EXPECT_GE(contrast(recordingBackground, recordingText), 4.5);
    // Red is told from grey by how far red and blue lie apart: a background of (180, 20, 20) gives
    // 160, while a grey such as (60, 60, 60) gives 0.
    EXPECT_GT(recordingBackground.red() - recordingBackground.blue(), 100) << "red";
    EXPECT_LT(std::abs(idleBackground.red() - idleBackground.blue()), 40) << "grey";
    EXPECT_LT(mark->geometry().bottom(), controller_.height() / 4) << "at the top";

    LastingProblemBanner* banner = controller_.problemBanner();
    EXPECT_FALSE(banner->isVisible());
    const std::string problem =
        "The video folder cannot be reached: recording resumes when "
        "it is back";
    // The flag, not the text, changes the mark: with true nothing is being written and the mark
    // says paused, although recording was asked for and not withdrawn.
    controller_.output()->showLastingProblem(problem, true);
    ASSERT_TRUE(banner->isVisible());
    EXPECT_EQ(banner->accessibleName().toStdString(), problem);
    EXPECT_EQ(mark->text(), QStringLiteral("Paused: not recording")) << "nothing is written";
    const auto [pausedBackground, pausedText] = backgroundAndText(mark->grab().toImage());
    EXPECT_GE(contrast(pausedBackground, pausedText), 4.5);
    EXPECT_NE(pausedBackground, recordingBackground);
    EXPECT_GE(banner->height(), banner->heightForWidth(banner->width())) << "never clipped";
    EXPECT_GT(banner->geometry().top(), mark->geometry().bottom());
    const auto [bannerBackground, bannerText] = backgroundAndText(banner->grab().toImage());
    EXPECT_GE(contrast(bannerBackground, bannerText), 4.5);
    // An empty text takes the banner away, and the false flag gives the mark its recording words
    // back without another call to setRecording. Only the prefix is checked, as the time has moved
    // on by now.
    controller_.output()->showLastingProblem("", false);
    EXPECT_FALSE(banner->isVisible());
    EXPECT_TRUE(mark->text().startsWith(QStringLiteral("REC "))) << "recording again";

    // Parking mode: still plainly recording, and saying what.
    controller_.output()->setParkingMode(true);
    EXPECT_TRUE(mark->text().startsWith(QStringLiteral("REC ")));
    EXPECT_TRUE(mark->text().endsWith(QStringLiteral(" · Parking"))) << mark->text().toStdString();
    EXPECT_TRUE(mark->accessibleName().endsWith(QStringLiteral("Parking")));
    // The mark has to grow with its text straight away, as the suffix makes it longer than the
    // recording time alone.
    EXPECT_GE(mark->width(), mark->sizeHint().width()) << "the longer text is not clipped";
    EXPECT_EQ(backgroundAndText(mark->grab().toImage()).first, recordingBackground);
    controller_.output()->setParkingMode(false);
    EXPECT_FALSE(mark->text().contains(QStringLiteral("Parking")));

    // Narrow (a portrait screen): the banner wraps onto more lines, still whole.
    controller_.output()->showLastingProblem(problem, true);
    controller_.resize(360, 640);
    EXPECT_LE(banner->width(), 360);
    EXPECT_GE(banner->height(), banner->heightForWidth(banner->width()));
    EXPECT_GT(banner->height(), 2 * QFontMetrics(banner->font()).height());
    // While the problem holds, the pause wins over the end of recording, so the mark keeps its
    // words. Only when the flag is dropped does it fall back to the plain idle text, and it does
    // so even though the problem still has a text.
    controller_.output()->setRecording(false);
    EXPECT_EQ(mark->text(), QStringLiteral("Paused: not recording"))
        << "asked for and held before its first frame";
    controller_.output()->showLastingProblem(problem, false);
    EXPECT_EQ(mark->text(), QStringLiteral("Not recording"));
}

// Every control a finger reaches on the recorder screen, with the panel open and while
// recording, at the common car screens: at least 48 px each way and 8 px from its neighbours,
// and the record button stays where it was when the panel opens.
TEST_F(RecorderViewControllerTest, ControlsAreFingerSizedAndApartAtCarScreenSizes) {
    appear();
    RecorderBottomBar* bar = controller_.bottomBar();
    BottomBarButtonsPanel* panel = bar->buttonsPanel();
    for (const QSize size : {QSize(800, 480), QSize(1024, 600), QSize(600, 1024)}) {
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
        controller_.resize(size);
        // Each size starts from the same state, idle with the panel closed. The wait outlasts the
        // panel's animation by 100 ms, so the position taken next is the button's resting place
        // and not one on the way.
        bar->setRecording(false);
        bar->setExpanded(false);
        QTest::qWait(BottomBarButtonsPanel::kExpandMilliseconds + 100);
        const QRect recordBefore = bar->recordButton()->geometry();
        bar->setExpanded(true);
        QTest::qWait(BottomBarButtonsPanel::kExpandMilliseconds + 100);
        EXPECT_EQ(bar->recordButton()->geometry().center(), recordBefore.center())
            << "the record button does not move when the panel opens";
        // The controls have different parents, so their own geometry cannot be compared. Mapping
        // each to the screen's coordinates puts them on one plane.
        const auto onScreen = [&](QWidget* control) {
            return QRect(control->mapTo(&controller_, QPoint(0, 0)), control->size());
        };
        std::vector<QWidget*> controls{bar->recordButton(), panel->moreButton(),
                                       panel->videosButton(), panel->settingsButton(),
                                       controller_.renderView()->focusLockView()->checkboxButton()};
        for (QWidget* control : controls) {
            const QRect box = onScreen(control);
            EXPECT_GE(box.width(), 48) << control->accessibleName().toStdString();
            EXPECT_GE(box.height(), 48) << control->accessibleName().toStdString();
            EXPECT_TRUE(QRect(QPoint(0, 0), size).contains(box))
                << control->accessibleName().toStdString() << " on screen";
            // Read as a property because the controls are handled as plain widgets. One without a
            // text gives an empty string and skips the width check.
            const QString label = control->property("text").toString();
            if (!label.isEmpty()) {
                EXPECT_GE(box.width(), QFontMetrics(control->font()).horizontalAdvance(label))
                    << label.toStdString() << " is not cut";
            }
        }
        for (std::size_t a = 0; a < controls.size(); ++a) {
            // Starting after the first control compares each pair once: five controls make ten
            // pairs.
            for (std::size_t b = a + 1; b < controls.size(); ++b) {
                // Growing one box by 8 px on each side turns the distance rule into an overlap
                // test. A box whose last pixel is 100 reaches 108 when grown: a neighbour starting
                // at 108 has 7 px between and fails, one starting at 109 has 8 and passes.
                const QRect apart = onScreen(controls[a]).adjusted(-8, -8, 8, 8);
                EXPECT_FALSE(apart.intersects(onScreen(controls[b])))
                    << controls[a]->accessibleName().toStdString() << " and "
                    << controls[b]->accessibleName().toStdString()
                    << " are closer than 8 px: " << onScreen(controls[a]).x() << "+"
                    << onScreen(controls[a]).width() << " and " << onScreen(controls[b]).x() << "+"
                    << onScreen(controls[b]).width();
            }
        }
        bar->setExpanded(false);
        bar->setRecording(true);
        // Protect replaces the panel while recording, so its size and distance are checked in a
        // second round, after the panel has had time to dissolve.
        QTest::qWait(RecorderBottomBar::kCrossDissolveMilliseconds + 100);  // the panel hides
        EXPECT_EQ(bar->recordButton()->geometry().center(), recordBefore.center())
            << "nor when recording starts and the panel goes";
        for (QWidget* control : {bar->recordButton(), bar->protectButton()}) {
            EXPECT_GE(onScreen(control).width(), 48);
            EXPECT_GE(onScreen(control).height(), 48);
        }
        EXPECT_FALSE(onScreen(bar->recordButton())
                         .adjusted(-8, -8, 8, 8)
                         .intersects(onScreen(bar->protectButton())));
    }
    bar->setRecording(false);
}

// While recording, at the car screens: Phone and the last incident stand beside the closed
// panel, finger-sized, named and apart from the record button and Protect, which stay put; the
// kept mark sits under the recording mark; the pairing window and the incident's card lie
// between the marks and the bar (or beside the marks where that is too short), on screen,
// never over the record button or the recording mark. Their buttons reach the presenter.
TEST_F(RecorderViewControllerTest, WhileRecordingPhoneAndTheIncidentFitEveryCarScreen) {
    // The pairing source reads and changes this one status by reference, so the test sees what the
    // window asked for, and the window sees what the test sets. The page is already on and served,
    // so opening the window can go straight to pairing, and the function that turns the page on
    // has nothing to do.
    PhoneAccessService::Status status;
    status.on = true;
    status.serving = true;
    status.pages = {"http://192.168.4.1:8080/"};
    int openings = 0;
    int closings = 0;
    controller_.setPhonePairing(PhonePairingSource{
        [&] { return status; }, [] {},
        [&] {
            ++openings;
            status.pairingOpen = true;
            status.code = "123456";
            status.pairingSecondsLeft = 180;
            status.pairingLink = "http://192.168.4.1:8080/#pair=" + std::string(32, 'a');
        },
        [&] {
            ++closings;
            status.pairingOpen = false;
        }});
    appear();
    RecorderBottomBar* bar = controller_.bottomBar();
    const auto onScreen = [&](QWidget* control) {
        return QRect(control->mapTo(&controller_, QPoint(0, 0)), control->size());
    };
    for (const QSize size : {QSize(800, 480), QSize(1024, 600), QSize(600, 1024)}) {
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
        controller_.resize(size);
        // Back to idle for each size, to measure where the record button rests before the other
        // buttons join it.
        controller_.output()->setRecording(false);
        QTest::qWait(RecorderBottomBar::kCrossDissolveMilliseconds + 100);
        const QRect recordBefore = onScreen(bar->recordButton());
        EXPECT_FALSE(bar->phoneButton()->isVisible()) << "the panel has the rest at rest";
        controller_.output()->setRecording(true);
        controller_.output()->setLastIncidentOffered(true);
        controller_.output()->showKeptMark(
            KeptMarkModel{"Kept · 18:00:12", "saved when this segment ends in 3:41", false});
        QTest::qWait(RecorderBottomBar::kCrossDissolveMilliseconds + 100);
        EXPECT_EQ(onScreen(bar->recordButton()).center(), recordBefore.center())
            << "the record button stays where it was";
        std::vector<QWidget*> controls{bar->recordButton(), bar->protectButton(),
                                       bar->phoneButton(), bar->incidentButton(),
                                       controller_.keptMark()};
        for (QWidget* control : controls) {
            ASSERT_TRUE(control->isVisible()) << control->accessibleName().toStdString();
            const QRect box = onScreen(control);
            EXPECT_FALSE(control->accessibleName().isEmpty());
            EXPECT_GE(box.width(), 48) << control->accessibleName().toStdString();
            EXPECT_GE(box.height(), 48) << control->accessibleName().toStdString();
            EXPECT_TRUE(QRect(QPoint(0, 0), size).contains(box))
                << control->accessibleName().toStdString() << " on screen";
        }
        // Protect, Phone, the last incident and the kept mark share the screen with the record
        // button at this point, so the 8 px rule is checked for each pair of the five.
        for (std::size_t a = 0; a < controls.size(); ++a) {
            for (std::size_t b = a + 1; b < controls.size(); ++b) {
                EXPECT_FALSE(
                    onScreen(controls[a]).adjusted(-8, -8, 8, 8).intersects(onScreen(controls[b])))
                    << controls[a]->accessibleName().toStdString() << " and "
                    << controls[b]->accessibleName().toStdString();
            }
        }
        const QRect mark = onScreen(controller_.stateMark());
        EXPECT_GT(onScreen(controller_.keptMark()).top(), mark.bottom()) << "under the REC mark";

        // Phone: pairing opens with the window, and closes with it.
        QTest::mouseClick(bar->phoneButton(), Qt::LeftButton);
        EXPECT_EQ(presenter_->events.back(), "phone");
        controller_.output()->showPhonePairing();
        PhonePairingOverlay* pairing = controller_.phonePairing();
        ASSERT_TRUE(pairing->isVisible());
        EXPECT_TRUE(status.pairingOpen);
        ASSERT_TRUE(pairing->pairingView()->isVisible());
        EXPECT_FALSE(pairing->pairingView()->qrCodeLabel->pixmap().isNull()) << "the QR code";
        // Checks a window wherever it was placed, so the pairing window and the incident's card
        // are held to the same rules. The recording mark's box was taken earlier for this size. A
        // window below its least size would cut its contents, which is why its size is compared
        // with that hint.
        const auto placed = [&](QWidget* card) {
            ASSERT_TRUE(card->isVisible()) << card->accessibleName().toStdString();
            const QRect box = onScreen(card);
            EXPECT_TRUE(QRect(QPoint(0, 0), size).contains(box))
                << box.width() << "x" << box.height();
            EXPECT_FALSE(box.intersects(onScreen(bar->recordButton())))
                << card->accessibleName().toStdString() << " over the record button";
            EXPECT_FALSE(box.intersects(mark))
                << card->accessibleName().toStdString() << " over the recording mark";
            EXPECT_GE(box.width(), card->minimumSizeHint().width()) << "nothing cut";
            EXPECT_GE(box.height(), card->minimumSizeHint().height()) << "nothing cut";
        };
        placed(pairing);
        EXPECT_FALSE(controller_.keptMark()->isVisible()) << "not peeking out behind a window";
        EXPECT_GE(pairing->closeButton()->height(), 48);
        EXPECT_GE(pairing->closeButton()->width(), 48);
        // The incident's card, in its place: one window at a time, pairing closed with its own.
        controller_.output()->showIncidentCard(IncidentCardModel{
            "Kept · 18:00:12", "Protected", "being kept", "saved when this segment ends in 3:41",
            "48.13743° N, 11.57557° E", true});
        // Showing the card is enough to hide the pairing window, and hiding it must also end
        // pairing. A window that went away without closing it would leave pairing open with
        // nothing on screen to say so.
        EXPECT_FALSE(pairing->isVisible());
        EXPECT_FALSE(status.pairingOpen) << "pairing closes with the window";
        IncidentCardView* card = controller_.incidentCard();
        placed(card);
        for (QPushButton* button :
             {card->playButton(), card->incidentsButton(), card->closeButton()}) {
            EXPECT_FALSE(button->accessibleName().isEmpty());
            EXPECT_GE(button->height(), 48) << button->accessibleName().toStdString();
            EXPECT_GE(button->width(), 48) << button->accessibleName().toStdString();
        }
        EXPECT_FALSE(controller_.keptMark()->isVisible());
        // Cleared so that the list below holds just these four clicks, in order. The bar's
        // incident button is pressed while the card is up, so it must still be reachable then.
        presenter_->events.clear();
        QTest::mouseClick(card->playButton(), Qt::LeftButton);
        QTest::mouseClick(card->incidentsButton(), Qt::LeftButton);
        QTest::mouseClick(bar->incidentButton(), Qt::LeftButton);
        QTest::mouseClick(card->closeButton(), Qt::LeftButton);
        EXPECT_EQ(presenter_->events,
                  (std::vector<std::string>{"play", "incidents", "incident", "cardClosed"}));
        // The card's own close button brings the kept mark back at once. Clicking the mark then
        // reports the same event as the bar's incident button, so both lead the presenter to one
        // place.
        ASSERT_TRUE(controller_.keptMark()->isVisible()) << "back with the recorder";
        QTest::mouseClick(controller_.keptMark(), Qt::LeftButton);
        EXPECT_EQ(presenter_->events.back(), "incident") << "the mark opens the card";
        // Takes the card and the mark away so the next size does not start with windows left over
        // from this one.
        controller_.output()->showIncidentCard(std::nullopt);
        controller_.output()->showKeptMark(std::nullopt);
    }
    // One opening and one closing for each of the three sizes. A higher count would mean that
    // pairing was opened or closed twice for one window, a lower one that a window skipped it.
    EXPECT_EQ(openings, 3);
    EXPECT_EQ(closings, 3);
    controller_.output()->setRecording(false);
}

// The pairing window with the page off offers to turn it on and pair; once a phone has paired
// (pairing closed by the page) it says so and offers another; a page that cannot be served says
// why and offers nothing.
TEST(PhonePairingOverlayTest, SaysWhatThePageIsAndOffersWhatCanBeDone) {
    PhoneAccessService::Status status;
    std::vector<std::string> asked;
    // The four functions are, in order, reading the status, turning the page on, opening pairing
    // and closing it. The last three note their name, so the test can tell what was asked for and
    // in which order.
    PhonePairingOverlay overlay(PhonePairingSource{
        [&] { return status; },
        [&] {
            asked.push_back("on");
            status.on = true;
            status.serving = true;
        },
        [&] {
            asked.push_back("open");
            // Pairing opens only if the page is being served, so a wrong order, opening before
            // turning on, would leave it closed and show up in the checks below.
            status.pairingOpen = status.serving;
            status.code = "654321";
            status.pairingLink = "http://10.0.0.2:8080/#pair=" + std::string(32, 'b');
        },
        [&] {
            asked.push_back("close");
            status.pairingOpen = false;
        }});
    overlay.resize(700, 320);
    overlay.open();
    EXPECT_EQ(asked, std::vector<std::string>{}) << "off: nothing opened unasked";
    // Asks whether the child would be visible if the overlay were, so the answer does not depend
    // on the overlay being on screen itself.
    EXPECT_TRUE(overlay.messageLabel()->isVisibleTo(&overlay));
    EXPECT_EQ(overlay.messageLabel()->text(), localized("Recorder__PhoneOff"));
    ASSERT_TRUE(overlay.actionButton()->isVisibleTo(&overlay));
    EXPECT_EQ(overlay.actionButton()->accessibleName(), localized("Recorder__PhoneTurnOn"));
    EXPECT_FALSE(overlay.pairingView()->isVisibleTo(&overlay));

    QTest::mouseClick(overlay.actionButton(), Qt::LeftButton);
    // One tap does both steps, and turning on has to come first, as nothing can be paired with
    // while the page is not served.
    EXPECT_EQ(asked, (std::vector<std::string>{"on", "open"}));
    EXPECT_TRUE(overlay.pairingView()->isVisibleTo(&overlay));
    EXPECT_FALSE(overlay.actionButton()->isVisibleTo(&overlay));
    // The code is shown in two groups of three digits: 654321 becomes 654 321.
    EXPECT_EQ(overlay.pairingView()->codeLabel->text(), QStringLiteral("654 321"));

    // The phone paired: the page closed pairing by itself, seen within a second.
    status.pairingOpen = false;
    status.pairingClosed = PhonePairing::Closed::paired;
    // No one tells the window that the status changed; it has to read it again by itself. The wait
    // is one second plus 200 ms of slack.
    QTest::qWait(1200);
    EXPECT_FALSE(overlay.pairingView()->isVisibleTo(&overlay));
    EXPECT_EQ(overlay.messageLabel()->text(), localized("PhoneAccess__ClosedPaired"));
    EXPECT_EQ(overlay.actionButton()->text(), localized("PhoneAccess__Pair"));
    QTest::mouseClick(overlay.actionButton(), Qt::LeftButton);
    EXPECT_EQ(asked.back(), "open");
    EXPECT_TRUE(overlay.pairingView()->isVisibleTo(&overlay));
    QTest::mouseClick(overlay.closeButton(), Qt::LeftButton);
    EXPECT_EQ(asked.back(), "close");

    // The page is still switched on but cannot be served, so turning it on would not help. The
    // window shows the reason in its message and offers no button, and the last thing asked for
    // stays the earlier close.
    status.serving = false;
    status.problem = "port 8080 is taken";
    overlay.open();
    EXPECT_TRUE(overlay.messageLabel()->text().contains(QStringLiteral("port 8080 is taken")));
    EXPECT_FALSE(overlay.actionButton()->isVisibleTo(&overlay));
    EXPECT_EQ(asked.back(), "close") << "nothing to open while nothing is served";
}

// Covered by another screen while it records, the recorder leaves "REC" on the window above
// it; uncovered, or stopped, the mark goes.
TEST(RecorderCoverTest, AScreenLaidOverARecordingSaysREC) {
    QWidget window;
    window.resize(800, 480);
    auto presenter = std::make_shared<RecordingPresenter>();
    // The window is the recorder's parent and deletes it, so the test must not.
    auto* recorder = new RecorderViewController(&window);
    recorder->setPresenter(presenter);
    recorder->resize(window.size());
    window.show();
    QTRY_VERIFY_WITH_TIMEOUT(std::ranges::count(presenter->events, "appear") == 1, 2000);
    // Looked up afresh each time, because the mark comes and goes and a kept pointer could be
    // stale. Only direct children of the window count: the mark has to lie on the window above the
    // recorder, since anything inside the hidden recorder would be hidden with it.
    const auto coverMark = [&] {
        return window.findChild<RecordingStateMark*>(QStringLiteral("CoverRecordingMark"),
                                                     Qt::FindDirectChildrenOnly);
    };
    recorder->hide();
    EXPECT_EQ(coverMark(), nullptr) << "not recording: nothing to say";
    recorder->show();
    recorder->output()->setRecording(true);
    recorder->hide();
    ASSERT_NE(coverMark(), nullptr);
    EXPECT_TRUE(coverMark()->isVisible());
    EXPECT_EQ(coverMark()->accessibleName(), QStringLiteral("Recording"));
    EXPECT_GE(coverMark()->height(), 36);
    EXPECT_GE(coverMark()->x(), 56) << "beside a navigation bar's back button";
    // Stopping while covered must remove the mark at once, and starting again while still covered
    // must bring it back without the recorder being hidden anew.
    recorder->output()->setRecording(false);
    EXPECT_EQ(coverMark(), nullptr) << "stopped while covered";
    recorder->output()->setRecording(true);
    ASSERT_NE(coverMark(), nullptr);
    recorder->show();
    QTRY_VERIFY_WITH_TIMEOUT(coverMark() == nullptr, 2000);
}

TEST_F(RecorderViewControllerTest, RecordsWhenFirstShownOnlyWhenAskedTo) {
    // Set before the first showing, as that is when it takes effect. The tap comes after the
    // appearance is reported, so the presenter is not asked to record on a screen it has not yet
    // heard of.
    controller_.setRecordsWhenShown(true);
    appear();
    EXPECT_EQ(presenter_->recordTaps, 1) << "after the presenter knows it appeared";
    controller_.hide();
    controller_.show();
    // Waits for the second appearance, so that a second automatic tap would have had its chance
    // before the count is checked.
    QTRY_VERIFY_WITH_TIMEOUT(std::ranges::count(presenter_->events, "appear") == 2, 2000);
    EXPECT_EQ(presenter_->recordTaps, 1) << "once, not at every appearance";
}

TEST_F(RecorderViewControllerTest, ThePresentersAlertShowsInTheWindowAndItsActionsAnswerATap) {
    appear();
    std::vector<std::string> chosen;
    // One action has no function and the other notes its choice, so both forms of an alert's
    // button are built. The panel is looked for in the controller's window by its object name, and
    // the button by the name it gives to accessibility.
    controller_.output()->presentAlert(
        "Storage is full", "Free some space",
        {{"Not now", nullptr}, {"Settings", [&] { chosen.push_back("settings"); }}});
    auto* panel = controller_.window()->findChild<QWidget*>(QStringLiteral("AlertPanel"));
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(panel->isVisible());
    QPushButton* settings = nullptr;
    for (auto* button : panel->findChildren<QPushButton*>()) {
        if (button->accessibleName() == QStringLiteral("Settings")) {
            settings = button;
        }
    }
    ASSERT_NE(settings, nullptr);
    QTest::mouseClick(settings, Qt::LeftButton);
    EXPECT_EQ(chosen, (std::vector<std::string>{"settings"}));
}

TEST_F(RecorderViewControllerTest, OneOrientationCallPerTransitionWhileShownOnly) {
    appear();
    QScreen* screen = controller_.screen();
    ASSERT_NE(screen, nullptr);
    // Appearing has already reported the current orientation once, so the list is cleared to count
    // the turns alone.
    presenter_->orientations.clear();
    // What the platform reports when the screen is turned to landscape right and back.
    const std::vector<std::pair<Qt::ScreenOrientation, int>> turns{
        {Qt::InvertedLandscapeOrientation, 4},
        {Qt::LandscapeOrientation, 3},
        {Qt::PortraitOrientation, 1},
        {Qt::InvertedPortraitOrientation, 2}};
    std::vector<int> expected;
    for (const auto& [orientation, interfaceOrientation] : turns) {
        // Raising the screen's own signal stands for a real turn. The handler runs before emit
        // returns, so the check needs no wait. Comparing the whole list after each turn shows that
        // one turn gives one call, with its number, such as 4 for inverted landscape.
        emit screen->orientationChanged(orientation);
        expected.push_back(interfaceOrientation);
        EXPECT_EQ(presenter_->orientations, expected);
    }

    controller_.hide();
    EXPECT_EQ(presenter_->events.back(), "disappear");
    emit screen->orientationChanged(Qt::LandscapeOrientation);
    EXPECT_EQ(presenter_->orientations, expected) << "not followed once gone";
}

TEST_F(RecorderViewControllerTest, HiddenApplicationPausesAndItsReturnResumesFocusLossDoesNot) {
    appear();
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    ASSERT_NE(application, nullptr);
    presenter_->events.clear();
    // Each entry pairs a state with the whole list expected after it, not just what it adds. Going
    // from hidden to suspended adds no second background call, and becoming active counts as a
    // return only after the application was hidden, not after a mere loss of focus.
    const std::vector<std::pair<Qt::ApplicationState, std::vector<std::string>>> changes{
        {Qt::ApplicationInactive, {}},  // another window took the keyboard
        {Qt::ApplicationActive, {}},
        {Qt::ApplicationHidden, {"background"}},
        {Qt::ApplicationSuspended, {"background"}},
        {Qt::ApplicationActive, {"background", "foreground"}},
    };
    for (const auto& [state, expected] : changes) {
        // Raises the signal without changing the application's real state, so the sequence does
        // not depend on the desktop the test runs on.
        emit application->applicationStateChanged(state);
        EXPECT_EQ(presenter_->events, expected) << "state " << state;
    }
    controller_.hide();
    presenter_->events.clear();
    emit application->applicationStateChanged(Qt::ApplicationHidden);
    EXPECT_TRUE(presenter_->events.empty()) << "not followed once gone";
    // The application object outlives this test, so the last state it announces is active again
    // and anything else that listens to it is not left thinking it hidden.
    emit application->applicationStateChanged(Qt::ApplicationActive);
}

}  // namespace
}  // namespace trovix
