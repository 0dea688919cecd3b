/*
 * Checks what the records list shows and does by driving its presenter as a screen would and
 * reading back the row configurators and the calls its view received. A test first puts segments,
 * track files or timeline entries into the temporary home, then calls assemble(), which builds the
 * manager, presenter and interactor over them and brings the list up. From there swipes,
 * selections and taps go in through the presenter, and results are read from shown(), the fake
 * view, the analytics counts and the disk. Rows are addressed by section and row as currently
 * listed, newest first, so a deletion changes what a path means.
 */
#include <gtest/gtest.h>

#include "Core/Localization/StringTable.h"
#include "Modules/Records/List/Interactor/RecordsListInteractor.h"
#include "Modules/Records/List/Presenter/RecordsListPresenter.h"
#include "RecorderFakes.h"
#include "RecordsHome.h"
#include "Services/Location/GpxTrack.h"
#include "Services/Timeline/TimelineJournal.h"
#include "UI/Table/TableCellModels.h"

namespace trovix {
namespace {

// Expected texts come from the same string table the module reads, so rewording a text does not
// break a test, while the way texts are joined is still pinned.
std::string text(const char* key) {
    return StringTable::main()->localized(key);
}

// Prints a date as its whole seconds, the fraction cut off, so Date{100} reads "at 100" whatever
// the locale or time zone. Row titles in the expectations can therefore be traced straight to the
// start given to addTemp or addSaved.
class FixedDates final : public IDateFormatter {
public:
    std::string string(Date date) const override {
        return "at " + std::to_string(static_cast<long long>(date.timeIntervalSinceReferenceDate));
    }
};

// Keeps what the presenter tells its view. The two optionals begin in states no correct run leaves
// behind: editEnabled is empty and emptyText is "unset", so a presenter that never reports them
// fails the comparison, even where the expected text is nullopt.
class FakeListView final : public RecordsListPresenterOutput {
public:
    void reloadData() override { ++reloads; }
    void setMode(RecordsListScreenMode value) override { modes.push_back(value); }
    void setEditEnabled(bool enabled) override { editEnabled = enabled; }
    void setEmptyText(const std::optional<std::string>& text) override { emptyText = text; }
    void confirmDelete(const std::string& title, const std::string& message,
                       std::function<void()> onDelete) override {
        questions.push_back(title + " " + message);
        // The answer is stored and not run, so the test plays the user: calling it confirms,
        // dropping it cancels. It stays set after a call, which lets a test give the same answer
        // twice.
        confirm = std::move(onDelete);
    }

    int reloads = 0;
    std::vector<std::string> questions;
    std::function<void()> confirm;
    std::vector<RecordsListScreenMode> modes;
    std::optional<bool> editEnabled;
    std::optional<std::string> emptyText = "unset";
};

// A table that builds no cells: dequeuing gives nullptr, and the tests look at the configurators
// instead. It only notes that it was styled and which rows were selected or deselected.
class NullTable final : public ITableView {
public:
    void setDataSource(std::weak_ptr<ITableDataSource>) override {}
    void setDelegate(std::weak_ptr<ITableDelegate>) override {}
    void applyStandardStyle() override { styled = true; }
    IConfigurableView* dequeueReusableView(const std::string&) override { return nullptr; }
    void registerView(const std::string&) override {}
    int width() const override { return 800; }
    int sectionHeaderHeight() const override { return kTableSectionHeaderHeight; }
    double contentOffset() const override { return 0; }
    void setRowSelected(IndexPath path, bool selected, bool) override {
        selections.emplace_back(path, selected);
    }
    bool styled = false;
    std::vector<std::pair<IndexPath, bool>> selections;
};

// The whole module but its screen, on the real records manager over real files.
class RecordsListTest : public ::testing::Test {
protected:
    // Call it after the files are in place, because the manager is made here from what home holds.
    // The presenter, interactor and output are joined before viewWillAppear(), since that call is
    // what fills the list. Calling it again replaces the whole chain, as the case loop below does.
    void assemble() {
        manager = home->makeManager();
        presenter = std::make_shared<RecordsListPresenter>(
            [this] { ++closes; }, [this](const Record& record) { opened.push_back(record); });
        interactor = std::make_shared<RecordsListInteractor>(manager, analytics,
                                                             std::make_shared<FixedDates>());
        presenter->view = view;
        presenter->interactor = interactor;
        interactor->output = presenter;
        presenter->configureTable(table);
        presenter->viewWillAppear();
    }

