#include "Platform/Locale/LocaleFormatters.h"

#include <unicode/datefmt.h>
#include <unicode/numfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cmath>
#include <mutex>

namespace trovix {
namespace {

std::string utf8(const icu::UnicodeString& text) {
    std::string result;
    text.toUTF8String(result);
    return result;
}

// ICU formatters are not safe for concurrent use; the overlay asks from one queue, but a lock
// keeps any second caller correct.
class IcuDateFormatter final : public IDateFormatter {
public:
    explicit IcuDateFormatter(std::unique_ptr<icu::DateFormat> format)
        : format_(std::move(format)) {}

    std::string string(Date date) const override {
        if (!format_) {
            return {};
        }
        const UDate milliseconds =
            (date.timeIntervalSinceReferenceDate + kReferenceDateUnixSeconds) * 1000.0;
        icu::UnicodeString text;
        std::lock_guard lock(mutex_);
        format_->format(milliseconds, text);
        return utf8(text);
    }

private:
    std::unique_ptr<icu::DateFormat> format_;
    mutable std::mutex mutex_;
};

class IcuNumberFormatter final : public INumberFormatter {
public:
    explicit IcuNumberFormatter(std::unique_ptr<icu::NumberFormat> format)
        : format_(std::move(format)) {}

    std::optional<std::string> string(double value) const override {
        if (!format_ || !std::isfinite(value)) {
            return std::nullopt;
        }
        icu::UnicodeString text;
        std::lock_guard lock(mutex_);
        format_->format(value, text);
        return utf8(text);
    }

private:
    std::unique_ptr<icu::NumberFormat> format_;
    mutable std::mutex mutex_;
};

}  // namespace

std::unique_ptr<IDateFormatter> makeDateFormatter(const std::string& localeIdentifier,
                                                  const std::string& timeZone) {
    const icu::Locale locale(localeIdentifier.c_str());
    std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateTimeInstance(
        icu::DateFormat::kShort, icu::DateFormat::kMedium, locale));
    if (format && !timeZone.empty()) {
        format->adoptTimeZone(
            icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZone)));
    }
    return std::make_unique<IcuDateFormatter>(std::move(format));
}

std::unique_ptr<IDateFormatter> makeTimeFormatter(const std::string& localeIdentifier,
                                                  const std::string& timeZone) {
    std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createTimeInstance(
        icu::DateFormat::kMedium, icu::Locale(localeIdentifier.c_str())));
    if (format && !timeZone.empty()) {
        format->adoptTimeZone(
            icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZone)));
    }
    return std::make_unique<IcuDateFormatter>(std::move(format));
}

std::unique_ptr<INumberFormatter> makeNumberFormatter(const std::string& localeIdentifier) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> format(
        icu::NumberFormat::createInstance(icu::Locale(localeIdentifier.c_str()), status));
    if (U_FAILURE(status)) {
        format.reset();
    }
    if (format) {
        format->setMinimumFractionDigits(1);
        format->setMaximumFractionDigits(1);
    }
    return std::make_unique<IcuNumberFormatter>(std::move(format));
}

}  // namespace trovix
