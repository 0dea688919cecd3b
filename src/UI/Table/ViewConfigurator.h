#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Fatal/Fatal.h"
#include "UI/Table/ContextualAction.h"

// The table's description as data: no toolkit header here, so presenters build it and tests
// read it without a screen. The widgets that show it live beside it (TableView, the cells).
namespace trovix {

// Any cell or header view a configurator can fill.
class IConfigurableView {
public:
    virtual ~IConfigurableView() = default;
};

// A view filled from a `Model`.
template <typename Model>
class ConfigurableView : public virtual IConfigurableView {
public:
    virtual void configure(const Model& model) = 0;
};

// What the table needs to know of a view type without creating one: the identifier it is
// registered and reused under (the class's name) and its height for a model in a table of a
// given width. Specialised beside each view's model.
template <typename View>
struct ViewTraits;

class IViewConfigurator {
public:
    virtual ~IViewConfigurator() = default;

    virtual const std::string& reuseIdentifier() const = 0;
    virtual void configure(IConfigurableView& view) const = 0;
    // Only the height counts; automatic heights ask the view (kAutomaticHeight).
    virtual int height(int tableWidth) const = 0;
    virtual bool isEditable() const = 0;
    virtual const std::optional<std::vector<ContextualAction>>& actions() const = 0;

    static constexpr int kAutomaticHeight = -1;
};

// Pairs a view type with the model that fills it.
template <typename View, typename Model>
class ViewConfigurator final : public IViewConfigurator {
public:
    explicit ViewConfigurator(Model item, bool isEditable = false,
                              std::optional<std::vector<ContextualAction>> actions = std::nullopt)
        : item(std::move(item)), editable_(isEditable), actions_(std::move(actions)) {}

    const Model item;

    const std::string& reuseIdentifier() const override {
        static const std::string identifier{ViewTraits<View>::kReuseIdentifier};
        return identifier;
    }
    void configure(IConfigurableView& view) const override {
        auto* typed = dynamic_cast<ConfigurableView<Model>*>(&view);
        if (!typed) {
            fatal("A table view was configured with another view type's model");
        }
        typed->configure(item);
    }
    int height(int tableWidth) const override { return ViewTraits<View>::height(item, tableWidth); }
    bool isEditable() const override { return editable_; }
    const std::optional<std::vector<ContextualAction>>& actions() const override {
        return actions_;
    }

private:
    bool editable_;
    std::optional<std::vector<ContextualAction>> actions_;
};

template <typename View, typename Model>
std::shared_ptr<IViewConfigurator> makeConfigurator(
    Model item, bool isEditable = false,
    std::optional<std::vector<ContextualAction>> actions = std::nullopt) {
    return std::make_shared<ViewConfigurator<View, Model>>(std::move(item), isEditable,
                                                           std::move(actions));
}

// A section: an optional header and its rows.
class CollectionSectionModel {
public:
    CollectionSectionModel(std::shared_ptr<IViewConfigurator> header,
                           std::vector<std::shared_ptr<IViewConfigurator>> rows)
        : headerConfigurator(std::move(header)), rowsConfigurators(std::move(rows)) {}

    std::shared_ptr<IViewConfigurator> headerConfigurator;
    std::vector<std::shared_ptr<IViewConfigurator>> rowsConfigurators;
};

}  // namespace trovix
