/*
 * Shows a panel at the bottom of a dimmed sheet where the user picks a folder, then copies the
 * model's files into it on a worker thread. One layout is emptied and refilled for each step: the
 * targets, a folder inside a drive, the progress. exportTo starts the thread, which posts its
 * progress and result back as queued calls, so widgets are touched on the GUI thread alone; the
 * two threads share an atomic cancel flag. copyFinished then joins the thread and either ends the
 * sheet through finish or returns to the targets for another try.
 */
#include "Modules/Records/Export/View/ExportSheetController.h"

#include <sys/statvfs.h>

#include <QFileDialog>
#include <QInputDevice>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScroller>
#include <QVBoxLayout>
#include <algorithm>

#include "Services/RecordsExport/PeopleNames.h"
#include "UI/AppFonts.h"
#include "UI/Localized.h"
#include "UI/NamedColors.h"

namespace trovix {

namespace {

// resizeEvent takes the smaller of this and the sheet's width less 24: a sheet 1024 wide gets a
// panel of 560, one 480 wide gets 456.
constexpr int kPanelMaximumWidth = 560;

// Returns an empty string when the volume can't be queried; showTargets then labels the drive with
// its name alone.
QString freeSpaceText(const std::filesystem::path& folder) {
    struct statvfs volume {};
    if (::statvfs(folder.c_str(), &volume) != 0) {
        return {};
    }
    // f_bavail counts the blocks open to ordinary users in units of f_frsize, so the two belong
    // together. Multiplying as doubles avoids integer overflow where these types are 32 bits wide.
    const double bytes =
        static_cast<double>(volume.f_bavail) * static_cast<double>(volume.f_frsize);
    // Decimal units: 31,900,000,000 bytes reads "31.9 GB" and 512,000,000 reads "512 MB".
    const QString amount = bytes >= 1e9 ? QStringLiteral("%1 GB").arg(bytes / 1e9, 0, 'f', 1)
                                        : QStringLiteral("%1 MB").arg(bytes / 1e6, 0, 'f', 0);
    return localized("Export__Free").arg(amount);
}

QPushButton* makeButton(const QString& title, QWidget* parent, bool accent) {
    auto* button = new QPushButton(title, parent);
    button->setAccessibleName(title);
    button->setMinimumHeight(56);
    button->setFont(appFont(QStringLiteral("SFProText-Regular"), 17));
    // The pressed colour is written with its alpha, which name() without a format would drop.
    button->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; background: %2; border: none; border-radius: 10px;"
                       " padding: 0 16px; text-align: left; }"
                       "QPushButton:pressed { background: %3; }")
            .arg(accent ? namedColor(QStringLiteral("ccBlue")).name() : QStringLiteral("#FFFFFF"),
                 namedColor(QStringLiteral("ccCellLightBg")).name(),
                 namedColor(QStringLiteral("ccCellSelection")).name(QColor::HexArgb)));
    return button;
}

QString folderName(const std::filesystem::path& folder) {
    return QString::fromStdString(folder.string());
}

}  // namespace

// Builds no widgets; they wait for viewDidLoad, which is why resizeEvent and targetButtons accept
// a null panel_.
ExportSheetController::ExportSheetController(ExportModel model,
                                             std::function<void(SharingActivityResult)> completion,
                                             Targets targets, QWidget* parent)
    : BaseController(parent),
      model_(std::move(model)),
      completion_(std::move(completion)),
      targets_(std::move(targets)) {
    setObjectName(QStringLiteral("ExportSheetController"));
    setAttribute(Qt::WA_StyledBackground, false);
    // Targets gives this function no default, and the button in showTargets calls it without a
    // check, so it must be filled in here.
    if (!targets_.chooseFolder) {
        targets_.chooseFolder = pickFolder;
    }
}

// The flag goes first, so that the join needn't wait for the whole copy. The join itself can't be
// left out: destroying a std::thread that is still joinable ends the program.
ExportSheetController::~ExportSheetController() {
    cancelled_->store(true);
    joinWorker();
}

// Leaves worker_ not joinable, which exportTo, cancel and isCopying read as no copy under way.
// Calling it again does nothing.
void ExportSheetController::joinWorker() {
    if (worker_.joinable()) {
        worker_.join();
    }
}

