#include "Modules/Records/Details/View/RecordDetailsAssembler.h"

#include "Modules/Records/Details/Interactor/RecordDetailsInteractor.h"
#include "Modules/Records/Details/Presenter/RecordDetailsPresenter.h"
#include "Modules/Records/Details/View/RecordDetailsViewController.h"
#include "Modules/Records/RecordDateFormatter.h"
#include "Platform/Media/QtMoviePlayer.h"

namespace trovix {

RecordDetailsViewController* RecordDetailsAssembler::assemble(
    IObjectsContainer& container, std::vector<Record> records, std::size_t startIndex,
    std::function<void(const Record&)> onShare) {
    auto* view = new RecordDetailsViewController();
    auto presenter = std::make_shared<RecordDetailsPresenter>(std::move(records), startIndex,
                                                              std::move(onShare));
    auto interactor = RecordDetailsInteractor::make(
        {container.resolve<IRecordsManager>(), container.resolve<IUserSettings>(),
         container.resolve<IAnalyticsService>(), std::make_shared<QtMoviePlayer>(),
         recordDateFormatter()});
    view->setPresenter(presenter, presenter);
    presenter->view = view->output();
    presenter->interactor = interactor;
    interactor->output = presenter;
    return view;
}

}  // namespace trovix
