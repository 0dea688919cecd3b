/*
 * Keeps a ledger of bytes written per card and turns it into a wear percentage and a replacement
 * date. The constructor restores the ledger from JSON, dropping entries it cannot use; add() books
 * bytes to a card and a day and marks the ledger dirty; the two save methods hand the whole ledger
 * to the store and clear the mark once it reports success. estimate() takes the count and daily
 * rate from the record and leaves the rest to rated(), which needs no ledger and can therefore be
 * used on an estimate already shown.
 */
#include "Services/CardHealth/CardWear.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

namespace trovix {
namespace {

constexpr double kSecondsPerDay = 86400;

}  // namespace

CardWear::CardWear(std::string savedJson, Store store) : store_(std::move(store)) {
    if (savedJson.empty()) {
        return;
    }
    // A ledger that cannot be read starts again: an estimate lost is better than a recorder
    // that does not start.
    const auto parsed = nlohmann::json::parse(savedJson, nullptr, false);
    // Parsing with exceptions off gives a discarded value for bad text, and is_object() turns that
    // down too.
    if (!parsed.is_object() || !parsed.contains("cards") || !parsed["cards"].is_array()) {
        return;
    }
    for (const auto& card : parsed["cards"]) {
        if (!card.is_object() || !card.value("uuid", nlohmann::json()).is_string()) {
            continue;
        }
        CardWearRecord record;
        record.uuid = card["uuid"].get<std::string>();
        // A missing or non-integer value reads as 0, and a negative one is raised to 0.
        const auto number = [&](const char* key) {
            const auto value = card.value(key, nlohmann::json());
            return value.is_number_integer() ? std::max<std::int64_t>(0, value.get<std::int64_t>())
                                             : 0;
        };
        record.capacity = number("capacity");
        record.bytesWritten = number("written");
        if (card.contains("days") && card["days"].is_array()) {
            for (const auto& day : card["days"]) {
                // Days must rise strictly, as add() and the rate rely on: of saved days 10, 12, 11
                // the last is dropped.
                if (day.is_array() && day.size() == 2 && day[0].is_number_integer() &&
                    day[1].is_number_integer() &&
                    (record.days.empty() ||
                     day[0].get<std::int64_t>() > record.days.back().first)) {
                    record.days.emplace_back(day[0].get<std::int64_t>(),
                                             std::max<std::int64_t>(0, day[1].get<std::int64_t>()));
                }
            }
        }
        // The raw capacity is looked at again because number() has already turned a missing or
        // negative one into 0; such a card is left out. Of two entries with one UUID the later
        // wins.
        if (!record.uuid.empty() && card.value("capacity", nlohmann::json()).is_number_integer() &&
            card["capacity"].get<std::int64_t>() >= 0) {
            cards_[record.uuid] = std::move(record);
        }
    }
}

std::int64_t CardWear::dayOf(Date date) {
    // Rounded down, not towards zero: half a day before the reference date is day -1, where a
    // plain cast would merge it with day 0.
    return static_cast<std::int64_t>(
        std::floor(date.timeIntervalSinceReferenceDate / kSecondsPerDay));
}

void CardWear::add(const std::string& uuid, std::int64_t capacity, std::int64_t bytes, Date now) {
    if (uuid.empty() || capacity < 0 || bytes <= 0) {
        return;
    }
    auto& record = cards_[uuid];
    // A card just inserted by the lookup has an empty UUID and is filled in here, the same way as
    // one whose capacity changed.
    if (record.uuid != uuid || record.capacity != capacity) {
        record = CardWearRecord{uuid, capacity, 0, {}};
    }
    record.bytesWritten += bytes;
    // A clock set back (no network time yet) never puts a day before the last one: the bytes
    // go to the last day, so the days stay in order and the rate never spans a negative time.
    const std::int64_t day = dayOf(now);
    if (record.days.empty() || day > record.days.back().first) {
        record.days.emplace_back(day, bytes);
    } else {
        record.days.back().second += bytes;
    }
    // Days without writing have no entry, so the 14 kept may span far more than two weeks. The
    // total in bytesWritten keeps what the dropped days held.
    if (record.days.size() > static_cast<std::size_t>(kRateDays)) {
        record.days.erase(record.days.begin(),
                          record.days.end() - static_cast<std::ptrdiff_t>(kRateDays));
    }
    dirty_ = true;
}

void CardWear::saveIfDue(Date now) {
    const double at = now.timeIntervalSinceReferenceDate;
    // A time before the last save counts as due; otherwise a clock set back would hold saving up
    // until it caught up again.
    if (!dirty_ || (lastSaved_ && at >= *lastSaved_ && at - *lastSaved_ < kSaveInterval)) {
        return;
    }
    if (store_ && store_(json())) {
        dirty_ = false;
    }
    // A failed write is tried again after the same minute, not after every segment.
    lastSaved_ = at;
}

void CardWear::save() {
    if (dirty_ && store_ && store_(json())) {
        dirty_ = false;
    }
}

const CardWearRecord* CardWear::find(const std::string& uuid) const {
    const auto found = cards_.find(uuid);
    return found == cards_.end() ? nullptr : &found->second;
}

CardWearEstimate CardWear::estimate(const std::string& uuid, std::int64_t capacity,
                                    double endurance, Date now) const {
    CardWearEstimate estimate;
    estimate.uuid = uuid;
    estimate.capacity = capacity;
    const auto* record = find(uuid);
    // Bytes counted under another capacity belong to another card: the estimate then stays at zero
    // bytes and no rate.
    if (record && record->capacity == capacity) {
        estimate.bytesWritten = record->bytesWritten;
        if (!record->days.empty()) {
            // Over the calendar days from the first kept day of use to today: days the car
            // stood still slow the rate down, as they slow the wear.
            const std::int64_t today = std::max(dayOf(now), record->days.back().first);
            // Both end days count, so the span is at least 1. With 10 GB written over days 10, 12
            // and 13 and today day 14, it is 5 days and the rate 2 GB a day.
            const auto span = static_cast<double>(today - record->days.front().first + 1);
            double bytes = 0;
            for (const auto& [day, written] : record->days) {
                bytes += static_cast<double>(written);
            }
            estimate.bytesPerDay = bytes / span;
        }
    }
    return rated(std::move(estimate), endurance, now);
}

CardWearEstimate CardWear::rated(CardWearEstimate estimate, double endurance, Date now) {
    // Zero, negative, infinite and NaN ratings fall back to the default, so the divisor below
    // stays positive.
    estimate.endurance = std::isfinite(endurance) && endurance > 0 ? endurance : kDefaultEndurance;
    // The estimate passed in may carry figures for an earlier rating; they are cleared so that an
    // early return leaves none behind.
    estimate.wearPercent = 0;
    estimate.replaceBy.reset();
    if (estimate.capacity <= 0) {
        return estimate;
    }
    const double rated = estimate.endurance * static_cast<double>(estimate.capacity);
    // A 64 GB card rated for 500 writes takes 32000 GB; with 8000 GB written it is at 25 percent.
    // At 100 GB a day the remaining 24000 GB last 240 days.
    estimate.wearPercent = 100.0 * static_cast<double>(estimate.bytesWritten) / rated;
    if (estimate.bytesPerDay <= 0) {
        return estimate;
    }
    // Past its rating a card has nothing left, and the date becomes now rather than one in the
    // past.
    const double left = std::max(0.0, rated - static_cast<double>(estimate.bytesWritten));
    estimate.replaceBy =
        Date{now.timeIntervalSinceReferenceDate + left / estimate.bytesPerDay * kSecondsPerDay};
    return estimate;
}

std::string CardWear::json() const {
    nlohmann::json cards = nlohmann::json::array();
    for (const auto& [uuid, record] : cards_) {
        nlohmann::json days = nlohmann::json::array();
        for (const auto& [day, bytes] : record.days) {
            // Two numbers become the array [day, bytes], the form the constructor reads back.
            days.push_back({day, bytes});
        }
        cards.push_back({{"uuid", uuid},
                         {"capacity", record.capacity},
                         {"written", record.bytesWritten},
                         {"days", days}});
    }
    return nlohmann::json{{"cards", cards}}.dump(1) + "\n";
}

}  // namespace trovix