void ExportSheetController::viewDidLoad() {
    BaseController::viewDidLoad();
    panel_ = new QWidget(this);
    panel_->setObjectName(QStringLiteral("exportPanel"));
    // The selector by object name keeps this background and radius off the widgets inside the
    // panel.
    panel_->setStyleSheet(QStringLiteral("#exportPanel { background: %1; border-radius: 16px; }")
                              .arg(namedColor(QStringLiteral("ccPlayerControlsBg")).name()));
    panel_->setAttribute(Qt::WA_StyledBackground);
    content_ = new QVBoxLayout(panel_);
    content_->setContentsMargins(16, 16, 16, 16);
    content_->setSpacing(8);
    showTargets();
}

// Searches the whole panel at any depth, so folder rows in the scroll area and Cancel are
// included. Buttons that clearContent has hidden stay in the result until the event loop deletes
// them. Empty before viewDidLoad.
std::vector<QPushButton*> ExportSheetController::targetButtons() const {
    std::vector<QPushButton*> buttons;
    if (panel_) {
        for (QPushButton* button : panel_->findChildren<QPushButton*>()) {
            buttons.push_back(button);
        }
    }
    return buttons;
}

// Usually runs inside the clicked handler of a button it removes. Deleting that button at once
// would destroy the sender during its own signal, along with the captured paths that the handler
// has passed on by reference, so deletion waits for the event loop and the widgets are only hidden
// for now.
void ExportSheetController::clearContent() {
    while (QLayoutItem* item = content_->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        // takeAt hands over the layout item but not the widget in it, so the two are disposed of
        // separately.
        delete item;
    }
    // The old bar is on its way out; the queued progress calls test this pointer before they use
    // it.
    progress_ = nullptr;
}

void ExportSheetController::showTargets() {
    clearContent();
    title_ = new QLabel(localized("Export__Title"), panel_);
    title_->setFont(appFont(QStringLiteral("SFProText-Bold"), 17));
    title_->setStyleSheet(QStringLiteral("color: #FFFFFF;"));
    content_->addWidget(title_);
    // Read anew on each visit, so a drive plugged in or pulled out meanwhile is reflected after
    // Back or a failed copy. exportTo checks the chosen folder against this same list. An unset
    // function counts as no drives.
    drives_ = targets_.drives ? targets_.drives() : std::vector<MountedDrive>();
    if (drives_.empty()) {
        auto* none = new QLabel(localized("Export__NoDrives"), panel_);
        none->setWordWrap(true);
        none->setStyleSheet(
            QStringLiteral("color: %1;").arg(namedColor(QStringLiteral("ccLightBlue")).name()));
        none->setFont(appFont(QStringLiteral("SFProText-Regular"), 15));
        content_->addWidget(none);
    }
    for (const MountedDrive& drive : drives_) {
        const QString name = QString::fromStdString(drive.mountPoint.filename().string());
        const QString free = freeSpaceText(drive.mountPoint);
        auto* button = makeButton(free.isEmpty() ? name : name + QStringLiteral(" \u2014 ") + free,
                                  panel_, false);
        // The root is passed twice: as the folder to show and as the limit at which Back returns
        // to the targets. It is captured by value because drives_ is replaced on the next visit.
        connect(button, &QPushButton::clicked, this,
                [this, root = drive.mountPoint] { showFolder(root, root); });
        content_->addWidget(button);
    }
    // An unset function counts as having both devices, so the button is shown.
    if (!targets_.hasKeyboardAndMouse || targets_.hasKeyboardAndMouse()) {
        auto* choose = makeButton(localized("Export__ChooseFolder"), panel_, false);
        connect(choose, &QPushButton::clicked, this, [this] {
            // No folder means that the picker was cancelled, and the targets stay as they are.
            if (auto folder = targets_.chooseFolder(this)) {
                exportTo(*folder);
            }
        });
        content_->addWidget(choose);
    }
    auto* cancelButton = makeButton(localized("Action__Cancel"), panel_, true);
    connect(cancelButton, &QPushButton::clicked, this, [this] { cancel(); });
    content_->addWidget(cancelButton);
    // The panel's height follows from its content, so it has to be placed again after each change;
    // null stands for a call without a real event.
    resizeEvent(nullptr);
}

