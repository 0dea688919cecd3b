// The records browser on real records in a home of the test's own: list, playback, save, delete
// and export, driven by clicks and drags on the screens.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "Core/DIContainer/DIContainer.h"
#include "Flow/Records/RecordsCoordinator.h"
#include "Modules/Records/Details/View/ClipSpanPanel.h"
#include "Modules/Records/Details/View/CustomThumbImageSlider.h"
#include "Modules/Records/Details/View/PlayerView.h"
#include "Modules/Records/Details/View/RecordDetailsViewController.h"
#include "Modules/Records/Details/View/RecordPlayerControlsView.h"
#include "Modules/Records/Export/View/ExportSheetController.h"
#include "Modules/Records/List/View/RecordsListViewController.h"
#include "RecorderFakes.h"
#include "RecordsHome.h"
#include "Services/Analytics/IAnalyticsService.h"
#include "Services/Evidence/EvidenceManifest.h"
#include "Services/IncidentClip/IIncidentClips.h"
#include "Services/Location/GpxTrack.h"
#include "Services/RecordsExport/PeopleNames.h"
#include "TemporaryDirectory.h"
#include "UI/AlertPanel.h"
#include "UI/BaseNavigationController.h"
#include "UI/Localized.h"
#include "UI/NavigationBar.h"
#include "UI/Table/ConfiguratorDataSource.h"
#include "UI/Table/TableCellModels.h"
#include "UI/Table/TableView.h"
#include "UI/Table/ThumbnailCell.h"
#include "Utils/Formatting/MinutesAndSeconds.h"
#include "Utils/UserSettings/IUserSettings.h"

namespace trovix {
namespace {

// The user flags, the gesture hint already seen.
std::shared_ptr<IUserSettings> seenHint() {
    // The hint label would otherwise lie over the picture in playback tests that are not about it.
    // The one test about the hint registers a settings object of its own in place of this.
    auto settings = std::make_shared<testing::FakeUserSettings>();
    settings->hintShowed = true;
    return settings;
}

// Counts direct entries of any kind, hidden ones and folders too, without going into subfolders. A
// leftover under a temporary name therefore raises the count, which is what the export tests rely
// on. A folder that does not exist makes the iterator throw.
std::size_t fileCount(const std::filesystem::path& folder) {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) {
        ++count;
    }
    return count;
}

// The export sheet with the test's own "USB stick" as the one drive.
class StickExportFactory final : public IRecordsCoordinatorFactory {
public:
    // Takes the stick's path alone, so the folder need not exist yet. The tests that copy to the
    // stick create it before they open the sheet.
    explicit StickExportFactory(std::filesystem::path stick) : stick_(std::move(stick)) {}
    // Hands the coordinator the real export sheet with its ways of looking at the machine
    // replaced, so the copying under test is the real code. Two of the lambdas hold `this`, so the
    // factory has to live as long as a sheet may call them.
    BaseController* makeExport(const ExportModel& model,
                               std::function<void(SharingActivityResult)> completion) override {
        ExportSheetController::Targets targets;
        // The path is captured by value. The drive is reported whether or not its folder exists.
        targets.drives = [stick = stick_] {
            return std::vector<MountedDrive>{{stick, "/dev/sdz1"}};
        };
        // Both answers are read when the sheet asks and not when it is built, so a test can change
        // `chosenFolder` or `keyboardAndMouse` between two exports and keep the same factory.
        targets.chooseFolder = [this](QWidget*) { return chosenFolder; };
        targets.hasKeyboardAndMouse = [this] { return keyboardAndMouse; };
        sheet = new ExportSheetController(model, std::move(completion), targets);
        return sheet;
    }
    // Written by makeExport so that a test can reach the sheet the coordinator asked for. The
    // sheet is deleted elsewhere; QPointer then turns null, so `factory->sheet && ...` holds only
    // for a sheet that still exists.
    QPointer<ExportSheetController> sheet;
    std::optional<std::filesystem::path> chosenFolder;
    bool keyboardAndMouse = true;

private:
    std::filesystem::path stick_;
};

// Presses, moves in eight equal parts with 5 ms before each, then releases, so the widget sees a
// movement under way and not one jump. From (400, 400) to (400, 100) the second move is at (400,
// 325), and the eighth is exactly at `to`, where the button is released.
void dragOn(QWidget* widget, QPoint from, QPoint to) {
    QTest::mousePress(widget, Qt::LeftButton, {}, from);
    const int steps = 8;
    for (int step = 1; step <= steps; ++step) {
        QTest::mouseMove(widget, from + (to - from) * step / steps, 5);
    }
    QTest::mouseRelease(widget, Qt::LeftButton, {}, to);
}

// Gathers the text of all labels in the alerts now visible. An empty list is how the tests say
// that no alert is up, and `contains` finds a title or a message without knowing which label
// carries it.
QStringList alertTexts(QWidget* window) {
    QStringList texts;
    for (auto* widget : window->findChildren<QWidget*>()) {
        auto* panel = dynamic_cast<AlertPanel*>(widget);  // AlertPanel has no meta-object
        if (!panel || !panel->isVisible()) {
            continue;
        }
        for (auto* label : panel->findChildren<QLabel*>()) {
            texts << label->text();
        }
    }
    return texts;
}

// The tests put their recordings on disk first and then call open(), which builds the manager, the
// container and the coordinator over them. Helpers from list() down go through `navigation`, so
// they are for use after open().
class RecordsBrowserTest : public ::testing::Test {
protected:
    // The services go into the container before the coordinator is made from it. Anything a test
    // wants to add, such as a clip maker, is registered before this call, or at the latest before
    // the screen that uses it is opened.
    void open() {
        manager = home.makeManager();
        container.registerObject<IRecordsManager>(manager);
        container.registerObject<IAnalyticsService>(std::make_shared<testing::FakeAnalytics>());
        container.registerObject<IUserSettings>(seenHint());
        navigation = new BaseNavigationController();
        navigation->resize(1024, 600);
        // The window has to be shown: a child widget's isVisible() is true only when its ancestors
        // are visible, and nearly all the waits in these tests ask for that.
        navigation->show();
        coordinator = std::make_shared<RecordsCoordinator>(navigation, factory, container);
        coordinator->onFinish = [this] { ++finished; };
        coordinator->start();
        QTRY_VERIFY(list() && list()->isVisible());
    }
    // The widgets go before the fixture's members, which are destroyed after TearDown, so screens
    // never outlive the factory and the manager. A test skipped before open() leaves `navigation`
    // null, and deleting null does nothing.
    void TearDown() override { delete navigation; }

    // The list is the bottom of the navigation stack and stays reachable here while a player lies
    // above it. That lets a test compare it with topController() to learn that the player has
    // gone.
    RecordsListViewController* list() const {
        return navigation ? dynamic_cast<RecordsListViewController*>(navigation->controllers()[0])
                          : nullptr;
    }
    // Null while the list, or anything else that is not a player, is on top. Waiting for it to be
    // non-null is therefore how the tests wait for playback to open.
    RecordDetailsViewController* details() const {
        return dynamic_cast<RecordDetailsViewController*>(navigation->topController());
    }
    TableView* table() const { return list()->tableView(); }
    // Clicks a third of the way across and halfway down, away from the row's right end. The
    // assertion inside returns from this helper alone: the failure is recorded, but the calling
    // test goes on to its next line.
    void clickRow(IndexPath path) {
        QWidget* cell = table()->cellAt(path);
        ASSERT_NE(cell, nullptr);
        QTest::mouseClick(cell, Qt::LeftButton, {}, QPoint(cell->width() / 3, cell->height() / 2));
    }
    void back() { QTest::mouseClick(navigation->navigationBar().backButton(), Qt::LeftButton); }

