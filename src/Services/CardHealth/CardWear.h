#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Clock/WallClock.h"

namespace trovix {

// What one card has taken: the bytes written to it and how they spread over the days it was
// used, enough to say its wear and when it should be replaced.
struct CardWearRecord {
    std::string uuid;
    std::int64_t capacity = 0;  // bytes, as the file system gave them when it was first seen
    std::int64_t bytesWritten = 0;
    // Bytes written on each day of use (days since the reference date, UTC), oldest first;
    // only the last kRateDays days of use are kept.
    std::vector<std::pair<std::int64_t, std::int64_t>> days;

    bool operator==(const CardWearRecord&) const = default;
};

// A card's wear as it is shown.
struct CardWearEstimate {
    std::string uuid;
    std::int64_t capacity = 0;
    std::int64_t bytesWritten = 0;
    double endurance = 0;    // full writes the card is rated for
    double wearPercent = 0;  // of the endurance used; may pass 100
    double bytesPerDay = 0;  // at the current rate
    // When, at that rate, the endurance is used up; none while nothing is being written.
    std::optional<Date> replaceBy;

    bool operator==(const CardWearEstimate&) const = default;
};

// Counts the bytes written to each card and estimates its wear against its rated endurance.
// A card is known by its file system's UUID; the same UUID with another capacity is another
// card (a card cloned or formatted anew), so its count starts again. Kept as JSON through
// `store`, never more often than once a minute: the count is an estimate, and a card wears
// enough without its own ledger being rewritten after every segment. Not thread-safe.
class CardWear {
public:
    static constexpr int kRateDays = 14;         // days of use the rate is taken over
    static constexpr double kSaveInterval = 60;  // seconds
    // A card whose rating is not known is taken to last this many full writes: low for an SD
    // card, so that it is replaced too early rather than too late.
    static constexpr double kDefaultEndurance = 500;

    // `store` writes the whole ledger and says whether it was written.
    using Store = std::function<bool(const std::string& json)>;
    CardWear(std::string savedJson, Store store);

    // `bytes` more written at `now` to the card `uuid` of `capacity` bytes. An empty UUID or a
    // capacity of zero is not counted (nothing would know the card again).
    void add(const std::string& uuid, std::int64_t capacity, std::int64_t bytes, Date now);
    // Writes the ledger when it changed and a minute has passed since it was last written (or
    // the clock went back since).
    void saveIfDue(Date now);
    // Writes the ledger when it changed, whenever it was last written (a program ending).
    void save();

    // The card's wear against `endurance` full writes (the default when not a positive number);
    // a card never written to has none.
    CardWearEstimate estimate(const std::string& uuid, std::int64_t capacity, double endurance,
                              Date now) const;

    // `estimate` against another endurance: its wear and date told again from its bytes and
    // rate.
    static CardWearEstimate rated(CardWearEstimate estimate, double endurance, Date now);

    std::string json() const;
    const CardWearRecord* find(const std::string& uuid) const;
    // Day of `date` as days since the reference date (UTC).
    static std::int64_t dayOf(Date date);

private:
    std::map<std::string, CardWearRecord> cards_;
    Store store_;
    bool dirty_ = false;
    std::optional<double> lastSaved_;
};

}  // namespace trovix