// `folder` moves down and up with the taps while `drive` is handed on unchanged, so each step
// knows how far up Back may go.
void ExportSheetController::showFolder(const std::filesystem::path& folder,
                                       const std::filesystem::path& drive) {
    clearContent();
    // The place as the driver knows it: the drive's name, then the folders inside it.
    const auto inside = folder.lexically_relative(drive);
    // For a drive at /media/usb and the folder /media/usb/Trips/May the title shows
    // "usb/Trips/May". At the drive itself the relative path is ".", and "usb" stands alone.
    std::filesystem::path shown = drive.filename();
    if (!inside.empty() && inside != ".") {
        shown /= inside;
    }
    title_ = new QLabel(localized("Export__CopyInto").arg(QString::fromStdString(shown.string())),
                        panel_);
    title_->setWordWrap(true);
    title_->setFont(appFont(QStringLiteral("SFProText-Bold"), 17));
    title_->setStyleSheet(QStringLiteral("color: #FFFFFF;"));
    content_->addWidget(title_);

    auto* copyHere = makeButton(localized("Export__CopyHere"), panel_, true);
    connect(copyHere, &QPushButton::clicked, this, [this, folder] { exportTo(folder); });
    content_->addWidget(copyHere);

    std::vector<std::filesystem::path> folders;
    std::error_code error;
    // Errors go into `error` instead of being thrown. A folder that can't be read, or a drive
    // pulled out midway, ends the loop with the folders found so far, and Copy here, Back and
    // Cancel are still offered.
    for (std::filesystem::directory_iterator entries(folder, error), end; !error && entries != end;
         entries.increment(error)) {
        const auto name = entries->path().filename().string();
        if (!name.starts_with('.') && entries->is_directory(error)) {
            folders.push_back(entries->path());
        }
    }
    // Sorting comes before the cut, so 250 folders leave the first 200 by name and not whichever
    // ones the file system listed first.
    std::sort(folders.begin(), folders.end());
    if (folders.size() > kMaximumFolderRows) {
        folders.resize(kMaximumFolderRows);
    }
    if (!folders.empty()) {
        // Made without a parent: setWidget below hands it to the scroll area, which then owns it.
        auto* list = new QWidget;
        auto* rows = new QVBoxLayout(list);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(8);
        for (const auto& child : folders) {
            auto* row = makeButton(
                QString::fromStdString(child.filename().string()) + QStringLiteral("  \u203A"),
                list, false);
            // The path is copied into the handler because `folders` is gone by the time a row is
            // tapped.
            connect(row, &QPushButton::clicked, this,
                    [this, child, drive] { showFolder(child, drive); });
            rows->addWidget(row);
        }
        auto* scroll = new QScrollArea(panel_);
        scroll->setWidget(list);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setStyleSheet(
            QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget"
                           " { background: transparent; }"));
        // Lets a drag across the rows scroll them, including touches that arrive as left button
        // events.
        QScroller::grabGesture(scroll->viewport(), QScroller::LeftMouseButtonGesture);
        scroll->setAccessibleName(localized("Export__Folders"));
        // As many rows as the screen leaves room for; the rest scroll.
        scroll->setMinimumHeight(std::min<int>(list->sizeHint().height(), 56 * 3 + 16));
        // The minimum is three rows of 56 with two gaps of 8, 184 in all, or less when there are
        // fewer rows. The stretch of 1 gives the list the height that is left over.
        content_->addWidget(scroll, 1);
    }

    auto* back = makeButton(localized("Action__Back"), panel_, false);
    // From /media/usb/Trips this goes to /media/usb, and from there to the targets. The comparison
    // with the drive's root is what stops the climb at the mount point.
    connect(back, &QPushButton::clicked, this, [this, folder, drive] {
        if (folder == drive) {
            showTargets();
        } else {
            showFolder(folder.parent_path(), drive);
        }
    });
    content_->addWidget(back);
    auto* cancelButton = makeButton(localized("Action__Cancel"), panel_, true);
    connect(cancelButton, &QPushButton::clicked, this, [this] { cancel(); });
    content_->addWidget(cancelButton);
    resizeEvent(nullptr);
}

void ExportSheetController::showProgress(const QString& target) {
    clearContent();
    title_ = new QLabel(localized("Export__Copying").arg(target), panel_);
    title_->setWordWrap(true);
    title_->setFont(appFont(QStringLiteral("SFProText-Regular"), 17));
    title_->setStyleSheet(QStringLiteral("color: #FFFFFF;"));
    content_->addWidget(title_);
    progress_ = new QProgressBar(panel_);
    // Steps of a tenth of a percent, matching the values that exportTo computes.
    progress_->setRange(0, 1000);
    progress_->setValue(0);
    progress_->setTextVisible(false);
    progress_->setMinimumHeight(12);
    progress_->setAccessibleName(QStringLiteral("Copy progress"));
    content_->addWidget(progress_);
    auto* cancelButton = makeButton(localized("Action__Cancel"), panel_, true);
    connect(cancelButton, &QPushButton::clicked, this, [this] { cancel(); });
    content_->addWidget(cancelButton);
    resizeEvent(nullptr);
}