    testing::RecordsHome home;
    // Declaration order matters from here: `stick` is built from `sticks`, and `factory` from
    // `stick`. Moving one of them above what it reads would use a member not yet constructed.
    testing::TemporaryDirectory sticks;
    std::filesystem::path stick = sticks.path() / "CARSTICK";
    std::shared_ptr<RecordsManager> manager;
    DIContainer container;
    std::shared_ptr<StickExportFactory> factory = std::make_shared<StickExportFactory>(stick);
    BaseNavigationController* navigation = nullptr;
    std::shared_ptr<RecordsCoordinator> coordinator;
    // A count and not a flag, so that finishing twice would fail the test as well as not
    // finishing.
    int finished = 0;
};

TEST_F(RecordsBrowserTest, ListOpensTheChosenRecordInItsOwnListAndBackCloses) {
    // The arguments are the start and the length in seconds. With no incidents there are two
    // sections, the temporary ones at 0 and the saved ones at 1; once an incident exists both move
    // down by one, as later tests show.
    home.addTemp(300, 10);
    home.addTemp(200, 10);
    home.addSaved(100, 65);
    open();
    EXPECT_EQ(navigation->navigationBar().title(), localized("RecordsList__Title"));
    ASSERT_EQ(table()->numberOfSections(), 2);
    EXPECT_EQ(table()->numberOfRows(0), 2);
    EXPECT_EQ(table()->numberOfRows(1), 1);
    ASSERT_NE(table()->headerAt(1), nullptr);
    EXPECT_EQ(table()->headerAt(1)->accessibleName(), localized("RecordsList__SavedSegments"));

    clickRow({1, 0});
    QTRY_VERIFY(details() != nullptr);
    const QString title = navigation->navigationBar().title();
    auto* controls = details()->controlsView();
    // The time left is shown with a minus: the saved record is 65 seconds long and stands at its
    // start, so 1 minute and 5 seconds remain.
    EXPECT_EQ(controls->form.rightTimelineLabel->text(), QStringLiteral("-01:05"));
    EXPECT_FALSE(controls->form.saveButton->isEnabled()) << "a saved record";
    EXPECT_EQ(controls->form.saveButton->text(), localized("RecordDetails__Saved"));
    EXPECT_FALSE(controls->form.earlierButton->isEnabled()) << "one saved record: no steps";
    EXPECT_FALSE(controls->form.laterButton->isEnabled());
    QTest::keyClick(details(), Qt::Key_Right);  // the saved list has no other record
    EXPECT_EQ(navigation->navigationBar().title(), title);
    for (QPushButton* button :
         {controls->form.playButton, controls->form.exportButton, controls->form.saveButton}) {
        EXPECT_FALSE(button->accessibleName().isEmpty());
        EXPECT_GE(button->height(), 48);
    }
    // Not a movie: the screen says so and the list is reachable as before.
    QTRY_VERIFY_WITH_TIMEOUT(details()->playerView()->problemLabel()->isVisible(), 10000);
    EXPECT_EQ(details()->playerView()->problemLabel()->text(),
              localized("RecordDetails__CannotPlay"));

    back();
    // The wait lets the player leave the stack before the next click. The cast gives both sides of
    // the comparison one type, which the macro needs.
    QTRY_COMPARE(navigation->topController(), static_cast<BaseController*>(list()));
    back();  // the list's own back button ends the browser
    EXPECT_EQ(finished, 1);
}

TEST_F(RecordsBrowserTest, SwipeAndEditModeDeleteFilesAndRows) {
    const auto newest = home.addTemp(300, 10);
    const auto older = home.addTemp(200, 10);
    open();
    QWidget* viewport = table()->viewport();
    const QRect row = table()->rectForRow({0, 0});
    // 300 pixels to the left with a slant of 2, as a finger would drift. The swipe uncovers the
    // action and must not carry it out, so the file is deleted only by the click that follows.
    dragOn(viewport, row.center() + QPoint(200, 0), row.center() + QPoint(-100, 2));
    // The extra parentheses keep the commas inside the braces from being read as separate macro
    // arguments.
    ASSERT_EQ(table()->openSwipeRow(), (std::optional<IndexPath>{IndexPath{0, 0}}));
    auto buttons = table()->swipeActionButtons();
    ASSERT_EQ(buttons.size(), 1u);
    EXPECT_EQ(buttons[0]->text(), localized("Action__Delete"));
    QTest::mouseClick(buttons[0], Qt::LeftButton);
    // Looked at straight after the click with no wait: for a temporary record the delete has to be
    // finished when the click returns.
    EXPECT_FALSE(std::filesystem::exists(newest));
    EXPECT_EQ(table()->numberOfRows(0), 1);

    QTest::mouseClick(navigation->navigationBar().rightButton(), Qt::LeftButton);  // Edit
    EXPECT_EQ(navigation->navigationBar().rightButton()->text(), localized("Action__Done"));
    QWidget* control = table()->deleteControlAt({0, 0});
    ASSERT_NE(control, nullptr);
    EXPECT_FALSE(control->accessibleName().isEmpty());
    // The control at the row's side deletes nothing by itself. It uncovers the same action button
    // as a swipe, so both ways end in one more click.
    QTest::mouseClick(control, Qt::LeftButton);
    buttons = table()->swipeActionButtons();
    ASSERT_EQ(buttons.size(), 1u);
    QTest::mouseClick(buttons[0], Qt::LeftButton);
    EXPECT_FALSE(std::filesystem::exists(older));
    // A section goes with its last row, so the table ends with no sections at all and not with an
    // empty one, and the message takes its place.
    EXPECT_EQ(table()->numberOfSections(), 0);
    EXPECT_EQ(list()->messageLabel()->text(), localized("RecordsList__EmptyText"));
    EXPECT_EQ(navigation->navigationBar().rightButton()->text(), localized("Action__Done"))
        << "still editing";
    QTest::mouseClick(navigation->navigationBar().rightButton(), Qt::LeftButton);
    EXPECT_FALSE(navigation->navigationBar().rightButton()->isEnabled()) << "nothing to edit";
}

// The visible alert's button titled `title`, if there is one.
QPushButton* alertButton(QWidget* window, const QString& title) {
    // Compares the whole text, so the caller passes the localized title. Buttons of alerts that
    // are hidden but not yet deleted are passed over, which matters when the same question is
    // asked twice in a row.
    for (auto* widget : window->findChildren<QWidget*>()) {
        auto* panel = dynamic_cast<AlertPanel*>(widget);
        if (!panel || !panel->isVisible()) {
            continue;
        }
        for (auto* button : panel->findChildren<QPushButton*>()) {
            if (button->text() == title) {
                return button;
            }
        }
    }
    return nullptr;
}

// A saved segment was kept on purpose: from the list (a swipe, or Edit) and from the player a
// delete asks first, Cancel keeps the file and Delete removes it. A temporary one goes at once.
TEST_F(RecordsBrowserTest, DeletingASavedSegmentAsksFirstFromTheListAndThePlayer) {
    // The saved section runs newest first, so {1, 0} is the one from 300 and {1, 1} the one from
    // 200. After the newer is deleted, the older moves up and becomes {1, 0}.
    const auto temporary = home.addTemp(400, 10);
    const auto newer = home.addSaved(300, 10);
    const auto older = home.addSaved(200, 10);
    open();
    // Alerts are searched for from the top-level window, so the same two helpers find one whether
    // the list or the player raised it.
    QWidget* window = navigation->window();
    const QString question = localized("RecordsList__DeleteSaved_Title");
    const auto swipeDelete = [&](IndexPath path) {
        const QRect row = table()->rectForRow(path);
        dragOn(table()->viewport(), row.center() + QPoint(200, 0), row.center() + QPoint(-100, 2));
        auto buttons = table()->swipeActionButtons();
        ASSERT_EQ(buttons.size(), 1u);
        QTest::mouseClick(buttons[0], Qt::LeftButton);
    };
    swipeDelete({1, 0});
    QTRY_VERIFY(alertTexts(window).contains(question));
    QPushButton* cancel = alertButton(window, localized("Action__Cancel"));
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->accessibleName(), localized("Action__Cancel"));
    ASSERT_NE(alertButton(window, localized("Action__Delete")), nullptr);
    EXPECT_GE(cancel->height(), 48);
    QTest::mouseClick(cancel, Qt::LeftButton);
    // The first alert has to be gone before the next delete is tried; otherwise the later search
    // could find a button of the old question.
    QTRY_VERIFY(alertTexts(window).isEmpty());
    EXPECT_TRUE(std::filesystem::exists(newer)) << "Cancel keeps it";
    EXPECT_EQ(table()->numberOfRows(1), 2);

