/*
 * Ties each picture's enumerator to its resource name through one constant table, which is
 * searched in both directions. Both lookups scan the table from the start and can run at compile
 * time. A new picture needs an enumerator, a row in the table and a larger row count.
 */
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace trovix {

// The names of the application's pictures (SVG files of ours in the Qt resource).
enum class ImageKeys {
    icCommonBG,
    icCheckmark,
    icChevronR,
    icChevronL,
    recorderBottomBar,
    icCheckboxDefault,
    icCheckboxActive,
    icRecButtonDefault,
    icRecButtonActive,
    icRecButtonActiveBlink,
    icMoreConstrict,
    icMoreExpand,
    icFocusPoint,
    icOurApps,
    icEmail,
    icRateMe,
    icPlay,
    icPause,
    icPrevious,
    icNext,
    icTimelineThumb,
    icStar,
    icLock,
    onboardingBulletOverlay,
    onboardingBulletLoop,
    onboardingBulletExport,
    onboardingBulletDot,
    onboardingLoop,
    onboardingOverlay,
    onboardingExport,
};

// The names follow no single pattern ("ic_bottom_bar", "ic_timelineThumb"), so they are listed
// rather than derived. Row order is free, since the lookups compare keys instead of indexing. The
// count must equal the number of rows: more rows do not compile, while a count of 31 with 30 rows
// would add a zeroed row, pairing `icCommonBG` with an empty name that `imageKeyNamed` would then
// find.
constexpr std::array<std::pair<ImageKeys, std::string_view>, 30> kImageNames{{
    {ImageKeys::icCommonBG, "ic_common_bg"},
    {ImageKeys::icCheckmark, "ic_checkmark"},
    {ImageKeys::icChevronR, "ic_chevron_right"},
    {ImageKeys::icChevronL, "ic_chevron_left"},
    {ImageKeys::recorderBottomBar, "ic_bottom_bar"},
    {ImageKeys::icCheckboxDefault, "ic_checkbox_default"},
    {ImageKeys::icCheckboxActive, "ic_checkbox_active"},
    {ImageKeys::icRecButtonDefault, "ic_rec_btn_default"},
    {ImageKeys::icRecButtonActive, "ic_rec_btn_active"},
    {ImageKeys::icRecButtonActiveBlink, "ic_rec_btn_active_blink"},
    {ImageKeys::icMoreConstrict, "ic_more_constrict"},
    {ImageKeys::icMoreExpand, "ic_more_expand"},
    {ImageKeys::icFocusPoint, "ic_focus_point"},
    {ImageKeys::icOurApps, "ic_our_apps"},
    {ImageKeys::icEmail, "ic_email"},
    {ImageKeys::icRateMe, "ic_rate_me"},
    {ImageKeys::icPlay, "ic_play"},
    {ImageKeys::icPause, "ic_pause"},
    {ImageKeys::icPrevious, "ic_previous"},
    {ImageKeys::icNext, "ic_next"},
    {ImageKeys::icTimelineThumb, "ic_timelineThumb"},
    {ImageKeys::icStar, "ic_star"},
    {ImageKeys::icLock, "ic_lock"},
    {ImageKeys::onboardingBulletOverlay, "ic_bulletOverlay"},
    {ImageKeys::onboardingBulletLoop, "ic_bulletLoop"},
    {ImageKeys::onboardingBulletExport, "ic_bulletExport"},
    {ImageKeys::onboardingBulletDot, "ic_bulletDot"},
    {ImageKeys::onboardingLoop, "ic_onboardingLoop"},
    {ImageKeys::onboardingOverlay, "ic_onboardingOverlay"},
    {ImageKeys::onboardingExport, "ic_onboardingExport"},
}};

constexpr std::string_view imageName(ImageKeys key) {
    for (const auto& [candidate, name] : kImageNames) {
        if (candidate == key) {
            return name;
        }
    }
    // Reached only by a key without a row; the result is an empty view, not an error.
    return {};
}

// A name that is none of the pictures' gives no value.
constexpr std::optional<ImageKeys> imageKeyNamed(std::string_view name) {
    // The whole name must match, case included: "ic_play" gives `icPlay`, "ic_Play" gives nothing.
    for (const auto& [key, candidate] : kImageNames) {
        if (candidate == name) {
            return key;
        }
    }
    return std::nullopt;
}

}  // namespace trovix
