// The records list over a home of many segments: how long it takes to open (records read from
// disk, then the screen built and first drawn), and how long each frame of a scroll from top to
// bottom takes to draw. Runs on Qt's offscreen platform unless QT_QPA_PLATFORM says otherwise.
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <numeric>

#include "Core/DIContainer/DIContainer.h"
#include "Flow/Records/RecordsCoordinator.h"
#include "Modules/Records/List/View/RecordsListViewController.h"
#include "Platform/Clock/WallClock.h"
#include "Platform/Media/IMovieDurationReader.h"
#include "Services/Analytics/IAnalyticsService.h"
#include "Services/DeviceStorageProvider/DeviceStorageProvider.h"
#include "Services/RecordsManager/RecordsManager.h"
#include "UI/BaseNavigationController.h"
#include "UI/Table/TableView.h"
#include "Utils/UserSettings/IUserSettings.h"

namespace {

using namespace trovix;

class QuietLog final : public ILogWriter {
public:
    void log(LogLevel, std::string_view, std::string_view, std::string_view, int) override {}
};

class NoDurations final : public IMovieDurationReader {
public:
    double durationSeconds(const std::filesystem::path&) const override { return 0; }
};

class NoAnalytics final : public IAnalyticsService {
public:
    void logEvent(EventKeys, EventAction) override {}
    void logSegmentDelete(bool) override {}
    void logOnboardingStep(int) override {}
    void setSettingsProperties(const RecordingConfiguration&, MeasureSystem, bool) override {}
    void setSegmentCounts(std::size_t, std::size_t) override {}
};

double milliseconds(const QElapsedTimer& timer) {
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 500;

    const auto home = std::filesystem::temp_directory_path() /
                      ("trovix-bench-records-" + std::to_string(::getpid()));
    auto storage =
        std::make_shared<DeviceStorageProvider>(home / "Documents", std::make_shared<QuietLog>());
    for (int index = 0; index < count; ++index) {
        // One saved for every ten in the loop, a minute each, as a day's driving leaves them.
        const bool saved = index % 10 == 9;
        const auto folder = saved ? storage->recordsDirectory() : storage->tempRecordsDirectory();
        std::ofstream(folder / Record::fileName(Date{8.0e8 + 60.0 * index}, 60.0)) << "movie";
    }

    QElapsedTimer timer;
    timer.start();
    auto manager = std::make_shared<RecordsManager>(storage, std::make_shared<NoDurations>(),
                                                    std::make_shared<SystemWallClock>());
    const double loading = milliseconds(timer);

    DIContainer container;
    container.registerObject<IRecordsManager>(manager);
    container.registerObject<IAnalyticsService>(std::make_shared<NoAnalytics>());
    auto navigation = std::make_unique<BaseNavigationController>();
    navigation->resize(1024, 600);
    navigation->show();
    QApplication::processEvents();

    timer.restart();
    auto coordinator = std::make_shared<RecordsCoordinator>(
        navigation.get(), std::make_shared<RecordsCoordinatorFactory>(), container);
    coordinator->start();
    navigation->repaint();
    const double opening = milliseconds(timer);

    auto* list = dynamic_cast<RecordsListViewController*>(navigation->topController());
    TableView* table = list ? list->tableView() : nullptr;
    if (!table) {
        std::fprintf(stderr, "the list did not open\n");
        return 1;
    }
    std::vector<double> frames;
    QScrollBar* bar = table->verticalScrollBar();
    for (int offset = 0; offset <= bar->maximum();
         offset += 8) {  // 8 px a frame: 480 px/s at 60 Hz
        timer.restart();
        bar->setValue(offset);
        table->viewport()->repaint();
        frames.push_back(milliseconds(timer));
    }
    std::sort(frames.begin(), frames.end());
    const double mean = std::accumulate(frames.begin(), frames.end(), 0.0) /
                        static_cast<double>(std::max<std::size_t>(1, frames.size()));
    std::printf("records list, %d segments (%zu temporary, %zu saved), %s platform\n", count,
                manager->tempRecords().size(), manager->records().size(),
                qPrintable(QGuiApplication::platformName()));
    std::printf("  records read from disk:       %8.2f ms\n", loading);
    std::printf("  list opened and first drawn:  %8.2f ms\n", opening);
    std::printf("  scroll, %zu frames of 8 px:  mean %.3f ms, median %.3f ms, worst %.3f ms\n",
                frames.size(), mean, frames[frames.size() / 2], frames.back());
    std::printf("  row widgets made for %d rows: %zu\n", count, table->widgetsCreated());
    coordinator.reset();
    navigation.reset();
    std::filesystem::remove_all(home);
    return 0;
}
