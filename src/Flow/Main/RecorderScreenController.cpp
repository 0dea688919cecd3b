#include "Flow/Main/RecorderScreenController.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>

#include "Modules/Main/Recorder/View/RenderView.h"
#include "UI/AppFonts.h"
#include "UI/Images.h"
#include "UI/Localized.h"
#include "UI/NamedColors.h"

namespace trovix {
namespace {

constexpr int kButtonSize = 72;
constexpr int kQuitWaitMilliseconds = 15000;

}  // namespace

// What the presenter asks of the screen.
class RecorderScreenController::Output final : public RecorderPresenterOutput {
public:
    explicit Output(RecorderScreenController* screen) : screen_(screen) {}

    void showStatus(const std::string& text, double hideAfter,
                    std::function<void()> completion) override {
        if (!screen_) {
            return;
        }
        screen_->statusLabel_->setText(QString::fromStdString(text));
        screen_->statusLabel_->setAccessibleName(screen_->statusLabel_->text());
        screen_->statusLabel_->show();
        // A newer status cancels the older one's hiding and completion.
        const std::uint64_t generation = ++statusGeneration_;
        QTimer::singleShot(static_cast<int>(hideAfter * 1000), screen_,
                           [this, generation, completion = std::move(completion)] {
                               if (generation != statusGeneration_ || !screen_) {
                                   return;
                               }
                               screen_->statusLabel_->hide();
                               if (completion) {
                                   completion();
                               }
                           });
    }
    void setRecording(bool recording) override {
        recording_ = recording;
        if (screen_) {
            screen_->recordButton_->setIcon(imageIcon(recording ? ImageKeys::icRecButtonActive
                                                                : ImageKeys::icRecButtonDefault));
            screen_->recordButton_->setAccessibleName(recording ? QStringLiteral("Stop recording")
                                                                : QStringLiteral("Record"));
        }
    }
    void setControlsHidden(bool) override {}
    void setExpanded(bool expanded) override { expanded_ = expanded; }
    bool isExpanded() const override { return expanded_; }
    void setRenderViewVisible(bool visible, double) override {
        if (screen_) {
            screen_->renderView_->setVisible(visible);
        }
    }
    void applyRenderViewSettings(const RenderViewSettings&) override {}
    void setFocusLocked(bool) override {}
    void animateFocus(Point) override {}
    void removeFocusPoint() override {}
    void presentAlert(const std::string& title, const std::string& message,
                      std::vector<AlertAction> actions) override {
        if (!screen_) {
            return;
        }
        std::vector<AlertActionModel> models;
        for (auto& action : actions) {
            models.push_back({QString::fromStdString(action.title), AlertActionStyle::defaultStyle,
                              std::move(action.handler)});
        }
        screen_->showAlert(QString::fromStdString(title), QString::fromStdString(message),
                           AlertStyle::alert, std::move(models));
    }

