/*
 * Drives the presenter and interactor of the record details screen through a fake player and a
 * fake view, with records that RecordsHome puts on disk. A test adds records, opens a list at an
 * index, then calls the presenter as the screen would, or moves the player's clock. Results are
 * read from what the two fakes kept, from the files on disk and from the analytics fake. The
 * fixture wires presenter, view and interactor together before viewWillAppear, and takes the
 * previous pair down first because they share one player.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "Core/Localization/StringTable.h"
#include "Modules/Records/Details/Interactor/RecordDetailsInteractor.h"
#include "Modules/Records/Details/Presenter/RecordDetailsPresenter.h"
#include "RecorderFakes.h"
#include "RecordsHome.h"

namespace trovix {
namespace {

// A player whose clock the test moves.
class FakePlayer final : public IMoviePlayer {
public:
    // Loading rewinds and stops but keeps the observer, the failure handler and the list of seeks.
    // A test that sees `playing` true after a step therefore knows that play was called again for
    // the new item.
    void replaceCurrentItem(const std::filesystem::path& file) override {
        item = file;
        time = 0;
        playing = false;
    }
    bool hasCurrentItem() const override { return !item.empty(); }
    void play() override { playing = true; }
    void pause() override { playing = false; }
    bool isPlaying() const override { return playing; }
    // Completes with success before returning, so whatever the caller does on completion has
    // already happened when the test's next line runs.
    void seek(double seconds, std::function<void(bool)> completion) override {
        time = seconds;
        seeks.push_back(time);
        if (completion) {
            completion(true);
        }
    }
    double currentTime() const override { return time; }
    std::optional<double> itemDuration() const override { return duration; }
    // The interval is ignored: reports come only from advance, at the times a test picks.
    void setPeriodicTimeObserver(double, std::function<void(double)> callback) override {
        observer = std::move(callback);
    }
    void removeTimeObserver() override { observer = nullptr; }
    void setFailureHandler(std::function<void(const std::string&)> handler) override {
        failure = std::move(handler);
    }

    // Plays on to `seconds`, reporting each second as the real player does.
    void advance(double seconds) {
        // The clock moves before the observer runs, because the observer may load another item and
        // rewind. At advance(10) with a later segment, time goes to 10 and then to 0; set
        // afterwards, it would end at 10 on the new item.
        time = seconds;
        // Reports even when `playing` is false, which leaves it to the code under test to ignore a
        // paused player.
        if (observer) {
            observer(seconds);
        }
    }

    std::filesystem::path item;
    double time = 0;
    // The same for whatever file is loaded. Tests that play to the end use records of 10 seconds,
    // so that the record and the player agree on where the end is.
    std::optional<double> duration = 10;
    bool playing = false;
    // Grows over the fixture's life, across loads and reopened screens; compare its size or its
    // last entry once more than one item has been opened.
    std::vector<double> seeks;
    std::function<void(double)> observer;
    std::function<void(const std::string&)> failure;
};

// Keeps what the presenter last told the screen, and the full history where order or number
// matters (timeline, alerts, questions). It decides nothing itself, so a value here changes only
// when the presenter sends one.
class FakeDetailsView final : public RecordDetailsPresenterOutput {
public:
    void showRecord(const RecordDetailsContent& value) override { content = value; }
    void setPlaying(bool value) override { playing = value; }
    void setFullScreen(bool value) override { fullScreen = value; }
    void setTimeline(double value) override { timeline.push_back(value); }
    void setSaved(bool value) override { saved = value; }
    void setPlaybackProblem(const std::string& message) override { problem = message; }
    void setPosition(std::size_t number, std::size_t count) override { position = {number, count}; }
    void setSteps(bool earlier, bool later) override { steps = {earlier, later}; }
    void showHint(const std::string& message, double seconds) override {
        alerts.emplace_back(message, seconds);
    }
    // Stores the action without running it: the test plays the user, calling `confirm` to agree or
    // dropping it to cancel. Title and message are joined so that one search finds either.
    void confirmDelete(const std::string& title, const std::string& message,
                       std::function<void()> onDelete) override {
        questions.push_back(title + " " + message);
        confirm = std::move(onDelete);
    }
    void close() override { ++closed; }

    RecordDetailsContent content;
    // Empty until the presenter says something, so "never told" differs from "told false"; `saved`
    // works the same way.
    std::optional<bool> playing;
    bool fullScreen = false;
    std::vector<double> timeline;
    // An empty text means no problem is shown, and stepping to another record is expected to bring
    // it back to that.
    std::string problem;
    std::pair<std::size_t, std::size_t> position;
    std::pair<bool, bool> steps;  // earlier, later
    std::optional<bool> saved;
    std::vector<std::pair<std::string, double>> alerts;
    std::vector<std::string> questions;
    std::function<void()> confirm;
    int closed = 0;
};

// Holds one screen at a time over a player, settings and analytics that last for the whole test.
// The list is handed to the presenter by value, so later changes on disk reach it only through the
// presenter's own actions.
class RecordDetailsTest : public ::testing::Test {
protected:
    // The temporary list as the browser hands it over (newest first), or turned round.
    void open(std::size_t index, bool oldestFirst = false) {
        // Made anew at each opening, after the test has added its files, so the list matches what
        // is on disk now.
        manager = home.makeManager();
        // Only the folder of x.mov matters here: it picks the temporary list, and the index that
        // comes back with the list is dropped in favour of the caller's.
        openList(manager->index(home.storage->tempRecordsDirectory() / "x.mov").first, index,
                 oldestFirst);
    }
    // `index` counts in the list after any turning round: of two records, the older is at 1 newest
    // first and at 0 oldest first. `manager` must be set before the call, as the interactor is
    // made with it.
    void openList(std::vector<Record> records, std::size_t index, bool oldestFirst = false) {
        if (oldestFirst) {
            std::reverse(records.begin(), records.end());
        }
        // The last screen's interactor lets go of the player before the next one takes it.
        interactor.reset();
        // The view object is then overwritten in place, so its counts start again: in the delete
        // test `closed` reaches 1 on the first screen and must read 0 on the second.
        presenter.reset();
        *view = FakeDetailsView();
        presenter = std::make_shared<RecordDetailsPresenter>(
            std::move(records), index, [this](const Record& record) { shared.push_back(record); });
        interactor = RecordDetailsInteractor::make({manager, settings, analytics, player, nullptr});
        // All three links must be in place before viewWillAppear, the call that loads and starts
        // the first record.
        presenter->view = view;
        presenter->interactor = interactor;
        interactor->output = presenter;
        presenter->viewWillAppear();
    }

    testing::RecordsHome home;
    std::shared_ptr<RecordsManager> manager;
    std::shared_ptr<FakePlayer> player = std::make_shared<FakePlayer>();
    std::shared_ptr<testing::FakeUserSettings> settings =
        std::make_shared<testing::FakeUserSettings>();
    std::shared_ptr<testing::FakeAnalytics> analytics = std::make_shared<testing::FakeAnalytics>();
    std::shared_ptr<FakeDetailsView> view = std::make_shared<FakeDetailsView>();
    // Declared after the player and the view, so that at the end of a test these two are destroyed
    // before them, the interactor first, as in openList.
    std::shared_ptr<RecordDetailsPresenter> presenter;
    std::shared_ptr<RecordDetailsInteractor> interactor;
    std::vector<Record> shared;
};

// The length of 65.7 s must come out as 65, cut and not rounded to 66. The single entries in seeks
// and timeline show that opening positions the player once.
TEST_F(RecordDetailsTest, OpensPlayingFromTheStartWithTheRecordsContent) {
    const auto newest = home.addTemp(200, 65.7);
    home.addTemp(100, 10);
    open(0);
    EXPECT_EQ(player->item, newest);
    EXPECT_TRUE(player->playing);
    EXPECT_EQ(view->playing, true) << "the pause image";
    EXPECT_EQ(player->seeks, std::vector<double>{0});
    EXPECT_EQ(view->timeline, std::vector<double>{0});
    EXPECT_EQ(view->content.duration, 65) << "whole seconds";
    EXPECT_TRUE(view->content.isSaveEnabled) << "a temporary record";
    EXPECT_EQ(view->content.player, player);
}

TEST_F(RecordDetailsTest, PlayingToTheEndStopsAndPlayRestartsFromTheBeginning) {
    home.addTemp(100, 10);
    open(0);
    player->advance(1);
    player->advance(2);
    EXPECT_EQ(view->timeline, (std::vector<double>{0, 1, 2}));
    player->advance(10);  // the end
    EXPECT_FALSE(player->playing);
    EXPECT_EQ(view->playing, false);
    EXPECT_FALSE(presenter->isPlaying());
    presenter->didTapPlayPause();
    EXPECT_TRUE(player->playing);
    EXPECT_EQ(player->seeks.back(), 0);
    // The opening seek went to 0 as well; the clock, left at 10 by the end, is what shows that
    // this tap rewound it.
    EXPECT_EQ(player->time, 0);
}

TEST_F(RecordDetailsTest, ScrubbingPausesSeeksTheNearestWholeSecondAndResumesOnlyIfItWasPlaying) {
    home.addTemp(100, 30);
    open(0);
    presenter->didChangeTimeline(4.6);
    EXPECT_FALSE(player->playing);
    EXPECT_EQ(view->playing, true) << "the button keeps its image while dragging";
    // This second move arrives with the player already paused by the first. The state to resume
    // must be the one from before the drag; taken again here, it would say paused and playback
    // would stay stopped below.
    presenter->didChangeTimeline(7.2);
    EXPECT_EQ(player->seeks.back(), 7);
    presenter->didFinishTimelineChange();
    EXPECT_TRUE(player->playing);

    presenter->didTapPlayPause();  // paused by the user
    // 12.9 tells rounding from cutting, 13 against 12, which 7.2 above could not: it gives 7 both
    // ways.
    presenter->didChangeTimeline(12.9);
    presenter->didFinishTimelineChange();
    EXPECT_EQ(player->seeks.back(), 13) << "the nearest second, not the one before";
    EXPECT_FALSE(player->playing);
    player->advance(14);
    EXPECT_NE(view->timeline.back(), 14) << "a paused player does not move the slider";
}

// Through the newest-first list, a swipe to the left and Earlier step alike (back in time);
// the screen says where in the list it is.
TEST_F(RecordDetailsTest, SteppingStopsAtBothEndsAndSaysThePlace) {
    // One pair of presenter methods for each way of stepping, so that the same walk over three
    // records checks both.
    struct Way {
        const char* name;
        void (RecordDetailsPresenter::*back)();
        void (RecordDetailsPresenter::*forward)();
    };
    const Way ways[] = {
        {"swipes", &RecordDetailsPresenter::didSwipeRight, &RecordDetailsPresenter::didSwipeLeft},
        {"buttons", &RecordDetailsPresenter::didTapLater, &RecordDetailsPresenter::didTapEarlier},
    };
    const auto newest = home.addTemp(300, 10);
    const auto middle = home.addTemp(200, 10);
    const auto oldest = home.addTemp(100, 10);
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        // Opened again for each way, since the walk before it ended at the oldest record.
        open(0);
        using Place = std::pair<std::size_t, std::size_t>;
        EXPECT_EQ(view->position, (Place{1, 3}));
        (presenter.get()->*way.back)();  // nothing before the newest
        EXPECT_EQ(player->item, newest);
        (presenter.get()->*way.forward)();
        EXPECT_EQ(player->item, middle);
        EXPECT_EQ(view->position, (Place{2, 3}));
        (presenter.get()->*way.forward)();
        EXPECT_EQ(player->item, oldest);
        EXPECT_EQ(view->position, (Place{3, 3}));
        // Loading a record also seeks, so an unchanged number of seeks shows that the step past
        // the end left the current item alone rather than starting it over.
        const auto seeks = player->seeks.size();
        (presenter.get()->*way.forward)();  // nothing after the oldest
        EXPECT_EQ(player->item, oldest);
        EXPECT_EQ(player->seeks.size(), seeks) << "nothing reloaded";
        EXPECT_TRUE(player->playing);
    }
}

// Earlier opens the segment that began before, Later the one after, however the list runs;
// a step that leads nowhere is disabled, both with one segment alone.
TEST_F(RecordDetailsTest, EarlierAndLaterFollowTimeWhicheverWayTheListRuns) {
    const auto newest = home.addTemp(300, 10);
    const auto middle = home.addTemp(200, 10);
    const auto oldest = home.addTemp(100, 10);
    using Steps = std::pair<bool, bool>;
    for (const bool oldestFirst : {false, true}) {
        SCOPED_TRACE(oldestFirst ? "oldest first" : "newest first");
        // Index 1 of three is the middle record in both orders, so the expectations below hold
        // unchanged whichever way the list runs.
        open(1, oldestFirst);
        EXPECT_EQ(player->item, middle);
        EXPECT_EQ(view->steps, (Steps{true, true}));
        presenter->didTapEarlier();
        EXPECT_EQ(player->item, oldest);
        EXPECT_EQ(view->steps, (Steps{false, true}));
        presenter->didTapEarlier();
        EXPECT_EQ(player->item, oldest) << "nothing earlier";
        presenter->didTapLater();
        presenter->didTapLater();
        EXPECT_EQ(player->item, newest);
        EXPECT_EQ(view->steps, (Steps{true, false}));
        presenter->didTapLater();
        EXPECT_EQ(player->item, newest) << "nothing later";
    }
    manager = home.makeManager();
    // The other two files are still on disk; the steps depend on the list handed over, not on the
    // folder.
    openList({manager->tempRecords().front()}, 0);
    EXPECT_EQ(view->steps, (Steps{false, false})) << "one segment: no step leads anywhere";
}

// At a segment's end the later one plays on by itself from its start; the latest stops there.
TEST_F(RecordDetailsTest, PlaybackRunsOnIntoTheLaterSegmentAtTheEnd) {
    const auto newest = home.addTemp(300, 10);
    const auto older = home.addTemp(200, 10);
    for (const bool oldestFirst : {false, true}) {
        SCOPED_TRACE(oldestFirst ? "oldest first" : "newest first");
        open(oldestFirst ? 0 : 1, oldestFirst);
        EXPECT_EQ(player->item, older);
        player->advance(5);
        player->advance(10);  // the end
        EXPECT_EQ(player->item, newest);
        EXPECT_TRUE(player->playing);
        EXPECT_TRUE(presenter->isPlaying());
        EXPECT_EQ(view->playing, true);
        EXPECT_EQ(player->time, 0) << "from its start";
        player->advance(10);
        EXPECT_EQ(player->item, newest) << "nothing later: it stops";
        EXPECT_FALSE(player->playing);
        EXPECT_EQ(view->playing, false);
    }
}

// A temporary segment goes at once; a saved one is asked for, and kept unless confirmed. The
// neighbour plays after a delete; the last one gone, the screen closes.
TEST_F(RecordDetailsTest, DeletingASavedSegmentAsksFirstATemporaryOneDoesNot) {
    const auto temporary = home.addTemp(300, 10);
    const auto newerSaved = home.addSaved(250, 10);
    const auto olderSaved = home.addSaved(150, 10);
    open(0);
    presenter->didTapDelete();
    EXPECT_TRUE(view->questions.empty());
    EXPECT_FALSE(std::filesystem::exists(temporary));
    EXPECT_EQ(view->closed, 1) << "the only temporary one";
    // The pair is temporary records, then saved ones: none and two are left after this delete.
    EXPECT_EQ(analytics->counts.back(), (std::pair<std::size_t, std::size_t>{0, 2}));

    manager = home.makeManager();
    openList(manager->index(newerSaved).first, 0);
    EXPECT_EQ(view->saved, true);
    presenter->didTapDelete();
    ASSERT_EQ(view->questions.size(), 1u);
    EXPECT_NE(view->questions.front().find(
                  StringTable::main()->localized("RecordsList__DeleteSaved_Title")),
              std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(newerSaved)) << "nothing deleted before the answer";
    // Cancel: the confirmation is never run.
    view->confirm = nullptr;
    EXPECT_TRUE(std::filesystem::exists(newerSaved));
    EXPECT_EQ(player->item, newerSaved);

    // The question has to be asked again, as the cancel above dropped the stored action.
    presenter->didTapDelete();
    ASSERT_TRUE(view->confirm);
    view->confirm();
    EXPECT_FALSE(std::filesystem::exists(newerSaved));
    EXPECT_EQ(player->item, olderSaved) << "the one beside it plays";
    EXPECT_EQ(view->position, (std::pair<std::size_t, std::size_t>{1, 1}));
    EXPECT_EQ(view->steps, (std::pair<bool, bool>{false, false}));
    EXPECT_EQ(view->closed, 0);
    EXPECT_TRUE(std::filesystem::exists(olderSaved));
}

TEST_F(RecordDetailsTest, SaveMovesTheFileDisablesSaveAndKeepsTheSavedRecordInPlace) {
    home.addTemp(200, 10);
    const auto temporary = home.addTemp(100, 10);
    open(1);
    EXPECT_EQ(view->saved, false);
    presenter->didTapSave();
    EXPECT_EQ(view->saved, true) << "the button says Saved";
    EXPECT_FALSE(std::filesystem::exists(temporary));
    const auto saved = home.storage->recordsDirectory() / temporary.filename();
    EXPECT_TRUE(std::filesystem::exists(saved));
    ASSERT_NE(presenter->recordsIterator.current(), nullptr);
    // The list entry must follow the file to its new folder; with the old path, stepping away and
    // back would open a file that is gone.
    EXPECT_EQ(presenter->recordsIterator.current()->file, saved);
    EXPECT_EQ(analytics->counts.back(), (std::pair<std::size_t, std::size_t>{1, 1}));
    EXPECT_EQ(analytics->events.back(), std::make_pair(IAnalyticsService::EventKeys::seg,
                                                       IAnalyticsService::EventAction::save));
    presenter->didSwipeRight();
    presenter->didSwipeLeft();  // back to it: now a saved record
    EXPECT_EQ(player->item, saved);
    EXPECT_FALSE(view->content.isSaveEnabled);
    EXPECT_EQ(view->saved, true);
}

TEST_F(RecordDetailsTest, ExportPausesReportsAndHandsTheRecordOver) {
    const auto file = home.addSaved(100, 10);
    manager = home.makeManager();
    // Gives the saved list together with the place of `file` in it, and the presenter starts
    // there.
    auto [records, index] = manager->index(file);
    presenter = std::make_shared<RecordDetailsPresenter>(
        records, index, [this](const Record& record) { shared.push_back(record); });
    interactor = RecordDetailsInteractor::make({manager, settings, analytics, player, nullptr});
    presenter->view = view;
    presenter->interactor = interactor;
    interactor->output = presenter;
    presenter->viewWillAppear();
    EXPECT_FALSE(view->content.isSaveEnabled) << "a saved record";
    presenter->didTapExport();
    EXPECT_FALSE(player->playing);
    ASSERT_EQ(shared.size(), 1u);
    EXPECT_EQ(shared.front().file, file);
    EXPECT_EQ(analytics->events.back(),
              std::make_pair(IAnalyticsService::EventKeys::seg,
                             IAnalyticsService::EventAction::exportRecord));
}

TEST_F(RecordDetailsTest, TheHintShowsOnceForTwoSeconds) {
    home.addTemp(100, 10);
    open(0);
    presenter->viewDidAppear();
    // Coming back to the screen, for instance from another one on top of it, must not repeat the
    // hint.
    presenter->viewDidAppear();
    ASSERT_EQ(view->alerts.size(), 1u);
    EXPECT_EQ(view->alerts.front().first, StringTable::main()->localized("RecordDetails__TapHint"));
    EXPECT_EQ(view->alerts.front().second, 2.0);
    EXPECT_TRUE(settings->hintShowed);
}

TEST_F(RecordDetailsTest, AnUnplayableFileIsSaidSoAndTheNextStillPlays) {
    home.addTemp(200, 10);
    const auto good = home.addTemp(100, 10);
    open(0);
    // Opening must already have installed the handler, since a file can fail as soon as it is
    // loaded.
    ASSERT_TRUE(player->failure);
    // The player's own text is not what the user reads: the view gets the localized message
    // instead.
    player->failure("could not demultiplex");
    EXPECT_EQ(view->problem, StringTable::main()->localized("RecordDetails__CannotPlay"));
    EXPECT_EQ(view->playing, false);
    presenter->didSwipeLeft();
    EXPECT_EQ(player->item, good);
    EXPECT_TRUE(player->playing);
    EXPECT_EQ(view->problem, "");
}

TEST_F(RecordDetailsTest, ATapTogglesFullScreen) {
    home.addTemp(100, 10);
    open(0);
    presenter->didTapScreen();
    EXPECT_TRUE(view->fullScreen);
    presenter->didTapScreen();
    EXPECT_FALSE(view->fullScreen);
}

// Controls left alone give the picture room only while it plays; paused, they stay.
TEST_F(RecordDetailsTest, UnusedControlsHideWhilePlayingOnly) {
    home.addTemp(100, 10);
    open(0);
    presenter->didLeaveControlsUnused();
    EXPECT_TRUE(view->fullScreen);
    presenter->didLeaveControlsUnused();
    EXPECT_TRUE(view->fullScreen) << "hidden stays hidden";
    presenter->didTapScreen();
    EXPECT_FALSE(view->fullScreen) << "a tap brings them back";
    // Opening started playback, so this tap pauses.
    presenter->didTapPlayPause();
    presenter->didLeaveControlsUnused();
    EXPECT_FALSE(view->fullScreen) << "paused: the controls are what the user needs";
}

// A finger that meets the controls as they fade away keeps them; on shown controls it changes
// nothing (a touch never hides them).
TEST_F(RecordDetailsTest, TouchingTheControlsKeepsThemUp) {
    home.addTemp(100, 10);
    open(0);
    presenter->didTouchControls();
    EXPECT_FALSE(view->fullScreen) << "shown stays shown";
    presenter->didLeaveControlsUnused();
    ASSERT_TRUE(view->fullScreen);
    presenter->didTouchControls();
    EXPECT_FALSE(view->fullScreen) << "fading away: back";
}

TEST_F(RecordDetailsTest, LeavingTheScreenLetsGoOfThePlayer) {
    home.addTemp(100, 10);
    open(0);
    // No method announces the departure: destroying the pair must itself remove the observer and
    // stop the sound. The fixture still holds the player, which is why it can be looked at
    // afterwards.
    interactor.reset();
    presenter.reset();
    EXPECT_FALSE(player->observer);
    EXPECT_FALSE(player->playing);
}

}  // namespace
}  // namespace trovix
