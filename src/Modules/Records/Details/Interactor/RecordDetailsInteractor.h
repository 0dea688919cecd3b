#pragma once

#include <memory>

#include "Modules/Records/Details/Interactor/RecordDetailsInteractorIO.h"
#include "Platform/Locale/LocaleFormatters.h"
#include "Services/Analytics/IAnalyticsService.h"
#include "Services/RecordsManager/IRecordsManager.h"
#include "Utils/UserSettings/IUserSettings.h"

namespace trovix {

// Plays the records on one player (reused for each), saves and reports.
class RecordDetailsInteractor final : public RecordDetailsInteractorInput,
                                      public std::enable_shared_from_this<RecordDetailsInteractor> {
public:
    struct Dependencies {
        std::shared_ptr<IRecordsManager> recordsManager;
        std::shared_ptr<IUserSettings> settings;
        std::shared_ptr<IAnalyticsService> analytics;
        std::shared_ptr<IMoviePlayer> player;
        std::shared_ptr<const IDateFormatter> dateFormatter;
    };

    // Registers the player's time observer, so it is made through `make`.
    static std::shared_ptr<RecordDetailsInteractor> make(Dependencies dependencies);
    ~RecordDetailsInteractor() override;

    void load(const Record& record) override;
    void play() override;
    void pause() override;
    void seek(double seconds) override;
    void save(const Record& record) override;
    void deleteRecord(const Record& record) override;
    void trackExport() override;
    void showHintIfNeeded() override;

    std::weak_ptr<RecordDetailsInteractorOutput> output;

private:
    explicit RecordDetailsInteractor(Dependencies dependencies)
        : dependencies_(std::move(dependencies)) {}
    void timeObserved(double seconds);

    Dependencies dependencies_;
};

}  // namespace trovix
