#pragma once

#include <QPointer>
#include <memory>
#include <vector>

#include "Modules/Main/Recorder/Presenter/RecorderPresenterIO.h"
#include "Modules/Main/Recorder/RecorderAssembler.h"
#include "Platform/Display/ScreenSaverInhibitor.h"
#include "UI/BackgroundController.h"

class QLabel;
class QPushButton;
class QTimer;

namespace trovix {
class RenderView;
class RecorderBottomBar;
}  // namespace trovix

namespace trovix {

// The recorder screen: the live preview under the bottom bar (record button, status line,
// buttons panel), the recorder module behind them.
class RecorderScreenController final : public BackgroundController {
public:
    explicit RecorderScreenController(QWidget* parent = nullptr);
    ~RecorderScreenController() override;

    // The module's presenter reaches the screen through this (held weakly by the presenter).
    std::shared_ptr<RecorderPresenterOutput> output() const;
    void setModule(RecorderModule module);
    // Keeps the screen lit while this screen is visible.
    void setScreenSaverInhibitor(std::unique_ptr<ScreenSaverInhibitor> inhibitor);

    // The platform's interface orientation for a screen orientation (1 portrait, 2 portrait
    // upside down, 3 landscape right, 4 landscape left).
    static int interfaceOrientation(Qt::ScreenOrientation orientation);
    const RecorderModule& module() const { return module_; }

    // The program is ending: a recording is stopped and its segment finished (bounded wait).
    void finishBeforeQuit();

    bool isRecording() const;
    RecorderBottomBar* bottomBar() const { return bottomBar_; }
    RenderView* renderView() const { return renderView_; }

protected:
    void viewDidLoad() override;
    void viewDidAppear() override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Output;

    RenderView* renderView_;
    RecorderBottomBar* bottomBar_;
    std::shared_ptr<Output> output_;
    RecorderModule module_;
    void followApplication();
    void stopFollowingApplication();

    std::unique_ptr<ScreenSaverInhibitor> inhibitor_;
    std::vector<QMetaObject::Connection> followed_;
    bool appeared_ = false;
    bool painted_ = false;
};

}  // namespace trovix