    QTest::mouseClick(navigation->navigationBar().rightButton(), Qt::LeftButton);  // Edit
    QTest::mouseClick(table()->deleteControlAt({1, 0}), Qt::LeftButton);
    auto buttons = table()->swipeActionButtons();
    ASSERT_EQ(buttons.size(), 1u);
    QTest::mouseClick(buttons[0], Qt::LeftButton);
    QPushButton* confirm = nullptr;
    // The assignment sits inside the polled condition, so the macro keeps looking until the alert
    // is up and leaves the button it found in `confirm`.
    QTRY_VERIFY((confirm = alertButton(window, localized("Action__Delete"))) != nullptr);
    QTest::mouseClick(confirm, Qt::LeftButton);
    EXPECT_FALSE(std::filesystem::exists(newer));
    EXPECT_EQ(table()->numberOfRows(1), 1);
    QTest::mouseClick(navigation->navigationBar().rightButton(), Qt::LeftButton);  // Done

    // From the player: the older saved one asks too, and once gone the screen closes.
    clickRow({1, 0});
    QTRY_VERIFY(details() != nullptr);
    auto* remove = details()->controlsView()->form.deleteButton;
    EXPECT_EQ(remove->accessibleName(), localized("Action__Delete"));
    QTest::mouseClick(remove, Qt::LeftButton);
    QTRY_VERIFY(alertTexts(window).contains(question));
    QTest::mouseClick(alertButton(window, localized("Action__Cancel")), Qt::LeftButton);
    EXPECT_TRUE(std::filesystem::exists(older));
    // Asks again after a Cancel, which shows that cancelling left the button working and the
    // question is put anew.
    QTest::mouseClick(remove, Qt::LeftButton);
    QTRY_VERIFY((confirm = alertButton(window, localized("Action__Delete"))) != nullptr);
    QTest::mouseClick(confirm, Qt::LeftButton);
    EXPECT_FALSE(std::filesystem::exists(older));
    // Nothing here presses Back: the player closes by itself once its record is gone.
    QTRY_COMPARE(navigation->topController(), static_cast<BaseController*>(list()));
    EXPECT_EQ(table()->numberOfSections(), 1) << "the saved section is gone";

    // A temporary segment from the player: no question.
    clickRow({0, 0});
    QTRY_VERIFY(details() != nullptr);
    QTest::mouseClick(details()->controlsView()->form.deleteButton, Qt::LeftButton);
    // An absence cannot be waited for, so the next line carries the proof: the file is already
    // gone without anything having been confirmed.
    EXPECT_TRUE(alertTexts(window).isEmpty());
    EXPECT_FALSE(std::filesystem::exists(temporary));
    QTRY_COMPARE(navigation->topController(), static_cast<BaseController*>(list()));
    EXPECT_EQ(list()->messageLabel()->text(), localized("RecordsList__EmptyText"));
}

TEST_F(RecordsBrowserTest, SavedFromPlaybackItIsListedUnderSaved) {
    home.addTemp(300, 10);
    const auto temporary = home.addTemp(200, 10);
    open();
    // Row 1 of the temporary section is the older of the two, from 200. Choosing the second row
    // shows that Save acts on the record being played and not on the first in the list.
    clickRow({0, 1});
    QTRY_VERIFY(details() != nullptr);
    auto* save = details()->controlsView()->form.saveButton;
    ASSERT_TRUE(save->isEnabled());
    EXPECT_EQ(save->text(), localized("Action__Save"));
    QTest::mouseClick(save, Qt::LeftButton);
    EXPECT_FALSE(save->isEnabled());
    EXPECT_EQ(save->text(), localized("RecordDetails__Saved")) << "says so, not only greyed";
    EXPECT_EQ(save->accessibleName(), localized("RecordDetails__Saved"));
    // Saving moves the file and keeps its name: it is gone from the temporary place and present
    // under the same filename among the records. The incident checked at the end refers to the
    // segment by that name.
    EXPECT_FALSE(std::filesystem::exists(temporary));
    EXPECT_TRUE(std::filesystem::exists(home.storage->recordsDirectory() / temporary.filename()));
    back();
    QTRY_COMPARE(navigation->topController(), static_cast<BaseController*>(list()));
    // A Save is a kept moment too: an incident of its own above the two lists.
    ASSERT_EQ(table()->numberOfSections(), 3);
    EXPECT_EQ(table()->headerAt(0)->accessibleName(), localized("RecordsList__Incidents"));
    ASSERT_EQ(table()->numberOfRows(0), 1);
    auto* incident = dynamic_cast<ThumbnailCell*>(table()->cellAt({0, 0}));
    ASSERT_NE(incident, nullptr);
    // The reason comes first in the subtitle. What follows it is left open here and checked word
    // for word in the test of incidents.
    EXPECT_TRUE(incident->form.subtitleLabel->text().startsWith(localized("Incident__Saved")));
    // One of the two temporary records is left, and the other now stands in the saved section
    // below.
    EXPECT_EQ(table()->numberOfRows(1), 1);
    EXPECT_EQ(table()->numberOfRows(2), 1);
    EXPECT_EQ(table()->headerAt(2)->accessibleName(), localized("RecordsList__SavedSegments"));
    ASSERT_EQ(manager->incidents().size(), 1u);
    EXPECT_EQ(manager->incidents()[0].kind, Incident::Kind::saved);
    EXPECT_EQ(manager->incidents()[0].firstKept(), temporary.filename().string());
}

class RecordsExportTest : public RecordsBrowserTest {
protected:
    // Opens the one record and its export sheet.
    ExportSheetController* openSheet(std::size_t bytes, bool withTrack = false) {
        // The pattern repeats every 253 bytes, a length that shares no factor with a power of two,
        // so copying blocks in the wrong order or twice changes the content. With blocks of 4096
        // the second begins with 4096 % 253 = 48, not with 0 like the first.
        std::string movie(bytes, '\0');
        for (std::size_t i = 0; i < movie.size(); ++i) {
            movie[i] = static_cast<char>(i % 253);
        }
        original = movie;
        source = home.addTemp(100, 10, movie);
        // The track lies beside the movie under the same stem. The stream is a temporary that
        // closes at the end of the statement, so the file is complete before open() builds the
        // manager.
        if (withTrack) {
            auto track = source;
            track.replace_extension(".gpx");
            std::ofstream(track) << "<gpx version=\"1.1\"></gpx>\n";
        }
        open();
        clickRow({0, 0});
        // qWaitFor gives a bool, so this helper can return null on a timeout. The QTRY macros
        // contain a plain `return;`, which would not compile in a function that returns a pointer.
        if (!QTest::qWaitFor([&] { return details() != nullptr; })) {
            return nullptr;
        }
        QTest::mouseClick(details()->controlsView()->form.exportButton, Qt::LeftButton);
        const bool shown =
            QTest::qWaitFor([&] { return factory->sheet && factory->sheet->isVisible(); });
        return shown ? factory->sheet.data() : nullptr;
    }
    // Matches the beginning of the text, as a button may say more after the name. Hidden buttons
    // do not count, so one left from another folder level is not taken for a present one; null
    // means that none is shown.
    static QPushButton* buttonStarting(ExportSheetController* sheet, const QString& text) {
        for (QPushButton* button : sheet->targetButtons()) {
            if (button->isVisible() && button->text().startsWith(text)) {
                return button;
            }
        }
        return nullptr;
    }
    QPushButton* stickButton(ExportSheetController* sheet) {
        return buttonStarting(sheet, QStringLiteral("CARSTICK"));
    }
    // A tap on the stick, then on the button that names `text`, as a finger does.
    void tapInto(ExportSheetController* sheet, const QString& text) {
        // The sheet lays its buttons out anew after a tap, so the button is polled for up to two
        // seconds. The pointer is taken from the successful look and clicked at once, before
        // another layout could replace it.
        QPushButton* button = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return (button = buttonStarting(sheet, text)) != nullptr; }, 2000))
            << text.toStdString();
        ASSERT_NE(button, nullptr) << text.toStdString();
        EXPECT_GE(button->height(), 48) << text.toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // Both are set by openSheet(): where the recording lies, and the exact bytes written to it.
    // The tests compare the copy and the source with these bytes afterwards, which shows that
    // exporting left the source as it was.
    std::filesystem::path source;
    std::string original;
};

