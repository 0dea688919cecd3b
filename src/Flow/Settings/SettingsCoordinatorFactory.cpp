/*
 * Builds the settings screens, each handed back as a raw pointer to a new table controller. The
 * plain pick-one screens go through makeChoice, which gets the values, the current one, a function
 * that words a value and the callback for the choice. Video quality, about, fleet upload and phone
 * access put together their own configuration instead. Where such a screen takes taps, its handler
 * finds the meaning of a row by section number, so the order in which sections are built and the
 * numbers in the handler must change together. Video quality and phone access also rebuild their
 * sections after a tap, reading the state afresh.
 */
#include <QPointer>
#include <QTimer>

#include "Flow/Settings/SettingsCoordinator.h"
#include "Modules/Settings/Main/Operator/MainSettingsOperator.h"
#include "Modules/Settings/Options/View/OptionChoiceScreen.h"
#include "UI/Localized.h"
#include "UI/Table/PairingCell.h"
#include "UI/Table/PhonePairingText.h"
#include "UI/Table/TableView.h"

namespace trovix {

namespace {

// Gives the localized text as UTF-8, the form in which the row models here hold their strings.
std::string text(const char* key) {
    return localized(key).toStdString();
}

// `key`'s text with its "%@" replaced by `value`.
std::string filled(const char* key, const std::string& value) {
    std::string words = text(key);
    const auto placeholder = words.find("%@");
    // Only the first "%@" is replaced: "Paired: %@" with "2" gives "Paired: 2". A translation that
    // lacks the mark gets the value after a space, so the number or problem still reaches the
    // screen.
    return placeholder == std::string::npos ? words + " " + value
                                            : words.replace(placeholder, 2, value);
}

// rowTitle recognizes these rows by their cell and model types, so a row that the phone access
// handler must find by its title has to be made here.
std::shared_ptr<IViewConfigurator> plainRow(std::string title,
                                            std::optional<std::string> subtitle = std::nullopt) {
    return makeConfigurator<SingleLineCell>(
        SingleLineModel{std::move(title), std::move(subtitle), std::nullopt, false});
}

// Off or on; then where to go and pairing (its code and the time left while open, or why it
// closed), or why there is no page, or what turning it on gives; then the paired phones.
std::vector<CollectionSectionModel> phoneAccessSections(const PhoneAccessService::Status& status) {
    // There are three sections whatever the status: the switch is 0, reach and pairing 1, the
    // paired phones 2. The tap handler in makePhoneAccess relies on these numbers.
    std::vector<CollectionSectionModel> sections;
    // The order {false, true} makes row 0 off and row 1 on, which the handler reads back as `row
    // == 1`.
    sections.push_back(optionscreen::choiceSection<bool>(
        nullptr, {false, true}, status.on,
        [](const bool& on) { return text(on ? "PhoneAccess__On" : "PhoneAccess__Off"); }));
    std::vector<std::shared_ptr<IViewConfigurator>> reach;
    std::shared_ptr<IViewConfigurator> reachHeader;
    if (status.serving) {
        reachHeader = optionscreen::header(text("PhoneAccess__OpenSection"));
        // The number of pages shifts the rows below them: the pairing row is row 1 after one page
        // and row 2 after two. That is why the handler looks for it by title and not by index.
        for (const std::string& page : status.pages) {
            reach.push_back(plainRow(page));
        }
        // The pairing cell takes the row that the offer to pair had, and the row that closes
        // pairing follows it.
        if (const auto pairing = pairingModel(status)) {
            reach.push_back(makeConfigurator<PairingCell>(*pairing));
            reach.push_back(plainRow(text("PhoneAccess__ClosePairing")));
        } else {
            // A null key means there is no reason to tell, and the row then has no subtitle.
            const char* why = pairingClosedKey(status.pairingClosed);
            reach.push_back(plainRow(text("PhoneAccess__Pair"),
                                     why != nullptr ? std::optional(text(why)) : std::nullopt));
        }
    } else if (status.on) {
        // Turned on but not serving: the problem from the status takes the place of the pages, and
        // pairing is not offered.
        reach.push_back(plainRow(filled("PhoneAccess__CannotServe", status.problem)));
    } else {
        reach.push_back(plainRow(text("PhoneAccess__OffHint")));
    }
    // Each branch above adds at least one row, so this section is never empty. Its header stays
    // null unless pages are being served.
    sections.emplace_back(std::move(reachHeader), std::move(reach));
    // Zero phones have a text of their own; from one up the count is filled into the other text.
    sections.emplace_back(
        nullptr, std::vector<std::shared_ptr<IViewConfigurator>>{plainRow(
                     text("PhoneAccess__Forget"),
                     status.pairedPhones == 0
                         ? text("PhoneAccess__NonePaired")
                         : filled("PhoneAccess__Paired", std::to_string(status.pairedPhones)))});
    return sections;
}

// The title of a plain row the screen shows, empty for any other row.
std::string rowTitle(const TableViewController::Configuration& configuration, IndexPath indexPath) {
    // An index outside the table gives an empty title, which the handler then compares like any
    // other. The sizes are cast to int so that a negative index is not compared as a huge unsigned
    // number.
    if (indexPath.section < 0 ||
        indexPath.section >= static_cast<int>(configuration.configurators.size())) {
        return {};
    }
    const auto& rows = configuration.configurators[static_cast<std::size_t>(indexPath.section)];
    if (indexPath.row < 0 || indexPath.row >= static_cast<int>(rows.rowsConfigurators.size())) {
        return {};
    }
    // The cast gives null for a row of another type, such as the pairing cell. The title is
    // returned as a copy, so it stays valid after the handler replaces the rows.
    const auto* row = dynamic_cast<const ViewConfigurator<SingleLineCell, SingleLineModel>*>(
        rows.rowsConfigurators[static_cast<std::size_t>(indexPath.row)].get());
    return row != nullptr ? row->item.title : std::string();
}

using optionscreen::choiceSection;
using optionscreen::header;
using optionscreen::makeChoice;

}  // namespace

BaseController* SettingsCoordinatorFactory::makeVideoQuality(
    std::shared_ptr<ResolutionModel> resolution, std::shared_ptr<FrameRateModel> frameRate,
    std::shared_ptr<CompressionModel> compression) {
    // The closure shares the three models and does not copy their contents, so each call shows the
    // options and selection they hold at that moment. It runs once for the first display and again
    // after each tap.
    auto build = [resolution, frameRate, compression] {
        // Sections 0, 1 and 2 are resolution, frame rate and compression, as the switch below
        // expects.
        return std::vector<CollectionSectionModel>{
            choiceSection<VideoResolution>(
                header(resolution->title), resolution->options, resolution->selected,
                [](const VideoResolution& value) { return title(value); }),
            choiceSection<std::int64_t>(
                header(frameRate->title), frameRate->options, frameRate->selected,
                [](const std::int64_t& value) { return std::to_string(value) + " fps"; }),
            choiceSection<VideoCompression>(
                header(compression->title), compression->options, compression->selected,
                [](const VideoCompression& value) { return text(titleKey(value).c_str()); }),
        };
    };
    auto config = std::make_shared<TableViewController::Configuration>(text("VideoQuality__Title"));
    config->configurators = build();
    config->onRowSelection = [resolution, frameRate, compression, build](
                                 IndexPath indexPath,
                                 TableViewController::Configuration& configuration) {
        // The row is raised to at least 0 before the cast, since a negative number would wrap to a
        // huge index.
        const auto row = static_cast<std::size_t>(std::max(0, indexPath.row));
        // One generic closure serves the three models, whose options differ in type. A row past
        // the end of the options, or a model without a callback, does nothing.
        auto choose = [row](auto& model) {
            if (row < model->options.size() && model->onSelection) {
                model->onSelection(model->options[row]);
            }
        };
        switch (indexPath.section) {
            case 0:
                choose(resolution);
                break;
            case 1:
                choose(frameRate);
                break;
            case 2:
                choose(compression);
                break;
            default:
                break;
        }
        // A new resolution may change the frame rates offered and the one chosen.
        configuration.configurators = build();
    };
    return new TableViewController(config);
}

// The rows follow kSegmentLengths in its order, and the text comes from the same helper class that
// words the loop count and the impact levels.
BaseController* SettingsCoordinatorFactory::makeSegmentLength(
    double current, std::function<void(double)> onSelection) {
    return makeChoice<double>(
        "SegmentLength__Title",
        std::vector<double>(std::begin(kSegmentLengths), std::end(kSegmentLengths)), current,
        [](const double& seconds) { return MainSettingsOperator::segmentLengthText(seconds); },
        std::move(onSelection));
}

// The stored value is the number of segments itself, not a row index, so reordering
// kSegmentsInLoop does not change what a saved choice means.
BaseController* SettingsCoordinatorFactory::makeSegmentsLoop(
    std::int64_t current, std::function<void(std::int64_t)> onSelection) {
    return makeChoice<std::int64_t>(
        "SegmentsLoop__Title",
        std::vector<std::int64_t>(std::begin(kSegmentsInLoop), std::end(kSegmentsInLoop)), current,
        [](const std::int64_t& count) { return MainSettingsOperator::segmentsLoopText(count); },
        std::move(onSelection));
}

BaseController* SettingsCoordinatorFactory::makeUnits(
    MeasureSystem current, std::function<void(MeasureSystem)> onSelection) {
    return makeChoice<MeasureSystem>(
        "Units__Title", {MeasureSystem::metric, MeasureSystem::US}, current,
        [](const MeasureSystem& system) { return text(titleKey(system).c_str()); },
        std::move(onSelection));
}

// The levels are listed from off up to high, and the callback gets the enum value of the chosen
// row.
BaseController* SettingsCoordinatorFactory::makeImpactSensitivity(
    ImpactSensitivity current, std::function<void(ImpactSensitivity)> onSelection) {
    return makeChoice<ImpactSensitivity>(
        "ImpactSensitivity__Title",
        {ImpactSensitivity::off, ImpactSensitivity::low, ImpactSensitivity::medium,
         ImpactSensitivity::high},
        current,
        [](const ImpactSensitivity& sensitivity) {
            return text(MainSettingsOperator::impactSensitivityTitleKey(sensitivity));
        },
        std::move(onSelection));
}

BaseController* SettingsCoordinatorFactory::makeParkingMode(bool current,
                                                            std::function<void(bool)> onSelection) {
    return makeChoice<bool>(
        "ParkingMode__Title", {false, true}, current,
        [](const bool& on) {
            return text(on ? "ParkingMode__OnChoice" : "ParkingMode__OffChoice");
        },
        std::move(onSelection));
}

BaseController* SettingsCoordinatorFactory::makeParkingWhenStill(
    bool current, std::function<void(bool)> onSelection) {
    return makeChoice<bool>(
        "ParkingWhenStill__Title", {false, true}, current,
        [](const bool& on) {
            return text(on ? "ParkingWhenStill__OnChoice" : "ParkingWhenStill__OffChoice");
        },
        std::move(onSelection));
}

BaseController* SettingsCoordinatorFactory::makeCardEndurance(
    std::int64_t current, std::function<void(std::int64_t)> onSelection) {
    return makeChoice<std::int64_t>(
        "Settings__Card_Endurance",
        std::vector<std::int64_t>(std::begin(kCardEndurances), std::end(kCardEndurances)), current,
        [](const std::int64_t& writes) {
            // The first entry of kCardEndurances stands for an unknown endurance and gets its own
            // text. Moving another value to the front would make that one read as unknown.
            std::string line = text(writes == kCardEndurances[0] ? "Settings__Card_EnduranceUnknown"
                                                                 : "Settings__Card_EnduranceOf");
            const auto placeholder = line.find("%@");
            // Unlike `filled`, a text without the mark is left as it is, so the unknown choice can
            // do without a number. With the mark, "Rated %@" and 3000 give "Rated 3000".
            return placeholder == std::string::npos
                       ? line
                       : line.replace(placeholder, 2, std::to_string(writes));
        },
        std::move(onSelection));
}

// The caller supplies both the folders and the function that words them; the callback gets the
// folder string itself, not the text shown for it.
BaseController* SettingsCoordinatorFactory::makeStorageLocation(
    std::vector<std::string> folders, std::string current,
    std::function<std::string(const std::string&)> title,
    std::function<void(std::string)> onSelection) {
    return makeChoice<std::string>("Settings__Storage_Location", std::move(folders),
                                   std::move(current), std::move(title), std::move(onSelection));
}

BaseController* SettingsCoordinatorFactory::makeStorageFallback(
    bool current, std::function<void(bool)> onSelection) {
    // False means waiting and true means falling back to internal storage, so waiting is the first
    // row.
    return makeChoice<bool>(
        "Settings__Storage_Fallback", {false, true}, current,
        [](const bool& internal) {
            return text(internal ? "Storage__FallbackInternalChoice"
                                 : "Storage__FallbackWaitChoice");
        },
        std::move(onSelection));
}

// The operator is needed only while the rows are built; the tap handler keeps just the callback.
BaseController* SettingsCoordinatorFactory::makeAbout(
    std::shared_ptr<const IAboutOperator> aboutOperator,
    std::function<void(AboutOption)> onSelection) {
    auto config = std::make_shared<TableViewController::Configuration>(text("About__Title"));
    for (const auto& group : aboutGroups()) {
        // One section per group, in the order of aboutGroups(). The handler indexes the same
        // groups, so makeRows has to give one row per option in the group's own order.
        config->configurators.emplace_back(nullptr, aboutOperator->makeRows(group));
    }
    config->onRowSelection = [onSelection](IndexPath indexPath,
                                           TableViewController::Configuration&) {
        const auto& groups = aboutGroups();
        if (indexPath.section < 0 || indexPath.section >= static_cast<int>(groups.size())) {
            return;
        }
        const auto& group = groups[static_cast<std::size_t>(indexPath.section)];
        // A tap outside the group, or an empty callback, is ignored.
        if (indexPath.row >= 0 && indexPath.row < static_cast<int>(group.size()) && onSelection) {
            onSelection(group[static_cast<std::size_t>(indexPath.row)]);
        }
    };
    return new TableViewController(config);
}

// The rows are fixed when the screen is made and no row handler is set, so this screen only shows
// them.
BaseController* SettingsCoordinatorFactory::makeFleetUpload(std::vector<AboutInfoModel> rows) {
    auto config = std::make_shared<TableViewController::Configuration>(text("FleetUpload__Title"));
    std::vector<std::shared_ptr<IViewConfigurator>> cells;
    for (auto& row : rows) {
        cells.push_back(makeConfigurator<AboutInfoCell>(std::move(row)));
    }
    config->configurators.emplace_back(nullptr, std::move(cells));
    return new TableViewController(config);
}

BaseController* SettingsCoordinatorFactory::makePhoneAccess(PhoneAccessModel model) {
    auto config = std::make_shared<TableViewController::Configuration>(text("PhoneAccess__Title"));
    config->configurators = phoneAccessSections(model.status());
    // The tap handler is made before the screen exists, so it shares this holder, which is filled
    // in below. A QPointer turns null when the screen is destroyed and does not keep it alive.
    auto shown = std::make_shared<QPointer<TableViewController>>();
    config->onRowSelection = [model, shown](IndexPath indexPath,
                                            TableViewController::Configuration& configuration) {
        // Rows are told apart by what they say: the window may have closed since they showed.
        const std::string title = rowTitle(configuration, indexPath);
        // The switch has two fixed rows, so indexes are enough here; the titles matter in section
        // 1, where rows come and go.
        if (indexPath.section == 0 && (indexPath.row == 0 || indexPath.row == 1)) {
            model.setOn(indexPath.row == 1);
        } else if (indexPath.section == 1 && title == text("PhoneAccess__Pair")) {
            model.openPairing();
            // The QR code and the code come to the top, whole on the smallest screen, once
            // the rows are made again.
            QTimer::singleShot(0, shown->data(), [shown, indexPath] {
                // The tapped index still fits after the rebuild: with one page the offer to pair
                // was row 1, and the pairing cell is then row 1 too. The zero timer runs from the
                // event loop, after this handler has replaced the rows, and is dropped if the
                // screen is gone.
                if (*shown) {
                    (*shown)->tableView()->scrollToRow(indexPath);
                }
            });
        } else if (indexPath.section == 1 && title == text("PhoneAccess__ClosePairing")) {
            model.closePairing();
        } else if (indexPath.section == 2 && indexPath.row == 0) {
            model.forgetPairedPhones();
        }
        // Runs after any tap, also one that matched nothing, so a row that had gone stale is
        // replaced by the present state.
        configuration.configurators = phoneAccessSections(model.status());
    };
    auto* screen = new TableViewController(config);
    *shown = screen;
    // The status may have changed while another screen was in front, so it is read again on each
    // appearance.
    screen->onAppear = [model](TableViewController::Configuration& configuration) {
        configuration.configurators = phoneAccessSections(model.status());
    };
    // While pairing is open the time left counts down, and its closing shows.
    auto* clock = new QTimer(screen);
    // The screen is the timer's parent, so the timer goes with it and the raw `screen` captured
    // below cannot outlive it.
    clock->setInterval(1000);
    // `wasOpen` lives in the closure from tick to tick. Open at one tick and closed at the next
    // gives one last refresh, which shows the closing; the ticks after that leave the table alone.
    // A hidden screen skips the refresh, and onAppear catches up later.
    QObject::connect(clock, &QTimer::timeout, screen, [screen, model, wasOpen = false]() mutable {
        const bool open = model.status().pairingOpen;
        if ((open || wasOpen) && screen->isVisible()) {
            screen->refresh();
        }
        wasOpen = open;
    });
    clock->start();
    return screen;
}

}  // namespace trovix