// Must be called on the GUI thread and after viewDidLoad, since showProgress fills the panel's
// layout.
void ExportSheetController::exportTo(const std::filesystem::path& directory) {
    // worker_ stays joinable until copyFinished joins it, so this also holds between the end of
    // the copying and the arrival of its result. done_ bars a new copy once the sheet has
    // reported.
    if (worker_.joinable() || done_) {
        return;  // one copy at a time
    }
    // The full path: it appears in the progress title and the alerts, and is reported as the
    // activity type.
    const QString target = folderName(directory);
    const bool onRemovableDrive =
        std::any_of(drives_.begin(), drives_.end(), [&](const MountedDrive& drive) {
            // Compares the paths by their parts, without touching the disk. With a drive at
            // /media/usb, the folder /media/usb/Trips gives "Trips" and the drive itself gives
            // ".", so both count; /media/usb2 gives "../usb2" and doesn't. An empty result means
            // that no relative path exists.
            const auto inside = directory.lexically_relative(drive.mountPoint);
            return !inside.empty() && *inside.begin() != "..";
        });
    showProgress(target);
    // Still true after a failed copy. Left so, cancel would end the sheet instead of stopping the
    // new copy.
    finished_ = false;
    // The worker never outlives the sheet (its destructor cancels and joins), so posting to
    // `this` is safe; Qt drops what is still queued when the sheet goes.
    worker_ = std::thread([this, directory, target, onRemovableDrive, files = model_.activityItems,
                           names = model_.names, cancelled = cancelled_] {
        // Also the result for a model without files, which therefore completes.
        ExportResult result{ExportOutcome::copied, {}, {}};
        for (std::size_t i = 0; i < files.size(); ++i) {
            const auto& file = files[i];
            // `names` may be shorter than `files` when a model wasn't built by ExportModel::make,
            // hence the check of the index before the name is read.
            const std::string name =
                i < names.size() && !names[i].empty() ? names[i] : PeopleNames::forFile(file);
            result = FileExporter::copy(
                file, directory, *cancelled,
                [this](std::uint64_t copied, std::uint64_t total) {
                    // Each file is measured on its own: 3 MB of 12 MB gives 250. A total of zero
                    // counts as full, which also avoids dividing by zero.
                    const int value = total == 0 ? 1000 : static_cast<int>(copied * 1000 / total);
                    QMetaObject::invokeMethod(
                        this,
                        [this, value] {
                            if (progress_) {
                                progress_->setValue(value);
                            }
                        },
                        Qt::QueuedConnection);
                },
                name);
            // The first file that fails or is cancelled ends the run. Files copied before it are
            // not removed here.
            if (result.outcome != ExportOutcome::copied) {
                break;
            }
        }
        // Posted after the last progress call. Queued calls to one object arrive in order, so the
        // bar has had its final value before copyFinished runs.
        QMetaObject::invokeMethod(
            this,
            [this, result, target, onRemovableDrive] {
                copyFinished(result, target, onRemovableDrive);
            },
            Qt::QueuedConnection);
    });
}

