// The navigation foundations every screen stands on.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QHideEvent>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "UI/AppFonts.h"
#include "UI/BaseCoordinator.h"
#include "UI/BaseNavigationController.h"
#include "UI/GradientButton.h"
#include "UI/Images.h"
#include "UI/NamedColors.h"
#include "UI/NavigationBar.h"
#include "UI/NavigationBarStyle.h"
#include "UI/Table/SelectionCells.h"
#include "UI/Table/TableView.h"
#include "UI/Table/TableViewController.h"

namespace trovix {
namespace {

// The smallest concrete coordinator: start() does nothing, which leaves the tests with just the
// handling of children and of finishing.
class NamedCoordinator final : public BaseCoordinator {
public:
    void start() override {}
};

TEST(BaseCoordinatorTest, ChildrenAreKeptOnceAndRemovedOnlyWhenPresent) {
    NamedCoordinator parent;
    auto first = std::make_shared<NamedCoordinator>();
    auto second = std::make_shared<NamedCoordinator>();
    parent.addChild(first);
    parent.addChild(first);
    // Three calls but two different children: the repeated add of `first` must not make a second
    // entry.
    parent.addChild(second);
    ASSERT_EQ(parent.children().size(), 2u);

    NamedCoordinator stranger;
    // Removing a coordinator that was never added must leave the list alone.
    parent.removeChild(&stranger);
    EXPECT_EQ(parent.children().size(), 2u);
    parent.removeChild(first.get());
    ASSERT_EQ(parent.children().size(), 1u);
    EXPECT_EQ(parent.children().front(), second);
    // The local shared_ptr still owns `first`, so the pointer is valid here although the parent
    // has already dropped it.
    parent.removeChild(first.get());
    EXPECT_EQ(parent.children().size(), 1u);
}

TEST(BaseCoordinatorTest, FinishSurvivesTheOwnerLettingGoFromInsideIt) {
    NamedCoordinator parent;
    auto child = std::make_shared<NamedCoordinator>();
    int finished = 0;
    // The callback holds a raw pointer because a shared_ptr to the child, stored in the child
    // itself, would be a cycle and could keep it from ever expiring.
    child->onFinish = [&parent, &finished, raw = child.get()] {
        parent.removeChild(raw);
        ++finished;
    };
    parent.addChild(child);
    std::weak_ptr<NamedCoordinator> weak = child;
    // From here the parent holds the one lasting reference to the child.
    child.reset();
    // The temporary from lock() lives until the end of this statement, so the child outlasts its
    // own removal inside onFinish. Once the temporary goes, nothing owns the child and the weak
    // pointer has expired.
    weak.lock()->finish();
    EXPECT_EQ(finished, 1);
    EXPECT_TRUE(weak.expired());
}

TEST(ImageKeysTest, EveryNameIsAPictureAndOtherNamesAreNone) {
    // Checks the table in both directions, name to key and key to name, and then that the picture
    // itself loads.
    for (const auto& [key, name] : kImageNames) {
        SCOPED_TRACE(std::string(name));
        EXPECT_EQ(imageKeyNamed(name), key);
        EXPECT_EQ(imageName(key), name);
        ASSERT_TRUE(imageExists(key));
        const QImage picture = imagePixmap(key).toImage();
        ASSERT_FALSE(picture.isNull());
        bool drawn = false;
        for (int y = 0; y < picture.height() && !drawn; ++y) {
            for (int x = 0; x < picture.width() && !drawn; ++x) {
                // One pixel that is not fully transparent is enough; both loops stop at it. A
                // picture that loads but shows nothing would pass the null check above and fail
                // here.
                drawn = qAlpha(picture.pixel(x, y)) > 0;
            }
        }
        EXPECT_TRUE(drawn) << "an empty picture";
    }
    // Near misses, which show that the lookup is exact: an empty name, a mere prefix, other letter
    // case, a trailing space and a file extension.
    for (const char* name : {"", "ic_common", "IC_COMMON_BG", "ic_common_bg ", "ic_play.svg"}) {
        EXPECT_FALSE(imageKeyNamed(name).has_value()) << name;
    }
}

TEST(NamedColorsTest, TheScreensColoursExistUnderTheirExactNames) {
    for (const char* name :
         {"ccCellSelection", "ccLightBlue", "ccPurchaseEndGradient", "ccPurchaseStartGradient",
          "ccBlue", "ccRed", "ccCellLightBg", "ccPlayerControlsBg", "ccStorageStatSeparator"}) {
        EXPECT_TRUE(findNamedColor(QString::fromLatin1(name))) << name;
    }
    // "ссBrown": two Cyrillic es; "сcGreenAccent": a Cyrillic es, then a Latin c.
    EXPECT_TRUE(
        findNamedColor(QString::fromUtf8("\xD1\x81\xD1\x81"
                                         "Brown")));
    // Both literals are split after the escape because B and c are hexadecimal digits, which \x81
    // would otherwise take in as part of its own value.
    EXPECT_TRUE(
        findNamedColor(QString::fromUtf8("\xD1\x81"
                                         "cGreenAccent")));
    EXPECT_FALSE(findNamedColor(QStringLiteral("ccBrown"))) << "the Latin spelling is another name";
    EXPECT_FALSE(findNamedColor(QStringLiteral("ccGreenAccent")));
}

TEST(NavigationDecoratorTest, MainStyleIsBuiltOnceAndAppliedToTheBar) {
    const NavigationBarStyle& style = NavigationBarStyle::main();
    // Compares addresses, not values: a second call must return the same object.
    EXPECT_EQ(&style, &NavigationBarStyle::main());
    EXPECT_EQ(style.backgroundColor, namedColor(QString::fromUtf8("\xD1\x81\xD1\x81"
                                                                  "Brown")));
    EXPECT_EQ(style.tintColor, namedColor(QString::fromUtf8("\xD1\x81"
                                                            "cGreenAccent")));
    EXPECT_EQ(style.titleColor, QColor(Qt::white));
    EXPECT_EQ(style.titleFont.pixelSize(), 18);
    EXPECT_FALSE(style.prefersLargeTitles);
    EXPECT_FALSE(style.isTransparent);
    EXPECT_TRUE(style.appliesToScrollEdge);

    NavigationBar bar;
    NavigationDecorator::apply(style, bar);
    EXPECT_EQ(bar.appearance().backgroundColor, style.backgroundColor);
    // An alpha of zero means the bar draws no visible shadow line.
    EXPECT_EQ(bar.appearance().shadowColor.alpha(), 0);

    // Works on a copy, since main() hands out one shared style that other code reads too.
    NavigationBarStyle transparent = style;
    transparent.isTransparent = true;
    NavigationDecorator::apply(transparent, bar);
    // A transparent style replaces the brown with white at alpha 3 of 255, which is almost but not
    // entirely clear.
    EXPECT_EQ(bar.appearance().backgroundColor, QColor(255, 255, 255, 3));
}

TEST(GradientButtonTest, GradientRunsFromTheRightEdgeAndZeroSizeKeepsThePicture) {
    GradientButton button;
    button.setColors({QColor(255, 0, 0), QColor(0, 0, 255)});
    button.resize(200, 50);
    const QImage drawn = button.backgroundImage();
    ASSERT_FALSE(drawn.isNull());
    // Samples the last column by the picture's own width instead of the button's 200, so the check
    // does not depend on the two being equal. The limit of 240 leaves room for the gradient having
    // moved a little at the edge pixels.
    EXPECT_GT(qRed(drawn.pixel(drawn.width() - 1, 10)), 240) << "first colour at the right";
    EXPECT_GT(qBlue(drawn.pixel(0, 10)), 240) << "second colour at the left";

    // Covers a zero height, a zero width and both. In each case the picture drawn at 200 by 50
    // must come back unchanged, not a null one.
    for (const QSize empty : {QSize(0, 50), QSize(200, 0), QSize(0, 0)}) {
        button.resize(empty);
        EXPECT_EQ(button.backgroundImage(), drawn) << empty.width() << "x" << empty.height();
    }
}

TEST(GradientButtonTest, DimmingShowsThePressAndStaysWhileDisabled) {
    QWidget window;
    auto* button = new GradientButton(&window);
    button->resize(200, 50);
    window.show();
    EXPECT_FALSE(button->isDimmed());
    // Press and release are sent separately so that the state between them can be checked.
    QTest::mousePress(button, Qt::LeftButton);
    EXPECT_TRUE(button->isDimmed()) << "pressed";
    QTest::mouseRelease(button, Qt::LeftButton);
    EXPECT_FALSE(button->isDimmed());
    button->setEnabled(false);
    EXPECT_TRUE(button->isDimmed()) << "disabled";
    button->setEnabled(true);
    EXPECT_FALSE(button->isDimmed());
}

// A screen that records its life cycle: loads, appearances and disappearances as counts, and
// localize and decorate as names in call order, so tests can check both how often and in which
// sequence they run.
class CountingController final : public BaseController {
public:
    using BaseController::BaseController;
    int loads = 0;
    int appearances = 0;
    std::vector<std::string> hooks;

protected:
    void localize() override { hooks.push_back("localize"); }
    void decorate() override { hooks.push_back("decorate"); }
    void viewDidLoad() override {
        ++loads;
        // The base version still has to run, as this override only adds the count.
        BaseController::viewDidLoad();
    }
    void viewDidAppear() override { ++appearances; }
    void hideEvent(QHideEvent* event) override {
        BaseController::hideEvent(event);
        // Spontaneous hide events come from the window system, for example when a window is
        // minimised; only hides made by the application count as disappearing.
        if (!event->spontaneous()) {
            ++disappearances;
        }
    }

public:
    int disappearances = 0;
};

TEST(BaseControllerTest, LoadsOnceAndAppearsAgainWhenWhatItPresentedGoes) {
    auto* root = new CountingController();
    root->resize(800, 480);
    root->show();
    // Retries while events are processed, because the appearance need not have been reported by
    // the time show() returns.
    QTRY_COMPARE(root->appearances, 1);
    EXPECT_EQ(root->loads, 1);
    EXPECT_EQ(root->hooks, (std::vector<std::string>{"localize", "decorate"}));

    auto* presented = new CountingController();
    bool shown = false;
    // Without animation the presentation is complete when present() returns, so the flag can be
    // checked on the next line with no waiting.
    root->present(presented, false, [&] { shown = true; });
    EXPECT_TRUE(shown);
    EXPECT_EQ(root->presentedController(), presented);
    EXPECT_EQ(presented->geometry(), root->rect());
    // This one must be turned away because a screen is already presented. It is given root as its
    // parent, so deleting root frees it even though it is never shown.
    root->present(new CountingController(root), false);
    EXPECT_EQ(root->presentedController(), presented) << "one presented screen at a time";

    bool dismissed = false;
    root->dismiss(true, [&] { dismissed = true; });
    QTRY_VERIFY(dismissed);
    EXPECT_EQ(root->presentedController(), nullptr);
    // The first appearance came from show(), the second from the dismissal; the load count checked
    // below must stay at one.
    EXPECT_EQ(root->appearances, 2);
    EXPECT_EQ(root->loads, 1);
    delete root;
}

// An embedded screen (the recorder in the main window) disappears once a presented screen
// covers it and appears once, no more, when that screen goes; one embedded while covered
// appears only then.
TEST(BaseControllerTest, EmbeddedScreensDisappearUnderAPresentedOneAndAppearOnceAfter) {
    auto* root = new CountingController();
    root->resize(800, 480);
    root->show();
    auto* embedded = new CountingController();
    root->addChildController(embedded);
    QTRY_COMPARE(embedded->appearances, 1);

    bool covered = false;
    root->present(new CountingController(), true, [&] { covered = true; });
    // The slide has only started here, so what lies under it must remain visible; it is hidden
    // once the completion has run.
    EXPECT_TRUE(embedded->isVisible()) << "seen under the sliding screen";
    QTRY_VERIFY(covered);
    EXPECT_FALSE(embedded->isVisible());
    EXPECT_EQ(embedded->disappearances, 1);
    auto* embeddedWhileCovered = new CountingController();
    // Added while the presented screen covers root, so it must stay hidden and not count an
    // appearance until that screen has gone.
    root->addChildController(embeddedWhileCovered);
    EXPECT_FALSE(embeddedWhileCovered->isVisible());

    bool dismissed = false;
    root->dismiss(true, [&] { dismissed = true; });
    EXPECT_TRUE(embedded->isVisible()) << "seen under the screen sliding away";
    QTRY_VERIFY(dismissed);
    // Gives a surplus appearance time to arrive, so the exact counts below would catch it.
    QTest::qWait(50);
    // One appearance before it was covered and one after make two; the screen embedded while
    // covered has had just the second.
    EXPECT_EQ(embedded->appearances, 2);
    EXPECT_EQ(embeddedWhileCovered->appearances, 1);
    EXPECT_TRUE(embeddedWhileCovered->isVisible());
    EXPECT_EQ(root->appearances, 2);
    delete root;
}

TEST(BaseNavigationControllerTest, PushPopTitlesAndTheRightButton) {
    BaseNavigationController navigation;
    navigation.resize(800, 480);
    navigation.show();
    auto* first = new CountingController();
    first->setNavigationTitle(QStringLiteral("Videos"));
    navigation.push(first, false);
    EXPECT_EQ(navigation.navigationBar().title(), QStringLiteral("Videos"));
    EXPECT_FALSE(navigation.navigationBar().backButton()->isVisible()) << "nothing to go back to";

    auto* second = new CountingController();
    int done = 0;
    second->setNavigationTitle(QStringLiteral("Details"));
    second->setRightBarButton(BaseController::BarButton{QStringLiteral("Done"), [&] { ++done; }});
    navigation.push(second, true);
    EXPECT_EQ(navigation.topController(), second);
    // Checked straight after an animated push: the top controller, the title and the back button
    // must change at once, not when the animation ends.
    EXPECT_EQ(navigation.navigationBar().title(), QStringLiteral("Details"));
    EXPECT_TRUE(navigation.navigationBar().backButton()->isVisible());
    QPushButton* right = navigation.navigationBar().rightButton();
    EXPECT_EQ(right->accessibleName(), QStringLiteral("Done"));
    QTest::mouseClick(right, Qt::LeftButton);
    EXPECT_EQ(done, 1);

    // Lets pending appearances of the first screen arrive, so the count taken next is a steady
    // base for the comparison after going back.
    QTest::qWait(50);
    const int appearancesBefore = first->appearances;
    QTest::mouseClick(navigation.navigationBar().backButton(), Qt::LeftButton);
    EXPECT_EQ(navigation.topController(), first);
    EXPECT_EQ(navigation.navigationBar().title(), QStringLiteral("Videos"));
    // The first screen set no right button, so the "Done" of the second must not linger in the
    // bar.
    EXPECT_FALSE(navigation.navigationBar().rightButton()->isVisible());
    QTest::qWait(50);
    EXPECT_EQ(first->appearances, appearancesBefore + 1) << "revealed: one appearance";
    // With a single screen left, pop must do nothing, so the stack never becomes empty.
    navigation.pop(false);
    EXPECT_EQ(navigation.topController(), first) << "the last screen stays";
}

// A paragraph row is as tall as its wrapped text at the table's width: taller on a narrow
// screen, never cut to one line, and read out whole.
TEST(TableViewControllerTest, ADescriptionRowGrowsWithItsWrappedText) {
    const std::string text =
        "Segments are kept in a loop: when it is full the oldest temporary segment makes room "
        "for the next one. Saved segments stay until you delete them.";
    auto config = std::make_shared<TableViewController::Configuration>("About");
    // One section without a header object: row 0 is the paragraph, row 1 a plain information row
    // that serves as the control.
    config->configurators.emplace_back(
        nullptr, std::vector<std::shared_ptr<IViewConfigurator>>{
                     makeConfigurator<DescriptionMultilineCell>(text),
                     makeConfigurator<AboutInfoCell>(AboutInfoModel{"Version", "1.0"})});
    TableViewController screen(config);
    std::map<int, int> heights;
    for (const int width : {360, 1024}) {
        screen.resize(width, 600);
        screen.show();
        // The cell may be created only after events are processed, so the test waits for it before
        // using it.
        QTRY_VERIFY(screen.tableView()->cellAt({0, 0}));
        auto* cell = dynamic_cast<DescriptionMultilineCell*>(screen.tableView()->cellAt({0, 0}));
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->accessibleName().toStdString(), text);
        heights[width] = screen.tableView()->rectForRow({0, 0}).height();
        // Asks the cell for the height it needs at the width it really has, which may be less than
        // the table's; a shorter row would cut the text.
        EXPECT_GE(heights[width], cell->heightForWidth(cell->width()));
        // The plain row keeps the fixed height at both widths, so growth is limited to the
        // paragraph.
        EXPECT_EQ(screen.tableView()->rectForRow({0, 1}).height(), kTableRowHeight);
    }
    // The height of one line in the same units as the rows, so the check below asks for more than
    // three lines of text at a width of 360.
    const int oneLine = QFontMetrics(appFont(QStringLiteral("SFProText-Regular"), 15)).height();
    EXPECT_GT(heights[360], 3 * oneLine) << "several lines on a phone-wide screen";
    EXPECT_GT(heights[360], heights[1024]);
}

// An information row's value is shown character by character, as a signing key must be read:
// the font's contextual forms would draw the "x" of "8x2" as the multiplication sign.
TEST(AboutInfoCellTest, AValueIsDrawnAsItsCharactersWithoutTheFontsSubstitutions) {
    // Builds a fresh cell for each value and grabs only the value's label, so the two pictures can
    // differ through the value alone.
    const auto picture = [](const char* value) {
        AboutInfoCell cell;
        cell.configure(AboutInfoModel{"Signing key", value});
        cell.resize(400, kTableRowHeight);
        return cell.infoLabel->grab().toImage();
    };
    // If the font turned the "x" between digits into a multiplication sign, both pictures would be
    // the same and this would fail. The next check shows that equal values draw equal pictures, so
    // a difference here really comes from the character.
    EXPECT_NE(picture("yiro8x2F"), picture("yiro8\u00d72F"));
    EXPECT_EQ(picture("yiro8x2F"), picture("yiro8x2F"));
}

TEST(AlertTest, AButtonClosesThePanelThenRunsItsAction) {
    BaseController screen;
    screen.resize(800, 480);
    screen.show();
    std::vector<std::string> chosen;
    screen.showAlert(QStringLiteral("Storage is full"), QStringLiteral("Free some space"),
                     AlertStyle::alert,
                     {{QStringLiteral("Not now"), AlertActionStyle::cancel,
                       [&] { chosen.push_back("not now"); }},
                      {QStringLiteral("Settings"), AlertActionStyle::defaultStyle,
                       [&] { chosen.push_back("settings"); }}});
    // The panel is found by its object name, which therefore has to stay "AlertPanel".
    QWidget* panel = screen.findChild<QWidget*>(QStringLiteral("AlertPanel"));
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->geometry(), screen.rect())
        << "covers the screen: nothing behind takes a touch";
    QPushButton* settings = nullptr;
    for (auto* button : panel->findChildren<QPushButton*>()) {
        EXPECT_GE(button->minimumHeight(), 48) << "a touch target";
        // Picks the button by its accessible name, so the test does not depend on the order in
        // which the buttons are laid out.
        if (button->accessibleName() == QStringLiteral("Settings")) {
            settings = button;
        }
    }
    ASSERT_NE(settings, nullptr);
    QTest::mouseClick(settings, Qt::LeftButton);
    // Exactly one entry: the other button's action must not run, nor the chosen one twice.
    EXPECT_EQ(chosen, (std::vector<std::string>{"settings"}));
    EXPECT_FALSE(panel->isVisible());
}

}  // namespace
}  // namespace trovix
