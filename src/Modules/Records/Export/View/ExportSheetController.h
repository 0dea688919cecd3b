#pragma once

#include <QPointer>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "Modules/Records/Export/ExportModel.h"
#include "Platform/Storage/RemovableDrives.h"
#include "Services/RecordsExport/FileExporter.h"
#include "UI/BaseController.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace trovix {

// The car computer's share sheet: the mounted USB sticks and SD cards, each opened by a tap into
// its folders (finger-sized rows, "Copy here", "Back"), and "Choose folder…" where a keyboard and
// a mouse are there for the desktop's dialog. The chosen folder gets the files (see FileExporter)
// with a progress bar and Cancel. It dismisses itself and reports completed (with the folder and
// whether it lies on a removable drive) or cancelled.
class ExportSheetController final : public BaseController {
public:
    struct Targets {
        std::function<std::vector<MountedDrive>()> drives = RemovableDrives::mounted;
        // A folder picked by the user; none when the picker was cancelled.
        std::function<std::optional<std::filesystem::path>(QWidget* parent)> chooseFolder;
        // Whether the desktop's folder dialog can be used: it wants a keyboard and a mouse.
        std::function<bool()> hasKeyboardAndMouse = keyboardAndMouseAttached;
    };

    ExportSheetController(ExportModel model, std::function<void(SharingActivityResult)> completion,
                          Targets targets, QWidget* parent = nullptr);
    ~ExportSheetController() override;

    // Copies to `directory` now, as picking it in the sheet does.
    void exportTo(const std::filesystem::path& directory);
    void cancel();
    bool isCopying() const { return worker_.joinable() && !finished_; }

    QProgressBar* progressBar() const { return progress_; }
    std::vector<QPushButton*> targetButtons() const;

    static std::optional<std::filesystem::path> pickFolder(QWidget* parent);
    static bool keyboardAndMouseAttached();
    // The folders shown as rows are at most this many (the first by name).
    static constexpr std::size_t kMaximumFolderRows = 200;

protected:
    void viewDidLoad() override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Job;

    void clearContent();
    void showTargets();
    // Inside a drive: "Copy here", its folders, "Back" (up, or to the drives at the top).
    void showFolder(const std::filesystem::path& folder, const std::filesystem::path& drive);
    void showProgress(const QString& target);
    void copyFinished(const ExportResult& result, const QString& target, bool onRemovableDrive);
    void finish(SharingActivityResult result);
    void joinWorker();

    ExportModel model_;
    std::function<void(SharingActivityResult)> completion_;
    Targets targets_;
    QWidget* panel_ = nullptr;
    QVBoxLayout* content_ = nullptr;
    QLabel* title_ = nullptr;
    QProgressBar* progress_ = nullptr;
    std::vector<MountedDrive> drives_;
    std::shared_ptr<std::atomic<bool>> cancelled_ = std::make_shared<std::atomic<bool>>(false);
    std::thread worker_;
    bool finished_ = false;
    bool done_ = false;
};

}  // namespace trovix