    // Section titles, each with its rows' titles and subtitles.
    std::vector<std::pair<std::string, std::vector<std::string>>> shown() const {
        // A header or row of an unexpected kind becomes "?" and so fails the comparison with a
        // readable difference instead of crashing on a null cast. A row without a subtitle ends in
        // the joining space.
        std::vector<std::pair<std::string, std::vector<std::string>>> result;
        for (const auto& section : presenter->tableViewDataSource().sectionConfigurators()) {
            const auto* header =
                dynamic_cast<const ViewConfigurator<TitleHeaderView, TitleHeaderModel>*>(
                    section.headerConfigurator.get());
            std::vector<std::string> rows;
            for (const auto& row : section.rowsConfigurators) {
                const auto* cell =
                    dynamic_cast<const ViewConfigurator<SingleLineCell, SingleLineModel>*>(
                        row.get());
                rows.push_back(cell ? cell->item.title + " " + cell->item.subtitle.value_or("")
                                    : "?");
            }
            result.emplace_back(header ? header->item.text : "?", rows);
        }
        return result;
    }

    // Goes in where a real swipe button would. The path is resolved against the rows listed at
    // this moment, so {0, 0} twice in a row can mean two different records.
    void swipe(const std::string& title, IndexPath path) {
        presenter->tableViewDelegate().onSwipeAction(
            table, {title, ContextualAction::Style::destructive}, path);
    }

