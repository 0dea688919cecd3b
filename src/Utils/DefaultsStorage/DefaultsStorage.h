#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "Platform/Defaults/IDefaultsDomain.h"
#include "Utils/DefaultsStorage/IDefaultsStorage.h"
#include "Utils/DefaultsStorage/Storage.h"
#include "Utils/Settings/RecordingDefaultValues.h"

namespace trovix {

// The only persistent store of settings and user flags. Every value lives in the defaults
// store under "quillmoor.Trovix." + its key name; reads go to the store each time (no cache
// here) and answer the key's default when nothing usable is stored. Creating it registers the
// recording defaults and removes obsolete keys of our prefix.
class DefaultsStorage final : public IDefaultsStorage {
public:
    enum class Keys {
        recordAudio,
        videoResolution,
        videoCompression,
        videoFrameRate,
        segmentLength,
        segmentsInLoop,
        showSpeed,
        showCoordinates,
        showHeading,
        showTime,
        showRecording,
        measureSystem,
        isRecordTapHintShowed,
        appLaunches,
        isOnboardingShowed,
        isCameraFocusLocked,
        isSettingsMigratedFromV1,
        appVersionAtPreviousLaunch,
        appVersionAtCurrentLaunch,
    };
    static constexpr std::size_t kKeyCount = 19;
    static constexpr std::string_view kKeyPrefix = "quillmoor.Trovix.";

    static const std::array<Keys, kKeyCount>& allKeys();
    static std::string keyText(Keys key);

    DefaultsStorage(std::shared_ptr<IDefaultsDomain> domain,
                    const RecordingDefaultValues& defaults);

    bool recordAudio() const override { return recordAudio_.getterBlock(); }
    void setRecordAudio(bool value) override { recordAudio_.setterBlock(value); }
    bool showSpeed() const override { return showSpeed_.getterBlock(); }
    void setShowSpeed(bool value) override { showSpeed_.setterBlock(value); }
    bool showCoordinates() const override { return showCoordinates_.getterBlock(); }
    void setShowCoordinates(bool value) override { showCoordinates_.setterBlock(value); }
    bool showHeading() const override { return showHeading_.getterBlock(); }
    void setShowHeading(bool value) override { showHeading_.setterBlock(value); }
    bool showTime() const override { return showTime_.getterBlock(); }
    void setShowTime(bool value) override { showTime_.setterBlock(value); }
    bool showRecording() const override { return showRecording_.getterBlock(); }
    void setShowRecording(bool value) override { showRecording_.setterBlock(value); }
    VideoResolution videoResolution() const override { return videoResolution_.getterBlock(); }
    void setVideoResolution(VideoResolution value) override { videoResolution_.setterBlock(value); }
    VideoCompression videoCompression() const override { return videoCompression_.getterBlock(); }
    void setVideoCompression(VideoCompression value) override {
        videoCompression_.setterBlock(value);
    }
    std::int64_t videoFrameRate() const override { return videoFrameRate_.getterBlock(); }
    void setVideoFrameRate(std::int64_t value) override { videoFrameRate_.setterBlock(value); }
    double segmentLength() const override { return segmentLength_.getterBlock(); }
    void setSegmentLength(double value) override { segmentLength_.setterBlock(value); }
    std::int64_t segmentsInLoop() const override { return segmentsInLoop_.getterBlock(); }
    void setSegmentsInLoop(std::int64_t value) override { segmentsInLoop_.setterBlock(value); }

    MeasureSystem measureSystem() const override { return measureSystem_.getterBlock(); }
    void setMeasureSystem(MeasureSystem value) override { measureSystem_.setterBlock(value); }

    bool isRecordTapHintShowed() const override { return isRecordTapHintShowed_.getterBlock(); }
    void setIsRecordTapHintShowed(bool value) override {
        isRecordTapHintShowed_.setterBlock(value);
    }
    std::int64_t appLaunches() const override { return appLaunches_.getterBlock(); }
    void setAppLaunches(std::int64_t value) override { appLaunches_.setterBlock(value); }
    bool isOnboardingShowed() const override { return isOnboardingShowed_.getterBlock(); }
    void setIsOnboardingShowed(bool value) override { isOnboardingShowed_.setterBlock(value); }
    bool isCameraFocusLocked() const override { return isCameraFocusLocked_.getterBlock(); }
    void setIsCameraFocusLocked(bool value) override { isCameraFocusLocked_.setterBlock(value); }
    bool isSettingsMigratedFromV1() const override {
        return isSettingsMigratedFromV1_.getterBlock();
    }
    void setIsSettingsMigratedFromV1(bool value) override {
        isSettingsMigratedFromV1_.setterBlock(value);
    }
    std::optional<std::string> appVersionAtPreviousLaunch() const override {
        return appVersionAtPreviousLaunch_.getterBlock();
    }
    void setAppVersionAtPreviousLaunch(const std::optional<std::string>& value) override {
        appVersionAtPreviousLaunch_.setterBlock(value);
    }
    std::optional<std::string> appVersionAtCurrentLaunch() const override {
        return appVersionAtCurrentLaunch_.getterBlock();
    }
    void setAppVersionAtCurrentLaunch(const std::optional<std::string>& value) override {
        appVersionAtCurrentLaunch_.setterBlock(value);
    }

private:
    template <typename T>
    Storage<T> storage(Keys key, T defaultValue, bool registerDefault) {
        return Storage<T>::make(domain_, keyText(key), std::move(defaultValue), registerDefault);
    }
    void removeObsoleteKeys();

    std::shared_ptr<IDefaultsDomain> domain_;
    Storage<bool> recordAudio_;
    Storage<bool> showSpeed_;
    Storage<bool> showCoordinates_;
    Storage<bool> showHeading_;
    Storage<bool> showTime_;
    Storage<bool> showRecording_;
    Storage<VideoResolution> videoResolution_;
    Storage<VideoCompression> videoCompression_;
    Storage<std::int64_t> videoFrameRate_;
    Storage<double> segmentLength_;
    Storage<std::int64_t> segmentsInLoop_;
    Storage<MeasureSystem> measureSystem_;
    Storage<bool> isRecordTapHintShowed_;
    Storage<std::int64_t> appLaunches_;
    Storage<bool> isOnboardingShowed_;
    Storage<bool> isCameraFocusLocked_;
    Storage<bool> isSettingsMigratedFromV1_;
    Storage<std::optional<std::string>> appVersionAtPreviousLaunch_;
    Storage<std::optional<std::string>> appVersionAtCurrentLaunch_;
};

}  // namespace trovix