TEST_F(RecordsExportTest, ToADriveCopiesAByteIdenticalFileAndItsTrackAndSaysSo) {
    std::filesystem::create_directories(stick);
    // 5 MiB and 17 bytes make 5,242,897, which is not a whole number of blocks of any usual size,
    // so the last read is a short one. A copy that dropped or padded the tail would differ.
    auto* sheet = openSheet(5 * 1024 * 1024 + 17, true);
    ASSERT_NE(sheet, nullptr);
    tapInto(sheet, QStringLiteral("CARSTICK"));
    tapInto(sheet, localized("Export__CopyHere"));
    // The sheet closes by itself when the copy is done, so the end of the copy is awaited through
    // it. The ten seconds are for a slow disk.
    QTRY_VERIFY_WITH_TIMEOUT(navigation->presentedController() == nullptr, 10000);
    // Under the names a person reads: the local time the segment began.
    const std::string copied = PeopleNames::forFile(source);
    // rfind with position 0 can match only at the beginning, so comparing the result with 0 is a
    // test for a prefix. The rest of the name depends on the local time and is not spelled out
    // here.
    EXPECT_EQ(copied.rfind("Trovix 20", 0), 0u) << copied;
    EXPECT_EQ(testing::readTextFile(stick / copied), original);
    auto track = source;
    track.replace_extension(".gpx");
    EXPECT_EQ(testing::readTextFile(stick / PeopleNames::forFile(track)),
              "<gpx version=\"1.1\"></gpx>\n")
        << "the route goes too";
    // Exactly the movie and its track: a leftover under a working name would make it three.
    EXPECT_EQ(fileCount(stick), 2u);
    EXPECT_EQ(testing::readTextFile(source), original);
    QTRY_VERIFY(
        alertTexts(navigation->window())
            .contains(localized("Export__Copied").arg(QString::fromStdString(stick.string()))));
}

// Without a keyboard: into the stick's folders by taps, Back goes up; "Choose folder…" only
// where a keyboard and a mouse are there, and a folder on this computer is never called a
// drive that can be removed.
TEST_F(RecordsExportTest, FoldersOfADriveByTapsAndTheDesktopDialogOnlyWithAKeyboard) {
    std::filesystem::create_directories(stick / "Trips" / "2026");
    std::filesystem::create_directories(stick / "Music");
    std::filesystem::create_directories(stick / ".hidden");
    // Set before the sheet is opened, because the sheet's buttons are checked as soon as it shows.
    factory->keyboardAndMouse = false;
    auto* sheet = openSheet(1024, false);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(buttonStarting(sheet, localized("Export__ChooseFolder")), nullptr)
        << "no desktop dialog on a touch screen alone";
    tapInto(sheet, QStringLiteral("CARSTICK"));
    // Music is awaited first. Once it is there the level has been laid out, so finding no .hidden
    // on the next line means it was left out and not merely late.
    EXPECT_TRUE(QTest::qWaitFor([&] { return buttonStarting(sheet, QStringLiteral("Music")); }));
    EXPECT_EQ(buttonStarting(sheet, QStringLiteral(".hidden")), nullptr);
    tapInto(sheet, QStringLiteral("Trips"));
    tapInto(sheet, QStringLiteral("2026"));
    // From 2026 one step up leads to Trips and not to the top of the stick. Copying here then puts
    // the file into Trips, which the path read below confirms.
    tapInto(sheet, localized("Action__Back"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return buttonStarting(sheet, QStringLiteral("2026")); }))
        << "back in Trips";
    tapInto(sheet, localized("Export__CopyHere"));
    QTRY_VERIFY_WITH_TIMEOUT(navigation->presentedController() == nullptr, 10000);
    EXPECT_EQ(testing::readTextFile(stick / "Trips" / PeopleNames::forFile(source)), original);
    QTRY_VERIFY(!alertTexts(navigation->window()).isEmpty());
    EXPECT_TRUE(alertTexts(navigation->window()).join(' ').contains(QStringLiteral("removed")));

    testing::TemporaryDirectory desk;
    factory->keyboardAndMouse = true;
    // What the replaced dialog will answer. This folder is no drive, so the text expected at the
    // end is the one for a plain folder, without a word about removing it.
    factory->chosenFolder = desk.path();
    QTest::mouseClick(details()->controlsView()->form.exportButton, Qt::LeftButton);
    QTRY_VERIFY(factory->sheet && factory->sheet->isVisible());
    tapInto(factory->sheet, localized("Export__ChooseFolder"));
    QTRY_VERIFY_WITH_TIMEOUT(navigation->presentedController() == nullptr, 10000);
    EXPECT_EQ(testing::readTextFile(desk.path() / PeopleNames::forFile(source)), original);
    QTRY_VERIFY(alertTexts(navigation->window())
                    .contains(localized("Export__CopiedToFolder")
                                  .arg(QString::fromStdString(desk.path().string()))));
}

TEST_F(RecordsExportTest, CancelledLeavesNoPartialFile) {
    std::filesystem::create_directories(stick);
    // 64 MiB, so that the copy is still running when it is asked about and cancelled on the next
    // lines.
    auto* sheet = openSheet(64 * 1024 * 1024);
    ASSERT_NE(sheet, nullptr);
    // Called directly and not by taps: a tap would let the event loop run between start and
    // cancel, and the copy might finish in that time.
    sheet->exportTo(stick);
    ASSERT_TRUE(sheet->isCopying());
    sheet->cancel();
    QTRY_VERIFY_WITH_TIMEOUT(navigation->presentedController() == nullptr, 10000);
    // The count takes in files under any name, so neither the target nor a working file may
    // remain.
    EXPECT_EQ(fileCount(stick), 0u);
    EXPECT_TRUE(alertTexts(navigation->window()).isEmpty())
        << "a cancel is not an error: " << alertTexts(navigation->window()).join('|').toStdString();
    EXPECT_EQ(testing::readTextFile(source), original);
}

TEST_F(RecordsExportTest, AFullDriveAlertsAndKeepsTheSheet) {
    // Both skips come before open(), so nothing but the fixture's own members exists then.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "mounting a small file system needs root";
    }
    std::filesystem::create_directories(stick);
    // The mount point has to exist first, hence the folder made above. The drive then holds 1 MiB
    // against a recording of 3 MiB, so the copy runs out of room partway, having already written
    // something that must be removed.
    if (::mount("tmpfs", stick.c_str(), "tmpfs", 0, "size=1m") != 0) {
        GTEST_SKIP() << "tmpfs cannot be mounted here";
    }
    auto* sheet = openSheet(3 * 1024 * 1024);
    ASSERT_NE(sheet, nullptr);
    tapInto(sheet, QStringLiteral("CARSTICK"));
    tapInto(sheet, localized("Export__CopyHere"));
    QTRY_VERIFY_WITH_TIMEOUT(
        alertTexts(navigation->window()).contains(localized("Export__TargetFull_Title")), 10000);
    // Counted while the small file system is still mounted. After the unmount the path shows the
    // empty folder beneath it, and a count of 0 would prove nothing, so the number is kept and
    // checked later.
    const std::size_t left = fileCount(stick);
    // The targets are laid out again after the alert: their buttons show once the event loop
    // has run, so they are waited for (while the stick is still mounted).
    EXPECT_EQ(navigation->presentedController(), sheet) << "another drive may do";
    // An EXPECT and not an ASSERT, so that a failure here still goes on to the unmount below.
    EXPECT_TRUE(QTest::qWaitFor([&] { return stickButton(sheet) != nullptr; }, 2000));
    ::umount(stick.c_str());
    EXPECT_EQ(left, 0u);
    EXPECT_EQ(testing::readTextFile(source), original);
}

