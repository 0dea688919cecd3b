#include "Flow/App/AppDelegate.h"

#include <QGuiApplication>

#include "Core/DIContainer/DIContainer.h"
#include "Core/Logging/LogMacros.h"
#include "Engine/PhoneAccessService.h"
#include "Flow/Main/MainCoordinatorFactory.h"
#include "Modules/Main/Recorder/View/RecorderViewController.h"
#include "Services/CardHealth/CardHealth.h"
#include "Services/Evidence/SegmentEvidence.h"
#include "Services/RecordsManager/IRecordsManager.h"
#include "Services/SupportMail/MailAttachment.h"

namespace trovix {

AppDelegate::~AppDelegate() = default;

bool AppDelegate::didFinishLaunching(Setup setup) {
    window_ = std::make_unique<AppWindow>();
    IObjectsContainer& container = setup.container ? *setup.container : DIContainer::shared();
    launched_ = LaunchSequence::run(setup.options, setup.arguments, container);
    evidence_ = container.resolveOptional<SegmentEvidence>();
    card_ = container.resolveOptional<CardHealth>();
    if (const int removed = MailAttachment::removeLeftOver(); removed > 0 && launched_->logger) {
        TROVIX_LOG_INFO(launched_->logger, "Removed " + std::to_string(removed) +
                                               " attachment folders left by earlier support mails");
    }

    // The phone page: served on the recorder screen's engine once it is built, while on.
    if (setup.mainQueue) {
        PhoneAccessService::Config phone;
        if (setup.options.web) {
            phone.address = setup.options.web->address;
            phone.port = static_cast<std::uint16_t>(setup.options.web->port);
            phone.onForThisRun = true;
        }
        phone.sessionsFile = launched_->locations.settingsDirectory() / "phone-sessions";
        phone.thumbnailsFolder = launched_->locations.cachesDirectory() / "Thumbnails";
        phone.hostNames = setup.options.webNames;
        phone.card = card_;
        phoneAccess_ = PhoneAccessService::make(phone, container.resolve<IUserSettings>(),
                                                container.resolve<IRecordsManager>(),
                                                setup.mainQueue, launched_->logger);
        container.registerOptional<PhoneAccessService>(phoneAccess_);
    }

    currentOptions_.addReaction(SetActor<Options>::Action::onInsertion({Options::becomeActive}),
                                SetActor<Options>::ExecutionType::eternal, [this] {
                                    if (appCoordinator_) {
                                        appCoordinator_->didBecomeActive();
                                    }
                                });

    AppCoordinator::Factories factories{setup.launchFactory, setup.mainFactory};
    if (!factories.launch) {
        factories.launch = std::make_shared<LaunchCoordinatorFactory>();
    }
    if (!factories.main) {
        factories.main = std::make_shared<MainCoordinatorFactory>(
            setup.options, container, launched_->logger, setup.mainQueue);
    }
    appCoordinator_ = std::make_shared<AppCoordinator>(window_.get(), container, factories);
    appCoordinator_->setRecordsAtStart(setup.options.recordAtStart);
    appCoordinator_->start();
    return true;
}

void AppDelegate::willEnterForeground() {
    currentOptions_.insert(Options::becomeInactive);
    currentOptions_.remove(Options::becomeActive);
}

void AppDelegate::didBecomeActive() {
    currentOptions_.insert(Options::becomeActive);
    currentOptions_.remove(Options::becomeInactive);
}

void AppDelegate::willTerminate() {
    if (!appCoordinator_) {
        return;
    }
    // Phones first: none is left talking to a recorder that is finishing.
    if (phoneAccess_) {
        phoneAccess_->detach();
    }
    if (const auto main = appCoordinator_->mainCoordinator()) {
        if (auto* recorder = dynamic_cast<RecorderViewController*>(main->recorderController())) {
            recorder->finishBeforeQuit();
        }
    }
    if (evidence_) {
        evidence_->waitUntilDone();
    }
    if (card_) {
        card_->flush();  // what the last segments added to the card's wear
    }
    if (launched_ && launched_->logger) {
        TROVIX_LOG_INFO(launched_->logger, "Application ends");
        launched_->logger->flush();  // the logger outlives this delegate: write the end now
    }
}

void AppDelegate::followApplicationState(QGuiApplication& application) {
    auto previous = std::make_shared<Qt::ApplicationState>(application.applicationState());
    QObject::connect(
        &application, &QGuiApplication::applicationStateChanged, window_.get(),
        [this, previous](Qt::ApplicationState state) {
            const Qt::ApplicationState before = std::exchange(*previous, state);
            if (state != Qt::ApplicationActive) {
                return;
            }
            if (before == Qt::ApplicationHidden || before == Qt::ApplicationSuspended) {
                willEnterForeground();
            }
            didBecomeActive();
        });
    if (application.applicationState() == Qt::ApplicationActive) {
        didBecomeActive();
    }
}

}  // namespace trovix
