/*
 * Builds the single-choice lists used by the option screens. makeChoice() creates a screen whose
 * only section comes from choiceSection(), and on each tap builds that section again with the
 * tapped option as the current one. The lists keep no selection of their own beyond the ticked
 * row; the owner learns of a choice through the callback.
 */
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "UI/Localized.h"
#include "UI/Table/TableCellModels.h"
#include "UI/Table/TableViewController.h"

// The settings' option screens: a list of choices with the current one ticked, and the
// section headers they share.
namespace trovix::optionscreen {

// Makes one row per option, in the given order, so a row's index is also its option's index. The
// tick is set by equality: with options 1, 3, 5 and current 3 the second row is ticked, and with a
// current value not in the list none is.
template <typename Option>
CollectionSectionModel choiceSection(std::shared_ptr<IViewConfigurator> header,
                                     const std::vector<Option>& options, const Option& current,
                                     const std::function<std::string(const Option&)>& title) {
    std::vector<std::shared_ptr<IViewConfigurator>> rows;
    for (const Option& option : options) {
        rows.push_back(makeConfigurator<SingleLineSelectionCell>(SingleLineSelectionModel{
            title(option), option == current ? SingleLineSelectionModel::State::selected
                                             : SingleLineSelectionModel::State::defaultState}));
    }
    return CollectionSectionModel(std::move(header), std::move(rows));
}

// A list of choices with the current one ticked; a tap chooses and moves the tick.
template <typename Option>
BaseController* makeChoice(const char* titleKey, std::vector<Option> options, Option current,
                           std::function<std::string(const Option&)> title,
                           std::function<void(Option)> onSelection) {
    auto config =
        std::make_shared<TableViewController::Configuration>(localized(titleKey).toStdString());
    config->configurators = {choiceSection<Option>(nullptr, options, current, title)};
    // Captures copies, because the handler runs long after makeChoice() and its arguments are
    // gone.
    config->onRowSelection = [options, title, onSelection](
                                 IndexPath indexPath,
                                 TableViewController::Configuration& configuration) {
        // Guards the lookup below against a row outside the list.
        if (indexPath.row < 0 || indexPath.row >= static_cast<int>(options.size())) {
            return;
        }
        const Option chosen = options[static_cast<std::size_t>(indexPath.row)];
        // The callback runs before the tick moves, and also when the tapped option is already the
        // current one.
        if (onSelection) {
            onSelection(chosen);
        }
        configuration.configurators = {choiceSection<Option>(nullptr, options, chosen, title)};
    };
    // The screen has no parent yet; the caller takes it over.
    return new TableViewController(config);
}

inline std::shared_ptr<IViewConfigurator> header(const std::string& title) {
    return makeConfigurator<TitleHeaderView>(
        TitleHeaderModel{title, {"SFProText-Regular", 13}, "ccGray3"});
}

}  // namespace trovix::optionscreen