// A short movie that really plays: test pictures at 10 frames a second.
bool writeMovie(const std::filesystem::path& file, int seconds) {
    // Ten pictures a second, so 30 seconds ask for 300 buffers. It writes over the placeholder
    // that addTemp made. The result is true only if the whole pipeline ran, so a machine without
    // the tool or the encoder fails the caller's assertion and not some later wait.
    const std::string command =
        "gst-launch-1.0 -q videotestsrc num-buffers=" + std::to_string(seconds * 10) +
        " ! video/x-raw,width=320,height=240,framerate=10/1 ! x264enc ! qtmux ! filesink "
        "location='" +
        file.string() + "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// Playback by clicks: Earlier and Later step through time (the list runs newest first, so
// Earlier goes down it) and say the place; while a movie plays, controls left alone give the
// picture room, and a tap on it brings them back.
TEST_F(RecordsBrowserTest, PlaybackStepsByButtonsAndItsControlsMakeRoomWhilePlaying) {
    // The newest alone becomes a real movie, made before open(). It is the one that must be
    // playing for the controls to hide; the older is needed just as a place to step to.
    const auto newest = home.addTemp(300, 30);
    home.addTemp(200, 10);
    ASSERT_TRUE(writeMovie(newest, 30));
    open();
    clickRow({0, 0});
    QTRY_VERIFY(details() != nullptr);
    auto* controls = details()->controlsView();
    auto& form = controls->form;
    EXPECT_EQ(form.positionLabel->text(), QStringLiteral("1 of 2"));
    EXPECT_EQ(form.earlierButton->text(), localized("RecordDetails__Earlier"));
    EXPECT_EQ(form.laterButton->text(), localized("RecordDetails__Later"));
    EXPECT_TRUE(form.earlierButton->isEnabled());
    EXPECT_FALSE(form.laterButton->isEnabled()) << "the newest: nothing later";
    for (QPushButton* button : {form.earlierButton, form.playButton, form.laterButton,
                                form.deleteButton, form.exportButton, form.saveButton}) {
        EXPECT_FALSE(button->accessibleName().isEmpty());
        EXPECT_GE(button->width(), 48);
        EXPECT_GE(button->height(), 48);
    }
    for (QPushButton* button : {form.earlierButton, form.playButton, form.laterButton}) {
        EXPECT_GE(button->iconSize().height(), 32) << "a glyph a finger finds";
    }
    // QRect's right() is the last pixel inside, so two buttons that touch differ by 1. A
    // difference of 8 thus means at least 7 free pixels between them.
    EXPECT_GE(form.laterButton->geometry().left() - form.playButton->geometry().right(), 8);
    EXPECT_LT(form.earlierButton->geometry().right(), form.playButton->geometry().left())
        << "earlier on the left, as on the timeline";

    // The controls hide after a fixed time without use, counted while the movie plays. The four
    // seconds on top leave room for the movie to start and for the fade.
    QTRY_VERIFY_WITH_TIMEOUT(!controls->isVisible(),
                             RecordDetailsViewController::kControlsUnusedMilliseconds + 4000);
    EXPECT_TRUE(navigation->isNavigationBarHidden());
    QWidget* picture = details()->playerView();
    QTest::mouseClick(picture, Qt::LeftButton, {}, picture->rect().center());
    QTRY_VERIFY(controls->isVisible());

    // The title is remembered before the steps, so that coming back to the first record can be
    // told from merely having moved.
    const QString title = navigation->navigationBar().title();
    QTest::mouseClick(form.earlierButton, Qt::LeftButton);
    EXPECT_EQ(form.positionLabel->text(), QStringLiteral("2 of 2"));
    EXPECT_NE(navigation->navigationBar().title(), title);
    EXPECT_FALSE(form.earlierButton->isEnabled()) << "the oldest: nothing earlier";
    EXPECT_TRUE(form.laterButton->isEnabled());
    QTest::mouseClick(form.laterButton, Qt::LeftButton);
    EXPECT_EQ(form.positionLabel->text(), QStringLiteral("1 of 2"));
    EXPECT_EQ(navigation->navigationBar().title(), title);
}

// A tap as the controls fade away meets them, not the picture: a button tapped acts and keeps
// them up; a tap on the picture brings them back for good, so that they are still there for
// the tap after it (never hidden by the fade that was under way).
TEST_F(RecordsBrowserTest, ATapWhileTheControlsFadeAwayActsAndKeepsThem) {
    const auto newest = home.addTemp(300, 30);
    home.addTemp(200, 10);
    ASSERT_TRUE(writeMovie(newest, 30));
    open();
    clickRow({0, 0});
    QTRY_VERIFY(details() != nullptr);
    auto* controls = details()->controlsView();
    auto& form = controls->form;
    // The fade is done by an effect on the controls as a whole. The test reads its opacity because
    // isVisible() stays true until the fade has ended.
    auto* opacity = qobject_cast<QGraphicsOpacityEffect*>(controls->graphicsEffect());
    ASSERT_NE(opacity, nullptr);
    QWidget* picture = details()->playerView();
    const QPoint middle = picture->rect().center();
    // A tap on the picture hides controls that are up and shows ones that are not, so the test
    // begins from a known state: visible and fully opaque.
    QTRY_VERIFY(controls->isVisible() && opacity->opacity() == 1.0);

    QTest::mouseClick(picture, Qt::LeftButton, {}, middle);  // they begin to fade away
    EXPECT_TRUE(navigation->isNavigationBarHidden());
    QTest::mouseClick(form.earlierButton, Qt::LeftButton);
    EXPECT_EQ(form.positionLabel->text(), QStringLiteral("2 of 2")) << "the tap acted";
    // Three fade lengths, so that a fade still running after the tap would have ended and hidden
    // the controls by now.
    QTest::qWait(3 * RecordDetailsViewController::kFadeMilliseconds);
    EXPECT_TRUE(controls->isVisible()) << "and kept the controls";
    EXPECT_EQ(opacity->opacity(), 1.0);
    EXPECT_FALSE(navigation->isNavigationBarHidden());

    // Half faded, as a finger late for them finds them (a busy machine may let the whole fade
    // pass before a look: then the controls come back and it is tried again).
    bool caught = false;
    for (int attempt = 0; attempt < 5 && !caught; ++attempt) {
        QTest::mouseClick(picture, Qt::LeftButton, {}, middle);
        // Ends either way: the controls are caught below 0.6 or have already gone. The macro looks
        // at intervals, so on a slow machine the whole fade can pass between two looks, and
        // `caught` tells which it was.
        QTRY_VERIFY(!controls->isVisible() || opacity->opacity() < 0.6);
        caught = controls->isVisible();
        // `caught` is read before this tap because the tap changes the answer: from here on the
        // controls are on their way back in both cases.
        QTest::mouseClick(picture, Qt::LeftButton, {}, middle);
        if (!caught) {
            QTRY_VERIFY(controls->isVisible() && opacity->opacity() == 1.0);
        }
    }
    ASSERT_TRUE(caught) << "no look at the controls while they faded";
    QElapsedTimer watched;
    watched.start();
    // Looks every 5 ms over three fade lengths. One look at the end would miss controls that were
    // hidden for a moment and shown again.
    while (watched.elapsed() < 3 * RecordDetailsViewController::kFadeMilliseconds) {
        ASSERT_TRUE(controls->isVisible()) << "hidden by the fade that was under way";
        QTest::qWait(5);
    }
    EXPECT_EQ(opacity->opacity(), 1.0);
    // The earlier tap had moved playback to the second of two records, so a step later leads back
    // to the first.
    QTest::mouseClick(form.laterButton, Qt::LeftButton);
    EXPECT_EQ(form.positionLabel->text(), QStringLiteral("1 of 2")) << "the next tap acts";
}

// Writes each callback down as a word, in order, so that comparing one list checks which button
// reported what, that none did so twice, and that nothing came uninvited.
class TimelineDelegate final : public RecordPlayerControlsViewDelegate {
public:
    void didTapPlayPause() override { calls.push_back("play"); }
    void didTapEarlier() override { calls.push_back("earlier"); }
    void didTapLater() override { calls.push_back("later"); }
    void didTapDelete() override { calls.push_back("delete"); }
    void didTapSave() override { calls.push_back("save"); }
    void didTapExport() override { calls.push_back("export"); }
    // The value is cut to whole seconds: 30.7 becomes "seek 30". The reader below drops the five
    // characters of "seek " to get the number back, so the prefix has to keep that length.
    void didChangeTimeline(double value) override {
        calls.push_back("seek " + std::to_string(static_cast<int>(value)));
    }
    void didFinishTimelineChange() override { calls.push_back("released"); }
    std::vector<std::string> calls;
};

// A press on the track jumps there (a finger cannot aim at a small thumb); the labels follow.
TEST(RecordPlayerControlsTest, TheTimelineSeeksWhereItIsPressedAndButtonsReport) {
    RecordPlayerControlsView controls;
    auto delegate = std::make_shared<TimelineDelegate>();
    controls.delegate = delegate;
    controls.resize(760, 128);
    controls.show();
    auto* slider = controls.form.timelineSlider;
    // With the slider at 0 and a maximum of 60, the time left is a full minute. The labels are
    // brought up to date by the explicit call that follows.
    slider->setMaximum(60);
    controls.refreshTimelineLabels();
    EXPECT_EQ(controls.form.rightTimelineLabel->text(), QStringLiteral("-01:00"));
    ASSERT_EQ(slider->offset(), CustomThumbImageSlider::kThumbOffset);

    // The middle of the track stands for half of 60, so about 30 is expected. The two seconds of
    // slack are for the thumb's width and for rounding to pixels.
    QTest::mouseClick(slider, Qt::LeftButton, {},
                      QPoint(slider->width() / 2, slider->height() / 2));
    // At least a seek and the release. More seeks may come in between, so the first and the last
    // entries are looked at and not the exact count.
    ASSERT_GE(delegate->calls.size(), 2u);
    const int sought = std::stoi(delegate->calls.front().substr(5));
    EXPECT_NEAR(sought, 30, 2);
    EXPECT_EQ(delegate->calls.back(), "released");
    EXPECT_EQ(controls.form.leftTimelineLabel->text(),
              QString::fromStdString(minutesAndSecondsText(sought)));

    delegate->calls.clear();
    // A value set by code must not be reported as a seek, or the player's own progress would come
    // back to it as a command. The final comparison shows this: it has no "seek 10" in front of
    // "play".
    slider->setValue(10);  // the player moving it: not the user
    QTest::mouseClick(controls.form.playButton, Qt::LeftButton);
    QTest::mouseClick(controls.form.saveButton, Qt::LeftButton);
    QTest::mouseClick(controls.form.exportButton, Qt::LeftButton);
    QTest::mouseClick(controls.form.deleteButton, Qt::LeftButton);
    // A disabled button swallows its clicks, so both steps are enabled before they are pressed.
    controls.setSteps(true, true);
    QTest::mouseClick(controls.form.earlierButton, Qt::LeftButton);
    QTest::mouseClick(controls.form.laterButton, Qt::LeftButton);
    EXPECT_EQ(delegate->calls,
              (std::vector<std::string>{"play", "save", "export", "delete", "earlier", "later"}));
}

// At the three car screens' widths every button keeps its whole word and a finger's size, none
// over another: where one row is too narrow (a screen turned upright), the file's actions go
// below the steps.
TEST(RecordPlayerControlsTest, TheButtonsKeepTheirWordsAtEveryCarScreenWidth) {
    const struct {
        int screenWidth;
        bool twoRows;
    } cases[] = {{1024, false}, {800, false}, {600, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.screenWidth);
        RecordPlayerControlsView controls;
        // The middle of three, so the position label has its text and takes its share of the width
        // in the row being measured.
        controls.setPosition(2, 3);
        // A margin of 12 on both sides: 1024 leaves 1000, 800 leaves 776 and 600 leaves 576. Only
        // the last is expected to need two rows.
        const int width = c.screenWidth - 2 * 12;
        // The width is given before sizeHint() is asked, because it decides between one row and
        // two, and so the height. Showing the view and running the events then lets the layout
        // place the buttons before they are measured.
        controls.fitWidth(width);
        controls.resize(width, controls.sizeHint().height());
        controls.show();
        QApplication::processEvents();
        EXPECT_EQ(controls.isInTwoRows(), c.twoRows);
        auto& form = controls.form;
        const QPushButton* buttons[] = {form.exportButton, form.deleteButton, form.earlierButton,
                                        form.playButton,   form.laterButton,  form.saveButton};
        for (const QPushButton* button : buttons) {
            SCOPED_TRACE(button->accessibleName().toStdString());
            EXPECT_GE(button->width(), button->sizeHint().width()) << "the word is cut";
            EXPECT_GE(button->height(), 48);
            EXPECT_TRUE(controls.rect().contains(button->geometry()));
            for (const QPushButton* other : buttons) {
                // A button's own rectangle does intersect itself, so it is left out of its
                // comparison.
                EXPECT_TRUE(other == button || !other->geometry().intersects(button->geometry()));
            }
        }
        EXPECT_GE(form.positionLabel->width(), form.positionLabel->sizeHint().width());
    }
}

// The hint is a note over the picture, not a dialog: nothing dims the screen and the first tap
// while it shows acts on what lies below it.
TEST_F(RecordsBrowserTest, TheGestureHintShowsOnceGoesAwayByItselfAndTakesNoTap) {
    home.addTemp(200, 10);
    home.addTemp(100, 10);
    open();
    // open() has registered settings that say the hint was seen. These fresh ones are registered
    // after it and before the player opens, so the player finds the hint not yet shown.
    auto firstTime = std::make_shared<testing::FakeUserSettings>();
    container.registerObject<IUserSettings>(firstTime);
    clickRow({0, 0});
    QTRY_VERIFY(details() != nullptr);
    QLabel* hint = details()->hintLabel();
    QTRY_VERIFY_WITH_TIMEOUT(hint->isVisible(), 5000);
    EXPECT_EQ(hint->text(), localized("RecordDetails__TapHint"));
    EXPECT_FALSE(hint->accessibleName().isEmpty());
    EXPECT_TRUE(alertTexts(navigation->window()).isEmpty()) << "no dimmed panel";
    auto& form = details()->controlsView()->form;
    EXPECT_EQ(form.positionLabel->text(), QStringLiteral("1 of 2"));
    QTest::mouseClick(form.earlierButton, Qt::LeftButton);
    EXPECT_EQ(form.positionLabel->text(), QStringLiteral("2 of 2")) << "the first tap acted";
    // A tap on the picture where the note lies reaches the picture too (the panel goes).
    ASSERT_TRUE(hint->isVisible());
    QWidget* picture = details()->playerView();
    // The hint's geometry is in the coordinates of the details screen, while the click needs those
    // of the picture. mapFrom works because the picture lies inside that screen.
    const QPoint onHint = picture->mapFrom(details(), hint->geometry().center());
    QTest::mouseClick(picture, Qt::LeftButton, {}, onHint);
    QTRY_VERIFY(!details()->controlsView()->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!hint->isVisible(), 5000);
    // The first tap hid the controls and the navigation bar. This one brings them back, as the bar
    // holds the back button pressed next.
    QTest::mouseClick(picture, Qt::LeftButton, {}, onHint);
    QTRY_VERIFY(!navigation->isNavigationBarHidden());
    back();
    clickRow({0, 0});
    QTRY_VERIFY(details() != nullptr);
    // The second visit must not show the hint, and not showing has no event to wait for, so half a
    // second is given for it to appear.
    QTest::qWait(500);
    EXPECT_FALSE(details()->hintLabel()->isVisible()) << "once only";
}

// Only the rows on screen have widgets, however long the list, and they are reused.
TEST(TableViewTest, ReusesRowWidgetsAndScrollsByDragging) {
    auto dataSource = std::make_shared<DiffableConfiguratorDataSource>();
    auto delegate = std::make_shared<DefaultConfiguratorDelegate>();
    std::vector<std::shared_ptr<IViewConfigurator>> rows;
    for (int row = 0; row < 500; ++row) {
        rows.push_back(makeConfigurator<SingleLineCell>(
            SingleLineModel{"row " + std::to_string(row), std::nullopt, std::nullopt, true}));
    }
    std::vector<CollectionSectionModel> sections;
    sections.emplace_back(nullptr, rows);
    // The same sections go to the delegate and to the data source, so that a row's index means the
    // same row to both.
    delegate->sectionConfigurators = sections;
    dataSource->setSectionConfigurators(sections);
    std::vector<IndexPath> selected;
    delegate->onDidSelectRow = [&](ITableView&, IndexPath path) { selected.push_back(path); };

    TableView table;
    table.resize(800, 480);
    table.applyStandardStyle();
    table.setDataSource(dataSource);
    table.setDelegate(delegate);
    table.show();
    table.reloadData();
    // Whole rows that fit into 480 pixels, and two more for rows cut at the top and the bottom.
    // The full height checked below still counts all 500 rows.
    const std::size_t onScreen = 480 / kTableRowHeight + 2;
    EXPECT_LE(table.widgetsCreated(), onScreen);
    EXPECT_EQ(table.contentHeight(), kTableSectionHeaderHeight + 500 * kTableRowHeight);

    dragOn(table.viewport(), QPoint(400, 400), QPoint(400, 100));
    // Pulling up by 300 pixels scrolls about as far. The slack is for the few pixels a drag may
    // need before it is taken for one.
    EXPECT_NEAR(table.contentOffset(), 300, 12);
    EXPECT_TRUE(selected.empty()) << "a drag is not a tap";
    // Rows off the screen have no widget, so the last one is brought into view before its cell is
    // asked for.
    table.scrollToRow({0, 499});
    ASSERT_NE(table.cellAt({0, 499}), nullptr);
    EXPECT_EQ(table.cellAt({0, 499})->accessibleName(), QStringLiteral("row 499"));
    EXPECT_LE(table.widgetsCreated(), onScreen + 2) << "rows scrolled away are reused";

    QTest::mouseClick(table.cellAt({0, 499}), Qt::LeftButton, {}, QPoint(100, 20));
    // Exactly one entry: the drag selected nothing, and the tap chose the row under it after the
    // scroll and not the one first shown there.
    EXPECT_EQ(selected, (std::vector<IndexPath>{IndexPath{0, 499}}));
    EXPECT_FALSE(table.openSwipeRow()) << "rows without actions do not swipe";
}

// The kept moments lead the list: a row for each, with its time, reason, place and what is kept
// of it and a lock; tapping one plays its segments as one, from its first to its last.
TEST_F(RecordsBrowserTest, IncidentsLeadTheListAndOpenTheirFirstSegment) {
    // The incident's two segments run from 100 to 160 and from 160 to 220, and its moment is 150.
    // The two saved next touch them on either side, from 40 and from 220, to show that touching
    // footage is not drawn into the incident.
    const auto first = home.addSaved(100, 60);
    const auto second = home.addSaved(160, 60);
    home.addSaved(40, 60);   // kept before, no incident of its own
    home.addSaved(220, 60);  // and after
    home.addTemp(300, 10);
    Incident impact;
    impact.id = Incident::idFor(Date{150});
    impact.kind = Incident::Kind::impact;
    impact.moment = Date{150};
    impact.peakG = 4.14;
    impact.place = Coordinate{48.858093, -2.294694};
    impact.segments = {{first.filename().string(), IncidentSegment::State::kept},
                       {second.filename().string(), IncidentSegment::State::kept}};
    // The kind is left at its default, which the list calls "Protected". One of its two segments
    // is marked as gone, which gives the "1 of 2 segments left" expected below.
    Incident protect;
    protect.id = Incident::idFor(Date{50});
    protect.moment = Date{50};
    protect.segments = {{"40.000000-=-60.000000.mov", IncidentSegment::State::kept},
                        {"100.000000-=-60.000000.mov", IncidentSegment::State::gone}};
    {
        // The manager that stores the incidents is gone before open() makes another, so what the
        // list shows has been read back from disk.
        auto keeping = home.makeManager();
        ASSERT_TRUE(keeping->keepIncident(impact));
        ASSERT_TRUE(keeping->keepIncident(protect));
    }
    open();
    ASSERT_EQ(table()->numberOfSections(), 3) << "incidents, temporary, saved";
    ASSERT_NE(table()->headerAt(0), nullptr);
    EXPECT_EQ(table()->headerAt(0)->accessibleName(), localized("RecordsList__Incidents"));
    const QString loopHeader = table()->headerAt(1)->accessibleName();
    EXPECT_TRUE(loopHeader.startsWith(localized("RecordsList__TemporarySegments")))
        << loopHeader.toStdString();
    // The text has a place for a number. The part before "%1" is looked for, since the length of
    // driving depends on the machine's settings and space.
    EXPECT_TRUE(loopHeader.contains(localized("RecordsList__LoopHolds").section("%1", 0, 0)))
        << "says the driving the loop holds: " << loopHeader.toStdString();
    ASSERT_EQ(table()->numberOfRows(0), 2);
    // Newest moment first, 150 before 50. The numbers are rounded for reading: 4.14 becomes 4.1 g,
    // and a longitude of -2.294694 becomes 2.29469 W, the sign turned into a letter.
    const struct {
        int row;
        const char* says;
    } rows[] = {
        {0, "Impact 4.1 g \u00B7 48.85809\u00B0 N, 2.29469\u00B0 W \u00B7 2 segments kept"},
        {1, "Protected \u00B7 1 of 2 segments left"},
    };
    for (const auto& row : rows) {
        auto* cell = dynamic_cast<ThumbnailCell*>(table()->cellAt({0, row.row}));
        ASSERT_NE(cell, nullptr) << row.row;
        EXPECT_EQ(cell->form.subtitleLabel->text(), QString::fromUtf8(row.says)) << row.row;
        EXPECT_TRUE(cell->form.markView->isVisible()) << "the lock of what is kept";
        EXPECT_EQ(cell->form.markView->accessibleName(), localized("Incident__Kept"));
        EXPECT_FALSE(cell->form.pictureView->accessibleName().isEmpty());
        EXPECT_FALSE(cell->form.titleLabel->text().isEmpty());
        EXPECT_TRUE(cell->accessibleName().contains(QString::fromUtf8(row.says)))
            << cell->accessibleName().toStdString();
        EXPECT_GE(cell->height(), 48);
    }

    // The saved rows of the incident's segments, newest first, name them as the player does.
    clickRow({2, 2});
    QTRY_VERIFY(details() != nullptr);
    const QString firstTitle = navigation->navigationBar().title();
    back();
    QTRY_COMPARE(navigation->topController(), static_cast<BaseController*>(list()));
    clickRow({2, 1});
    QTRY_VERIFY(details() != nullptr);
    const QString secondTitle = navigation->navigationBar().title();
    // If both had the same title, the comparisons below would pass whichever segment was playing.
    ASSERT_NE(firstTitle, secondTitle);
    back();
    QTRY_COMPARE(navigation->topController(), static_cast<BaseController*>(list()));

    clickRow({0, 0});
    QTRY_VERIFY(details() != nullptr);
    EXPECT_EQ(navigation->navigationBar().title(), firstTitle) << "its first segment";
    auto& form = details()->controlsView()->form;
    ASSERT_TRUE(form.laterButton->isEnabled());
    EXPECT_FALSE(form.earlierButton->isEnabled()) << "the incident begins here";
    QTest::mouseClick(form.laterButton, Qt::LeftButton);
    QTRY_COMPARE(navigation->navigationBar().title(), secondTitle);
    EXPECT_FALSE(form.laterButton->isEnabled())
        << "the incident ends here: the footage saved after it is not part of it";
}

// Stands for the clip maker: a clip (with its route and manifest) of bytes that say the span
// it was asked for, written where the incidents' clips go, whole at once as the maker's are.
class WrittenClips final : public IIncidentClips {
public:
    explicit WrittenClips(std::filesystem::path folder) : folder_(std::move(folder)) {}
    // Notes the request and writes the files before it returns, so the test can look at the clip
    // directly after the click on Make.
    void clipIncident(const Incident& incident, const std::vector<Record>& segments) override {
        asked.push_back({incident, segments});
        const auto clip = clipFileOf(folder_, incident.id);
        std::filesystem::create_directories(clip.parent_path());
        // The bytes depend on the seconds after the moment: with 30 the first byte is 30, with 80
        // it is 80. Clips made for those two spans therefore differ from the start.
        std::string bytes(300 * 1024, '\0');
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            bytes[i] = static_cast<char>((i * 7 + incident.secondsAfter) % 251);
        }
        // Written under a working name and then renamed, which puts the whole file in place in one
        // step. The stream is a temporary and closes at the end of its statement, so all bytes are
        // out before the rename.
        std::ofstream(clip.string() + ".writing", std::ios::binary) << bytes;
        std::filesystem::rename(clip.string() + ".writing", clip);
        std::ofstream(GpxTrack::fileFor(clip)) << "<gpx version=\"1.1\"></gpx>\n";
        std::ofstream(EvidenceManifest::fileFor(clip)) << "{\"signed\": true}\n";
    }
    std::vector<std::pair<Incident, std::vector<Record>>> asked;

private:
    std::filesystem::path folder_;
};

