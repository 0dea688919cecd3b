#include "Modules/Records/List/View/RecordsListAssembler.h"

#include "Modules/Records/List/Interactor/RecordsListInteractor.h"
#include "Modules/Records/List/Presenter/RecordsListPresenter.h"
#include "Modules/Records/List/View/RecordsListViewController.h"
#include "Modules/Records/RecordDateFormatter.h"

namespace trovix {

RecordsListViewController* RecordsListAssembler::assemble(
    IObjectsContainer& container, std::function<void()> onClose,
    std::function<void(const Record&)> onDetails,
    std::function<void(const std::vector<Record>&, std::size_t)> onIncident) {
    auto* view = new RecordsListViewController();
    auto presenter = std::make_shared<RecordsListPresenter>(
        std::move(onClose), std::move(onDetails), std::move(onIncident));
    auto interactor = std::make_shared<RecordsListInteractor>(
        container.resolve<IRecordsManager>(), container.resolve<IAnalyticsService>(),
        recordDateFormatter(), recordTimeFormatter());
    view->setPresenter(presenter);
    presenter->view = view->output();
    presenter->interactor = interactor;
    interactor->output = presenter;
    return view;
}

}  // namespace trovix