    bool recording_ = false;

private:
    QPointer<RecorderScreenController> screen_;
    std::uint64_t statusGeneration_ = 0;
    bool expanded_ = false;
};

RecorderScreenController::RecorderScreenController(QWidget* parent)
    : BackgroundController(parent),
      renderView_(new RenderView(this)),
      statusLabel_(new QLabel(this)),
      recordButton_(new QPushButton(this)),
      videosButton_(new QPushButton(this)),
      settingsButton_(new QPushButton(this)),
      output_(std::make_shared<Output>(this)) {
    setObjectName(QStringLiteral("RecorderScreenController"));
}

RecorderScreenController::~RecorderScreenController() = default;

std::shared_ptr<RecorderPresenterOutput> RecorderScreenController::output() const {
    return output_;
}

void RecorderScreenController::setModule(RecorderModule module) {
    module_ = std::move(module);
    renderView_->setDelegate(module_.presenter.get());
    renderView_->installEventFilter(this);
}

void RecorderScreenController::resizeEvent(QResizeEvent* event) {
    BackgroundController::resizeEvent(event);
    renderView_->setGeometry(rect());  // the preview fills the screen, under the controls
    renderView_->lower();
}

bool RecorderScreenController::isRecording() const {
    return output_->recording_;
}

void RecorderScreenController::viewDidLoad() {
    BackgroundController::viewDidLoad();
    statusLabel_->setAlignment(Qt::AlignCenter);
    statusLabel_->setFont(appFont(QStringLiteral("SFProText-Regular"), 18));
    statusLabel_->setStyleSheet(QStringLiteral(
        "color: white; background: rgba(0,0,0,140); border-radius: 8px; padding: 8px 16px;"));
    statusLabel_->hide();

    recordButton_->setFixedSize(kButtonSize, kButtonSize);
    recordButton_->setIconSize(QSize(kButtonSize, kButtonSize));
    recordButton_->setIcon(imageIcon(ImageKeys::icRecButtonDefault));
    recordButton_->setAccessibleName(QStringLiteral("Record"));
    recordButton_->setFlat(true);
    recordButton_->setStyleSheet(QStringLiteral("border: none; background: transparent;"));
    const QString sideStyle = QStringLiteral(
        "QPushButton { color: white; background: rgba(255,255,255,20);"
        " border-radius: 10px; padding: 0 20px; }"
        "QPushButton:pressed { background: rgba(255,255,255,50); }");
    for (QPushButton* button : {videosButton_, settingsButton_}) {
        button->setMinimumHeight(52);
        button->setFont(appFont(QStringLiteral("SFProText-Regular"), 17));
        button->setStyleSheet(sideStyle);
        button->setCursor(Qt::PointingHandCursor);
    }

    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("RecorderBottomBar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setStyleSheet(QStringLiteral("#RecorderBottomBar { background: rgba(11,14,20,190); }"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(24, 12, 24, 12);
    row->addWidget(videosButton_);
    row->addStretch();
    row->addWidget(recordButton_);
    row->addStretch();
    row->addWidget(settingsButton_);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addStretch();
    column->addWidget(statusLabel_, 0, Qt::AlignHCenter);
    column->addSpacing(16);
    column->addWidget(bar);

    connect(recordButton_, &QPushButton::clicked, this, [this] {
        if (module_.presenter) {
            module_.presenter->recordTapped();
        }
    });
    connect(videosButton_, &QPushButton::clicked, this, [this] {
        if (module_.presenter) {
            module_.presenter->videosTapped();
        }
    });
    connect(settingsButton_, &QPushButton::clicked, this, [this] {
        if (module_.presenter) {
            module_.presenter->settingsTapped();
        }
    });
    if (module_.presenter) {
        module_.presenter->viewDidLoad();
    }
}

void RecorderScreenController::localize() {
    videosButton_->setText(localized("Recorder__Videos"));
    videosButton_->setAccessibleName(videosButton_->text());
    settingsButton_->setText(localized("Recorder__Settings"));
    settingsButton_->setAccessibleName(settingsButton_->text());
}

void RecorderScreenController::setScreenSaverInhibitor(
    std::unique_ptr<ScreenSaverInhibitor> inhibitor) {
    inhibitor_ = std::move(inhibitor);
}

int RecorderScreenController::interfaceOrientation(Qt::ScreenOrientation orientation) {
    switch (orientation) {
        case Qt::PortraitOrientation:
            return 1;
        case Qt::InvertedPortraitOrientation:
            return 2;
        case Qt::InvertedLandscapeOrientation:
            return 4;
        case Qt::LandscapeOrientation:
        case Qt::PrimaryOrientation:
            break;
    }
    return 3;
}

void RecorderScreenController::viewDidAppear() {
    if (!module_.presenter || appeared_) {
        return;
    }
    appeared_ = true;
    if (inhibitor_) {
        inhibitor_->inhibit(QStringLiteral("Recording video"));
    }
    followApplication();
    if (const QScreen* shown = screen()) {
        module_.presenter->orientationChanged(interfaceOrientation(shown->orientation()));
    }
    module_.presenter->viewWillAppear();
}

void RecorderScreenController::hideEvent(QHideEvent* event) {
    BackgroundController::hideEvent(event);
    if (module_.presenter && appeared_ && !event->spontaneous()) {
        appeared_ = false;
        if (inhibitor_) {
            inhibitor_->release();
        }
        stopFollowingApplication();
        module_.presenter->viewDidDisappear();
    }
}

// While the screen is shown: the application hidden or suspended (minimised, the session
// locked) pauses recording as a phone's background does, and its return resumes it. Losing the
// keyboard focus to another window does not: on a car computer that would cost footage.
void RecorderScreenController::followApplication() {
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!application) {
        return;
    }
    auto previous = std::make_shared<Qt::ApplicationState>(application->applicationState());
    followed_.push_back(connect(
        application, &QGuiApplication::applicationStateChanged, this,
        [this, previous](Qt::ApplicationState state) {
            const Qt::ApplicationState before = std::exchange(*previous, state);
            const bool away = state == Qt::ApplicationHidden || state == Qt::ApplicationSuspended;
            const bool wasAway =
                before == Qt::ApplicationHidden || before == Qt::ApplicationSuspended;
            if (away && !wasAway) {
                module_.presenter->appMovedToBackground();
            } else if (state == Qt::ApplicationActive && wasAway) {
                module_.presenter->appMovingToForeground();
            }
        }));
    if (QScreen* shown = screen()) {
        followed_.push_back(connect(
            shown, &QScreen::orientationChanged, this, [this](Qt::ScreenOrientation orientation) {
                module_.presenter->orientationChanged(interfaceOrientation(orientation));
            }));
    }
}

void RecorderScreenController::stopFollowingApplication() {
    for (const auto& connection : followed_) {
        disconnect(connection);
    }
    followed_.clear();
}

bool RecorderScreenController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == renderView_ && event->type() == QEvent::Paint && !painted_) {
        painted_ = true;
        // The moment the driver first sees the main screen (the preview covers all of it);
        // bench/app-startup measures up to here.
        std::printf("main screen painted\n");
        std::fflush(stdout);
    }
    return BackgroundController::eventFilter(watched, event);
}

void RecorderScreenController::finishBeforeQuit() {
    if (!module_.presenter || !isRecording()) {
        return;
    }
    module_.presenter->appWillTerminate();
    // The stop completes on the main queue: keep serving it until the segment is finished.
    QElapsedTimer waited;
    waited.start();
    while (isRecording() && waited.elapsed() < kQuitWaitMilliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
}

}  // namespace trovix
