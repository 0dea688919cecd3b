#pragma once

#include <functional>
#include <memory>

#include "Modules/Records/List/Interactor/RecordsListInteractorIO.h"
#include "Modules/Records/List/Presenter/RecordsListPresenterIO.h"
#include "UI/Table/ConfiguratorDataSource.h"

namespace trovix {

class RecordsListPresenter final : public RecordsListPresenterInput,
                                   public RecordsListInteractorOutput,
                                   public std::enable_shared_from_this<RecordsListPresenter> {
public:
    // `onIncident`: an incident's segments (newest first) and where to start; none, its
    // oldest segment opens as a row of the lists does.
    RecordsListPresenter(
        std::function<void()> onClose, std::function<void(const Record&)> onDetails,
        std::function<void(const std::vector<Record>&, std::size_t)> onIncident = nullptr)
        : onClose_(std::move(onClose)),
          onDetails_(std::move(onDetails)),
          onIncident_(std::move(onIncident)) {}

    // RecordsListPresenterInput
    void viewWillAppear() override;
    void configureTable(ITableView& tableView) override;
    void didTapBack() override;
    void didTapEdit() override;

    // RecordsListInteractorOutput
    void didLoadRecords(const RecordsListData& data) override;
    void didSelectRecord(const Record& record) override;
    void didSelectIncident(const std::vector<Record>& segments, std::size_t oldest) override;

    std::weak_ptr<RecordsListPresenterOutput> view;
    std::shared_ptr<RecordsListInteractorInput> interactor;

    RecordsListScreenMode currentState() const { return currentState_; }
    const DefaultConfiguratorDelegate& tableViewDelegate() const { return *tableViewDelegate_; }
    const DiffableConfiguratorDataSource& tableViewDataSource() const {
        return *tableViewDataSource_;
    }

private:
    void deleteRecord(IndexPath indexPath);

    RecordsListScreenMode currentState_ = RecordsListScreenMode::normal;
    std::shared_ptr<DefaultConfiguratorDelegate> tableViewDelegate_ =
        std::make_shared<DefaultConfiguratorDelegate>();
    std::shared_ptr<DiffableConfiguratorDataSource> tableViewDataSource_ =
        std::make_shared<DiffableConfiguratorDataSource>();
    std::function<void()> onClose_;
    std::function<void(const Record&)> onDetails_;
    std::function<void(const std::vector<Record>&, std::size_t)> onIncident_;
};

}  // namespace trovix