// On an incident's playback, by clicks: its clip's span (whole seconds either side, with their
// names), made again with a longer one (the segment of the loop it now reaches saved and named,
// the span stored in the incident's file), then exported to a stick under its people's name,
// byte for byte, with its route and manifest.
TEST_F(RecordsExportTest, AnIncidentsClipIsMadeWithTheSpanSetAndExportedToADrive) {
    std::filesystem::create_directories(stick);
    // The moment is 150, so the first span of 30 seconds either side covers 120 to 180, inside the
    // two saved segments. The third begins at 220, which is 70 seconds after the moment, and comes
    // in only when the span is made longer.
    const auto first = home.addSaved(100, 60);
    const auto second = home.addSaved(160, 60);
    const auto later = home.addTemp(220, 60);  // past the span asked at first
    Incident impact;
    impact.id = Incident::idFor(Date{150});
    impact.kind = Incident::Kind::impact;
    impact.moment = Date{150};
    impact.peakG = 4.14;
    impact.segments = {{first.filename().string(), IncidentSegment::State::kept},
                       {second.filename().string(), IncidentSegment::State::kept}};
    std::filesystem::path folder;
    {
        // Stores the incident and is destroyed before open(). The folder it names is kept, because
        // the clip maker has to write where the browser will look for clips.
        auto keeping = home.makeManager();
        ASSERT_TRUE(keeping->keepIncident(impact));
        folder = keeping->incidentsFolder();
    }
    auto clips = std::make_shared<WrittenClips>(folder);
    container.registerOptional<IIncidentClips>(clips);
    open();
    clickRow({0, 0});
    QTRY_VERIFY(details() != nullptr);
    ClipSpanPanel* panel = nullptr;
    QTRY_VERIFY((panel = details()->clipSpanPanel()) != nullptr && panel->isVisible());
    // The list's type is spelled out because sliders and buttons have different pointer types, and
    // a plain braced list could not settle on one.
    for (QWidget* control :
         std::initializer_list<QWidget*>{panel->beforeSlider(), panel->afterSlider(),
                                         panel->makeButton(), panel->exportButton()}) {
        EXPECT_FALSE(control->accessibleName().isEmpty()) << control->metaObject()->className();
        EXPECT_GE(control->height(), 48);
    }
    // At the car's smallest screen it lies over the picture beside the controls, not on them.
    navigation->resize(800, 480);
    QTRY_VERIFY(!panel->geometry().intersects(details()->controlsView()->geometry()));
    EXPECT_TRUE(details()->rect().contains(panel->geometry()));
    EXPECT_EQ(panel->beforeSlider()->value(), 30);
    EXPECT_EQ(panel->afterSlider()->value(), 30);
    EXPECT_FALSE(panel->makeButton()->isEnabled()) << "nothing changed yet";
    EXPECT_FALSE(panel->exportButton()->isEnabled()) << "no clip yet";

    QSlider* after = panel->afterSlider();
    // Clicks near the right end until at least 80 is reached. How far one click moves the slider
    // is left open, so the number of clicks is bounded and the value is read afterwards.
    for (int click = 0; click < 12 && after->value() < 80; ++click) {
        QTest::mouseClick(after, Qt::LeftButton, {},
                          QPoint(after->width() - 4, after->height() / 2));
    }
    const int seconds = after->value();
    // 150 + 75 = 225, five seconds into the segment that begins at 220. At 70 or less the third
    // segment would not be needed, and the checks below would say nothing.
    ASSERT_GE(seconds, 75) << "the span reaches into the loop's segment from 220";
    ASSERT_TRUE(panel->makeButton()->isEnabled());
    QTest::mouseClick(panel->makeButton(), Qt::LeftButton);
    ASSERT_EQ(clips->asked.size(), 1u);
    EXPECT_EQ(clips->asked[0].first.secondsBefore, 30);
    EXPECT_EQ(clips->asked[0].first.secondsAfter, seconds);
    EXPECT_EQ(clips->asked[0].second.size(), 3u) << "the two kept and the one it reaches";
    // The third segment was in the loop, where it could be overwritten. Making the clip moves it
    // among the saved ones, so it is no longer at its temporary path.
    EXPECT_FALSE(std::filesystem::exists(later)) << "saved out of the loop";
    EXPECT_TRUE(panel->statusLabel()->isVisible());
    EXPECT_EQ(panel->statusLabel()->text(), localized("RecordDetails__ClipMade"));
    // The last argument turns exceptions off: text that is not JSON gives a discarded value, which
    // the next line reports as a failed assertion.
    const auto stored = nlohmann::json::parse(testing::readTextFile(folder / (impact.id + ".json")),
                                              nullptr, false);
    ASSERT_TRUE(stored.is_object());
    EXPECT_EQ(stored["span"]["after"], seconds) << "the span is the incident's";
    EXPECT_EQ(stored["segments"].size(), 3u);

    // A span that reaches before anything recorded is said.
    QSlider* before = panel->beforeSlider();
    for (int click = 0; click < 30 && before->value() < 120; ++click) {
        QTest::mouseClick(before, Qt::LeftButton, {},
                          QPoint(before->width() - 4, before->height() / 2));
    }
    // The first recording begins at 100, which is 50 seconds before the moment. Anything over 50
    // reaches into time that was not recorded, so the clip is made but the status has to say that
    // its beginning is missing.
    ASSERT_GT(before->value(), 50) << "before 100, where the recording begins";
    QTest::mouseClick(panel->makeButton(), Qt::LeftButton);
    EXPECT_EQ(panel->statusLabel()->text(), localized("RecordDetails__ClipGoneBefore"));

    QTRY_VERIFY(panel->exportButton()->isEnabled());
    QTest::mouseClick(panel->exportButton(), Qt::LeftButton);
    QTRY_VERIFY(factory->sheet && factory->sheet->isVisible());
    tapInto(factory->sheet, QStringLiteral("CARSTICK"));
    tapInto(factory->sheet, localized("Export__CopyHere"));
    QTRY_VERIFY_WITH_TIMEOUT(navigation->presentedController() == nullptr, 10000);
    const auto clip = IIncidentClips::clipFileOf(folder, impact.id);
    Incident kept = impact;
    const std::string name = PeopleNames::forClipOf(kept);
    EXPECT_EQ(name.rfind("Trovix 20", 0), 0u) << name;
    EXPECT_TRUE(name.ends_with(" impact 4.1 g.mp4")) << name;
    EXPECT_EQ(testing::readTextFile(stick / name), testing::readTextFile(clip));
    // The route takes the place of the clip's ending, so the four characters of ".mp4" are cut
    // first. The manifest keeps the whole name and adds to it, giving ".mp4.json".
    EXPECT_EQ(testing::readTextFile(stick / (name.substr(0, name.size() - 4) + ".gpx")),
              testing::readTextFile(GpxTrack::fileFor(clip)));
    EXPECT_EQ(testing::readTextFile(stick / (name + ".json")),
              testing::readTextFile(EvidenceManifest::fileFor(clip)));
    EXPECT_EQ(fileCount(stick), 3u);
}

}  // namespace
}  // namespace trovix
