#pragma once

#include <optional>
#include <string>

#include "UI/ImageKeys.h"
#include "UI/Table/ViewConfigurator.h"

namespace trovix {

// The reusable table views' models and sizes. The views themselves are widgets (declared here
// only by name), so a presenter can describe rows without a toolkit.
class SingleLineCell;
class SingleLineSelectionCell;
class AboutInfoCell;
class DescriptionMultilineCell;
class StorageStatisticsCell;
class PairingCell;
class TitleHeaderView;
class ThumbnailCell;

// Heights in pixels. Rows are taller than a phone's 44 points: a touch target in a car must be
// at least 9 mm (48 px at 130 dpi).
constexpr int kTableRowHeight = 56;
constexpr int kTitleHeaderHeight = 56;
constexpr int kTableSectionHeaderHeight = 30;
constexpr int kStorageStatisticsHeight = 211;
constexpr int kPairingQrSide = 264;
constexpr int kPairingHeight = kPairingQrSide + 24;
constexpr int kThumbnailRowHeight = 76;

struct SingleLineModel {
    std::string title;
    std::optional<std::string> subtitle;
    std::optional<ImageKeys> iconKey;
    bool isMoreShown = false;

    bool operator==(const SingleLineModel&) const = default;
};

// A row led by a movie's first picture (made in the background, kept for the next time),
// with a mark beside the title (a lock for what is kept) and a second line under it.
struct ThumbnailModel {
    std::string title;
    std::string subtitle;
    std::string movie;  // the file whose first picture leads the row; empty: none
    std::optional<ImageKeys> markKey;
    std::string accessibleName;  // what a screen reader says of the whole row
    std::string markName;        // and of the mark ("Kept")
    std::string pictureName;     // and of the picture
    bool isMoreShown = true;     // it leads further (its arrow, its highlight when tapped)

    bool operator==(const ThumbnailModel&) const = default;
};

struct SingleLineSelectionModel {
    enum class State { defaultState, selected };

    std::string title;
    State state = State::defaultState;

    bool operator==(const SingleLineSelectionModel&) const = default;
};

struct AboutInfoModel {
    std::string title;
    std::string info;

    bool operator==(const AboutInfoModel&) const = default;
};

// One share of the storage bar: its size as text and as a fraction (0…1) of the capacity.
struct UsedSpace {
    std::string size;
    double percent = 0;

    bool operator==(const UsedSpace&) const = default;
};

struct StorageStatisticsModel {
    std::string deviceName;
    std::string deviceCapacity;
    UsedSpace usedOtherApps;
    UsedSpace usedThisApp;
    UsedSpace usedTempVideosSize;
    UsedSpace available;

    bool operator==(const StorageStatisticsModel&) const = default;
};

// Pairing a phone while it is open: the QR code's text (the page's address with a one-time
// secret), the code to type, the time left ("Pairing closes in 2:59") and what to do.
struct PairingModel {
    std::string link;
    std::string codeTitle;
    std::string code;
    std::string timeLeft;
    std::string hint;

    bool operator==(const PairingModel&) const = default;
};

struct FontDescriptor {
    std::string name;  // "SFProText-Regular"
    double size = 0;

    bool operator==(const FontDescriptor&) const = default;
};

struct TitleHeaderModel {
    std::string text;
    FontDescriptor font;
    std::string color;  // a named colour

    bool operator==(const TitleHeaderModel&) const = default;
};

template <>
struct ViewTraits<SingleLineCell> {
    static constexpr const char* kReuseIdentifier = "SingleLineCell";
    static int height(const SingleLineModel&, int) { return kTableRowHeight; }
};

template <>
struct ViewTraits<SingleLineSelectionCell> {
    static constexpr const char* kReuseIdentifier = "SingleLineSelectionCell";
    static int height(const SingleLineSelectionModel&, int) { return kTableRowHeight; }
};

template <>
struct ViewTraits<AboutInfoCell> {
    static constexpr const char* kReuseIdentifier = "AboutInfoCell";
    static int height(const AboutInfoModel&, int) { return kTableRowHeight; }
};

// A paragraph as tall as its text needs at the table's width (the table measures the cell).
template <>
struct ViewTraits<DescriptionMultilineCell> {
    static constexpr const char* kReuseIdentifier = "DescriptionMultilineCell";
    static int height(const std::string&, int) { return IViewConfigurator::kAutomaticHeight; }
};

template <>
struct ViewTraits<StorageStatisticsCell> {
    static constexpr const char* kReuseIdentifier = "StorageStatisticsCell";
    static int height(const StorageStatisticsModel&, int) { return kStorageStatisticsHeight; }
};

template <>
struct ViewTraits<PairingCell> {
    static constexpr const char* kReuseIdentifier = "PairingCell";
    static int height(const PairingModel&, int) { return kPairingHeight; }
};

template <>
struct ViewTraits<ThumbnailCell> {
    static constexpr const char* kReuseIdentifier = "ThumbnailCell";
    static int height(const ThumbnailModel&, int) { return kThumbnailRowHeight; }
};

template <>
struct ViewTraits<TitleHeaderView> {
    static constexpr const char* kReuseIdentifier = "TitleHeaderView";
    static int height(const TitleHeaderModel&, int) { return kTitleHeaderHeight; }
};

}  // namespace trovix