    std::unique_ptr<testing::RecordsHome> home = std::make_unique<testing::RecordsHome>();
    std::shared_ptr<RecordsManager> manager;
    std::shared_ptr<testing::FakeAnalytics> analytics = std::make_shared<testing::FakeAnalytics>();
    std::shared_ptr<FakeListView> view = std::make_shared<FakeListView>();
    NullTable table;
    std::shared_ptr<RecordsListPresenter> presenter;
    std::shared_ptr<RecordsListInteractor> interactor;
    int closes = 0;
    std::vector<Record> opened;
};

// Durations are cut, not rounded: 59.9 s shows as 00:59, 61.99 s as 01:01 and 0.4 s as 00:00. The
// loop's total adds the temporary segments only: 59.9 + 3725 = 3784.9 s, which is 63 whole
// minutes, so "1 h 3 min"; the saved 61.99 s in the last case leaves it at "0 min". An empty
// section is left out altogether, header included.
TEST_F(RecordsListTest, SectionsForEachMixOfRecords) {
    struct Case {
        std::vector<std::pair<double, double>> temporary, saved;
        std::vector<std::pair<std::string, std::vector<std::string>>> expected;
    };
    // The loop's section says how much driving it holds, in whole minutes.
    const auto loop = [](const std::string& holds) {
        return text("RecordsList__TemporarySegments") + " \u00B7 the loop holds " + holds +
               " of driving";
    };
    const Case cases[] = {
        {{}, {}, {}},
        {{{100, 59.9}, {200, 3725}}, {}, {{loop("1 h 3 min"), {"at 200 02:05", "at 100 00:59"}}}},
        {{}, {{300, 60}}, {{text("RecordsList__SavedSegments"), {"at 300 01:00"}}}},
        {{{100, 0.4}},
         {{300, 61.99}},
         {{loop("0 min"), {"at 100 00:00"}},
          {text("RecordsList__SavedSegments"), {"at 300 01:01"}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.expected.size()) + " sections");
        // Each case needs a directory of its own, or the segments of the case before would be
        // listed too; the view is renewed below for the same reason, so its flags and reload count
        // belong to this case.
        home = std::make_unique<testing::RecordsHome>();
        for (const auto& [start, duration] : c.temporary) {
            home->addTemp(start, duration);
        }
        for (const auto& [start, duration] : c.saved) {
            home->addSaved(start, duration);
        }
        view = std::make_shared<FakeListView>();
        assemble();
        EXPECT_EQ(shown(), c.expected);
        // Comparing the optional with a bool also fails when the presenter never called
        // setEditEnabled, since an empty optional equals neither true nor false.
        EXPECT_EQ(view->editEnabled, !c.expected.empty());
        EXPECT_EQ(view->emptyText, c.expected.empty()
                                       ? std::optional<std::string>(text("RecordsList__EmptyText"))
                                       : std::nullopt);
        EXPECT_GE(view->reloads, 1);
        EXPECT_TRUE(table.styled);
    }
}

TEST_F(RecordsListTest, RowsAreEditableWithOneDestructiveDeleteAndLeadFurther) {
    home->addTemp(100, 10);
    assemble();
    const auto& row =
        *presenter->tableViewDataSource().sectionConfigurators()[0].rowsConfigurators[0];
    EXPECT_TRUE(row.isEditable());
    ASSERT_TRUE(row.actions());
    EXPECT_EQ(*row.actions(), (std::vector<ContextualAction>{
                                  {text("Action__Delete"), ContextualAction::Style::destructive}}));
    using Row = ViewConfigurator<SingleLineCell, SingleLineModel>;
    EXPECT_TRUE(dynamic_cast<const Row&>(row).item.isMoreShown);
}

// With a temporary segment present, section 1 is the saved one. Its rows run newest first, 400
// then 300, so {1, 1} is the record that was added first.
TEST_F(RecordsListTest, SelectingOpensThatRecordAndDeselectsTheRow) {
    home->addTemp(100, 10);
    const auto savedFile = home->addSaved(300, 20);
    home->addSaved(400, 20);
    assemble();
    presenter->tableViewDelegate().onDidSelectRow(table, {1, 1});
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened.front().file, savedFile);
    // The last thing the table hears about the row is a deselection, so it does not stay
    // highlighted when the user comes back.
    EXPECT_EQ(table.selections.back(), (std::pair<IndexPath, bool>{{1, 1}, false}));
}

// Follows one list through two kinds of deletion. The counts reported to analytics are the
// temporary and saved records left, in that order: {0, 2} after the temporary one goes, {0, 1}
// after the confirmed saved one.
TEST_F(RecordsListTest, SwipeDeleteRemovesFileRowAndEmptySectionAndReports) {
    const auto onlyTemp = home->addTemp(100, 10);
    const auto saved = home->addSaved(300, 20);
    home->addSaved(200, 20);
    assemble();

    swipe("Share", {0, 0});  // not the delete action: ignored
    EXPECT_TRUE(std::filesystem::exists(onlyTemp));

    swipe(text("Action__Delete"), {0, 0});
    EXPECT_FALSE(std::filesystem::exists(onlyTemp));
    EXPECT_TRUE(view->questions.empty()) << "a temporary segment goes without a question";
    const auto after = shown();
    ASSERT_EQ(after.size(), 1u) << "the temporary section is gone";
    EXPECT_EQ(after[0].first, text("RecordsList__SavedSegments"));
    EXPECT_EQ(analytics->counts.back(), (std::pair<std::size_t, std::size_t>{0, 2}));

    // Now the newest saved one: kept on purpose, so asked for first; Cancel (the question
    // dropped unanswered) keeps it.
    swipe(text("Action__Delete"), {0, 0});
    ASSERT_EQ(view->questions.size(), 1u);
    // The fake view joins title and message with a space, and the message has its "%1" filled with
    // the record's formatted date. If the text lost that placeholder, replace() would throw here,
    // as the position would be npos.
    EXPECT_EQ(view->questions.front(),
              text("RecordsList__DeleteSaved_Title") + " " +
                  text("RecordsList__DeleteSaved_Message")
                      .replace(text("RecordsList__DeleteSaved_Message").find("%1"), 2, "at 300"));
    EXPECT_TRUE(std::filesystem::exists(saved));
    EXPECT_EQ(shown()[0].second.size(), 2u);
    view->confirm = nullptr;
    swipe(text("Action__Delete"), {0, 0});
    ASSERT_TRUE(view->confirm);
    view->confirm();
    EXPECT_FALSE(std::filesystem::exists(saved));
    EXPECT_EQ(analytics->counts.back(), (std::pair<std::size_t, std::size_t>{0, 1}));
    EXPECT_EQ(shown()[0].second, std::vector<std::string>{"at 200 00:20"});
    view->confirm();  // an answer given again is about a file already gone
    EXPECT_EQ(shown()[0].second, std::vector<std::string>{"at 200 00:20"});
}

// Editing is a mode of the screen, not a property of the rows: the Edit button is disabled once
// nothing is left, yet the mode stays until the user taps again. Each appearance sends the current
// mode to the view, which is why modes holds exactly one entry after assemble() and editing comes
// again after the second viewWillAppear().
TEST_F(RecordsListTest, EditingSurvivesDeletingTheLastRecord) {
    home->addTemp(100, 10);
    assemble();
    EXPECT_EQ(view->modes, std::vector<RecordsListScreenMode>{RecordsListScreenMode::normal});
    presenter->didTapEdit();
    EXPECT_EQ(presenter->currentState(), RecordsListScreenMode::editing);
    swipe(text("Action__Delete"), {0, 0});
    EXPECT_TRUE(shown().empty());
    EXPECT_EQ(view->editEnabled, false);
    EXPECT_EQ(presenter->currentState(), RecordsListScreenMode::editing) << "Done stays";
    presenter->viewWillAppear();
    EXPECT_EQ(view->modes.back(), RecordsListScreenMode::editing);
    presenter->didTapEdit();
    EXPECT_EQ(view->modes.back(), RecordsListScreenMode::normal);
    presenter->didTapBack();
    EXPECT_EQ(closes, 1);
}

TEST_F(RecordsListTest, AFileThatCannotBeReadIsListedAsSuch) {
    const auto gone = home->addTemp(100, 10);
    home->addTemp(200, 10);
    assemble();
    // The file goes after the manager was built, so the record is still known. Its row keeps title
    // and duration and only gains the mark; the next appearance is what makes the list look again.
    std::filesystem::remove(gone);
    presenter->viewWillAppear();
    const auto rows = shown()[0].second;
    EXPECT_EQ(rows[0], "at 200 00:10");
    EXPECT_EQ(rows[1], "at 100 00:10 \u00B7 " + text("RecordsList__Unreadable"));
}

// A time-lapse's duration is the road's (half an hour), not its video's: the mark says why.
TEST_F(RecordsListTest, ASegmentAnImpactKeptAndATimeLapseAreMarked) {
    const auto hit = home->addTemp(100, 10);
    const auto plain = home->addTemp(200, 10);
    const auto parked = home->addTemp(300, 1800);
    const auto parkedAndHit = home->addTemp(2200, 600);
    ASSERT_TRUE(GpxTrack::write(GpxTrack::fileFor(hit), {},
                                {{Date{105}, std::nullopt, "Impact 3.1 g", "impact"}}));
    ASSERT_TRUE(
        GpxTrack::write(GpxTrack::fileFor(plain),
                        {{Date{201}, Location{{48.1, 11.5}, 10.0, CompassDirection::N, 0.0}}}));
    ASSERT_TRUE(GpxTrack::write(GpxTrack::fileFor(parked), {}, {}, true));
    ASSERT_TRUE(GpxTrack::write(GpxTrack::fileFor(parkedAndHit), {},
                                {{Date{2500}, std::nullopt, "Impact 2.4 g", "impact"}}, true));
    assemble();
    const auto rows = shown()[0].second;
    const std::string dot = " \u00B7 ";
    EXPECT_EQ(rows[0], "at 2200 10:00" + dot + text("RecordsList__TimeLapse") + dot +
                           text("RecordsList__Impact"));
    EXPECT_EQ(rows[1], "at 300 30:00" + dot + text("RecordsList__TimeLapse"));
    EXPECT_EQ(rows[2], "at 200 00:10");
    EXPECT_EQ(rows[3], "at 100 00:10" + dot + text("RecordsList__Impact"));
}

// Gaps show as rows of their own between the segments they lie between, once, told by the
// timeline beside the loop; a gap row opens nothing and deleting goes on addressing segments.
TEST_F(RecordsListTest, GapsAreRowsOfTheirOwnBetweenTheirSegments) {
    using Kind = TimelineEvent::Kind;
    auto timeline = TimelineJournal::in(home->storage->tempRecordsDirectory());
    ASSERT_TRUE(timeline.append({Date{99}, Kind::recording}));
    ASSERT_TRUE(timeline.append({Date{109.5}, Kind::stop}));  // the driver's stop, then a cut
    ASSERT_TRUE(timeline.append({Date{130}, Kind::recording}));
    ASSERT_TRUE(timeline.append({Date{200}, Kind::recording}));
    home->addTemp(100, 10);
    const auto lostFrames = home->addTemp(131, 9);
    const auto newest = home->addTemp(200, 10);
    // One segment lost frames (more than a boundary's one), the newest holds all of its own.
    ASSERT_TRUE(timeline.appendFrames({Date{131}, lostFrames.filename().string(), 270, 200}));
    ASSERT_TRUE(timeline.appendFrames({Date{200}, newest.filename().string(), 300, 299}));
    home->addSaved(140, 10);  // saved out of the loop: no gap where it was
    assemble();
    const auto sections = presenter->tableViewDataSource().sectionConfigurators();
    ASSERT_EQ(sections.size(), 2u);
    std::vector<std::pair<std::string, std::string>> rows;  // kind of row, its text
    for (const auto& row : sections[0].rowsConfigurators) {
        // Gap rows use the same configurator type as section headers, so the type tells them from
        // segments, and the color tells a cut from a stop.
        if (const auto* gap =
                dynamic_cast<const ViewConfigurator<TitleHeaderView, TitleHeaderModel>*>(
                    row.get())) {
            EXPECT_FALSE(row->isEditable());
            rows.emplace_back(gap->item.color, gap->item.text);
        } else if (const auto* cell =
                       dynamic_cast<const ViewConfigurator<SingleLineCell, SingleLineModel>*>(
                           row.get())) {
            rows.emplace_back("segment", cell->item.title);
        }
    }
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0], (std::pair<std::string, std::string>{"segment", "at 200"}));
    EXPECT_EQ(rows[1].first, "ccAmber");
    EXPECT_NE(rows[1].second.find("50 s not recorded \u00B7 power cut"), std::string::npos)
        << rows[1].second;
    EXPECT_EQ(rows[2], (std::pair<std::string, std::string>{"segment", "at 131"}));
    EXPECT_EQ(rows[3].first, "ccGray3") << "the driver's stop is a plain break";
    EXPECT_NE(rows[3].second.find("21 s, stopped"), std::string::npos) << rows[3].second;
    EXPECT_EQ(rows[4], (std::pair<std::string, std::string>{"segment", "at 100"}));
    EXPECT_EQ(sections[1].rowsConfigurators.size(), 1u) << "no gap among the saved one";
    const auto subtitle = [&](std::size_t row) {
        const auto* cell = dynamic_cast<const ViewConfigurator<SingleLineCell, SingleLineModel>*>(
            sections[0].rowsConfigurators[row].get());
        return cell ? cell->item.subtitle.value_or("") : "?";
    };
    EXPECT_EQ(subtitle(2), "00:09 \u00B7 200 of 270 frames");
    EXPECT_EQ(subtitle(0), "00:10");

    presenter->tableViewDelegate().onDidSelectRow(table, {0, 1});
    EXPECT_TRUE(opened.empty()) << "a gap opens nothing";
    // Gap rows count in the path but not among the records. Row 2 is the second segment, at 131;
    // taken directly as an index into the segments 200, 131, 100 it would open the one at 100.
    presenter->tableViewDelegate().onDidSelectRow(table, {0, 2});
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].start, Date{131});
    swipe(text("Action__Delete"), {0, 0});
    EXPECT_FALSE(std::filesystem::exists(newest));
    EXPECT_EQ(manager->tempRecords().size(), 2u);
}
}  // namespace
}  // namespace trovix
