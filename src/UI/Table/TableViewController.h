#pragma once

#include <functional>
#include <memory>
#include <string>

#include "UI/BackgroundController.h"
#include "UI/Table/ConfiguratorDataSource.h"

namespace trovix {

class TableView;

// A screen that is one table described by its configuration: simple option lists and About.
class TableViewController final : public BackgroundController {
public:
    class Configuration {
    public:
        explicit Configuration(std::string title) : title(std::move(title)) {}
        const std::string title;
        std::vector<CollectionSectionModel> configurators;
        std::function<void(IndexPath, Configuration&)> onRowSelection;
    };

    explicit TableViewController(std::shared_ptr<Configuration> config, QWidget* parent = nullptr);
    ~TableViewController() override;

    const std::shared_ptr<Configuration>& config() const { return config_; }
    std::function<void(Configuration&)> onAppear;
    TableView* tableView() const { return tableView_; }
    // Builds the rows again (with `onAppear`) while the screen shows: what they show changed.
    void refresh();

protected:
    void viewDidLoad() override;
    void viewWillAppear() override;

private:
    void applyConfiguration();
    void rowSelected(IndexPath indexPath);

    std::shared_ptr<Configuration> config_;
    std::shared_ptr<DefaultConfiguratorDataSource> tableDataSource_ =
        std::make_shared<DefaultConfiguratorDataSource>();
    std::shared_ptr<DefaultConfiguratorDelegate> tableDelegate_ =
        std::make_shared<DefaultConfiguratorDelegate>();
    TableView* tableView_;
};

}  // namespace trovix
