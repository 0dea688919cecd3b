#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "Modules/Records/Details/BidirectionalIterator.h"
#include "Modules/Records/Details/Presenter/RecordDetailsPresenterIO.h"

namespace trovix {

class RecordDetailsPresenter final : public RecordDetailsPresenterInput,
                                     public RecordPlayerControlsViewDelegate,
                                     public RecordDetailsInteractorOutput,
                                     public std::enable_shared_from_this<RecordDetailsPresenter> {
public:
    RecordDetailsPresenter(std::vector<Record> records, std::size_t startIndex,
                           std::function<void(const Record&)> onShare)
        : recordsIterator(std::move(records), startIndex), onShare_(std::move(onShare)) {}

    // RecordDetailsPresenterInput
    void viewWillAppear() override;
    void viewDidAppear() override;
    void didTapScreen() override;
    void didSwipeLeft() override;
    void didSwipeRight() override;
    void didLeaveControlsUnused() override;
    void didTouchControls() override;

    // RecordPlayerControlsViewDelegate
    void didTapPlayPause() override;
    void didTapSave() override;
    void didTapExport() override;
    void didTapEarlier() override;
    void didTapLater() override;
    void didTapDelete() override;
    void didChangeTimeline(double value) override;
    void didFinishTimelineChange() override;

    // RecordDetailsInteractorOutput
    void didLoad(const RecordDetailsContent& content) override;
    void didSave(const Record& record) override;
    void didUpdateTime(double seconds) override;
    void didFinishPlaying() override;
    void didFailToPlay(const std::string& message) override;
    void showHint(const std::string& message) override;

    std::weak_ptr<RecordDetailsPresenterOutput> view;
    std::shared_ptr<RecordDetailsInteractorInput> interactor;
    // In the list's order: a swipe to the left brings the next one.
    BidirectionalIterator<Record> recordsIterator;

    bool isPlaying() const { return isPlaying_; }
    bool isInFullScreenMode() const { return isInFullScreenMode_; }

    static constexpr double kHintSeconds = 2.0;

private:
    void show(const Record& record);
    void togglePlay();
    // The lists run newest first; a list of one or of equal starts counts as that too.
    bool isNewestFirst() const;
    bool hasEarlier() const;
    bool hasLater() const;
    std::optional<Record> stepEarlier();
    std::optional<Record> stepLater();
    void deleteCurrent();

    bool isPlaying_ = false;
    bool shouldResumePlaying_ = false;
    bool isInFullScreenMode_ = false;
    bool isCurrentSaved_ = false;
    std::string currentTitle_;
    std::function<void(const Record&)> onShare_;
};

}  // namespace trovix