void ExportSheetController::copyFinished(const ExportResult& result, const QString& target,
                                         bool onRemovableDrive) {
    // Posting this call was the thread's last act, so the join returns almost at once. After it
    // exportTo accepts another folder.
    finished_ = true;
    joinWorker();
    switch (result.outcome) {
        case ExportOutcome::copied:
            finish(
                {SharingActivityResult::Kind::completed, target.toStdString(), onRemovableDrive});
            return;
        case ExportOutcome::cancelled:
            finish({SharingActivityResult::Kind::cancelled, std::nullopt});
            return;
        case ExportOutcome::targetFull:
            showAlert(localized("Export__TargetFull_Title"),
                      localized("Export__TargetFull_Message").arg(target), AlertStyle::alert,
                      {{localized("Action__OK"), AlertActionStyle::defaultStyle, nullptr}});
            break;
        case ExportOutcome::tooLargeForTarget:
            showAlert(localized("Export__TooLarge_Title"),
                      localized("Export__TooLarge_Message").arg(target), AlertStyle::alert,
                      {{localized("Action__OK"), AlertActionStyle::defaultStyle, nullptr}});
            break;
        case ExportOutcome::targetUnavailable:
            showAlert(localized("Export__TargetUnavailable_Title"),
                      localized("Export__TargetUnavailable_Message").arg(target), AlertStyle::alert,
                      {{localized("Action__OK"), AlertActionStyle::defaultStyle, nullptr}});
            break;
        case ExportOutcome::sourceUnreadable:
            showAlert(std::nullopt, localized("Export__SourceUnreadable_Message"),
                      AlertStyle::alert,
                      {{localized("Action__OK"), AlertActionStyle::defaultStyle, nullptr}});
            break;
        case ExportOutcome::failed:
            showAlert(std::nullopt, localized("Export__Failed_Message").arg(target),
                      AlertStyle::alert,
                      {{localized("Action__OK"), AlertActionStyle::defaultStyle, nullptr}});
            break;
    }
    // Another target may do: the sheet stays, with the targets again.
    showTargets();
}

// During a copy this only raises the flag; the sheet ends later, when copyFinished gets the
// outcome. If the last file was done before the worker saw the flag, that outcome is still a
// completed copy.
void ExportSheetController::cancel() {
    if (worker_.joinable() && !finished_) {
        cancelled_->store(true);  // the worker reports back as cancelled
        return;
    }
    finish({SharingActivityResult::Kind::cancelled, std::nullopt});
}

// Both ways of ending the sheet lead here. done_ is set before anything is called, so a second
// call, even from inside the completion, reports nothing more.
void ExportSheetController::finish(SharingActivityResult result) {
    if (done_) {
        return;
    }
    done_ = true;
    // A local copy, because dismissing may destroy the sheet before the callback runs; the
    // callback must not reach for `this`.
    auto completion = completion_;
    auto* presenting = dynamic_cast<BaseController*>(parentWidget());
    // When the parent isn't presenting this sheet there is nothing to dismiss, and the completion
    // is called directly.
    if (presenting && presenting->presentedController() == this) {
        presenting->dismiss(true, [completion, result] {
            if (completion) {
                completion(result);
            }
        });
        return;
    }
    if (completion) {
        completion(result);
    }
}

// Blocks until the dialog is closed. Qt returns an empty string for a cancelled dialog, which
// becomes no folder.
std::optional<std::filesystem::path> ExportSheetController::pickFolder(QWidget* parent) {
    const QString folder = QFileDialog::getExistingDirectory(
        parent, localized("Export__ChooseFolder"), QString(),
        QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    if (folder.isEmpty()) {
        return std::nullopt;
    }
    return std::filesystem::path(folder.toStdString());
}

// A keyboard and a pointer that is a mouse (or touchpad), not only a touch screen.
bool ExportSheetController::keyboardAndMouseAttached() {
    // Gathered over all devices, since the two are usually separate ones. A touch screen sets
    // neither, so a car with nothing else attached doesn't get the folder button.
    bool keyboard = false;
    bool mouse = false;
    for (const QInputDevice* device : QInputDevice::devices()) {
        keyboard |= device->type() == QInputDevice::DeviceType::Keyboard;
        mouse |= device->type() == QInputDevice::DeviceType::Mouse ||
                 device->type() == QInputDevice::DeviceType::TouchPad;
    }
    return keyboard && mouse;
}

// An alpha of 0x99 is 153 of 255, so the black covers 60 percent and what lies behind still shows
// through.
void ExportSheetController::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 0x99));
}

void ExportSheetController::resizeEvent(QResizeEvent* event) {
    if (event) {
        BaseController::resizeEvent(event);
    }
    if (!panel_) {
        return;
    }
    const int panelWidth = std::min(kPanelMaximumWidth, width() - 24);
    // The width is fixed before the height is measured, because wrapped labels grow taller as they
    // get narrower.
    panel_->setFixedWidth(panelWidth);
    panel_->adjustSize();
    // On a sheet of 1024 by 600, content 300 high puts the panel at x 232 and y 288, 12 above the
    // bottom edge. Content higher than 576 is held to 576, which leaves 12 at the top as well.
    const int panelHeight = std::min(panel_->sizeHint().height(), height() - 24);
    panel_->setGeometry((width() - panelWidth) / 2, height() - panelHeight - 12, panelWidth,
                        panelHeight);
    panel_->raise();
}

}  // namespace trovix
