#include "UI/Table/TableViewController.h"

#include <QPointer>
#include <QVBoxLayout>

#include "UI/Table/TableView.h"

namespace trovix {

TableViewController::TableViewController(std::shared_ptr<Configuration> config, QWidget* parent)
    : BackgroundController(parent), config_(std::move(config)), tableView_(new TableView(this)) {
    tableView_->applyStandardStyle();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(tableView_);
}

TableViewController::~TableViewController() = default;

void TableViewController::viewDidLoad() {
    BackgroundController::viewDidLoad();
    tableView_->setDataSource(tableDataSource_);
    tableView_->setDelegate(tableDelegate_);
    QPointer<TableViewController> self = this;
    tableDelegate_->onDidSelectRow = [self](ITableView&, IndexPath indexPath) {
        if (self) {
            self->rowSelected(indexPath);
        }
    };
    applyConfiguration();
}

void TableViewController::applyConfiguration() {
    if (!config_) {
        return;
    }
    setNavigationTitle(QString::fromStdString(config_->title));
    tableDataSource_->setSectionConfigurators(config_->configurators);
    tableDelegate_->sectionConfigurators = config_->configurators;
}

void TableViewController::viewWillAppear() {
    if (onAppear && config_) {
        onAppear(*config_);
        applyConfiguration();
    }
    tableView_->reloadData();
}

void TableViewController::refresh() {
    if (onAppear && config_) {
        onAppear(*config_);
    }
    applyConfiguration();
    tableView_->reloadData();
}

void TableViewController::rowSelected(IndexPath indexPath) {
    if (config_ && config_->onRowSelection) {
        config_->onRowSelection(indexPath, *config_);
    }
    tableView_->setRowSelected(indexPath, false, true);
    applyConfiguration();
    tableView_->reloadData();
}

}  // namespace trovix
