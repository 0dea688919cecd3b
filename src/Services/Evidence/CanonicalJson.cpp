/*
 * Turns JSON values into one reproducible text and reads JSON text while watching for repeated
 * keys. canonical first walks the value for floating-point numbers and then serialises it;
 * parseStrict uses parser events to follow the keys of each open object. Both turn the JSON
 * library's exceptions into an empty result.
 */
#include "Services/Evidence/CanonicalJson.h"

#include <set>
#include <vector>

namespace trovix::evidence {
namespace {

// Recurses through arrays and objects and stops at the first float, so [1, {"a": 2.0}] is refused
// although 2.0 is a whole number. Strings, booleans, null and empty containers pass.
bool onlyIntegers(const nlohmann::json& value) {
    if (value.is_number_float()) {
        return false;
    }
    if (value.is_structured()) {
        for (const auto& item : value) {
            if (!onlyIntegers(item)) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace

std::optional<std::string> canonical(const nlohmann::json& value) {
    if (!onlyIntegers(value)) {
        return std::nullopt;
    }
    try {
        // nlohmann's objects are ordered maps: dump() writes keys sorted, without spaces.
        return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;  // text that is not UTF-8
    }
}

std::optional<nlohmann::json> parseStrict(std::string_view text, std::string& error) {
    // One set per object still open, innermost last, so {"a": {"b": 1}, "b": 2} is accepted: the
    // inner set is dropped before the outer "b" arrives.
    std::vector<std::set<std::string>> keys;
    std::string duplicate;
    const nlohmann::json::parser_callback_t callback = [&](int, nlohmann::json::parse_event_t event,
                                                           nlohmann::json& parsed) {
        switch (event) {
            case nlohmann::json::parse_event_t::object_start:
                keys.emplace_back();
                break;
            case nlohmann::json::parse_event_t::object_end:
                if (!keys.empty()) {
                    keys.pop_back();
                }
                break;
            case nlohmann::json::parse_event_t::key:
                if (!keys.empty() && !keys.back().insert(parsed.get<std::string>()).second &&
                    duplicate.empty()) {
                    duplicate = parsed.get<std::string>();
                }
                break;
            default:
                break;
        }
        // Returning false would make the parser discard the element, so the callback keeps
        // everything and a repeated key is reported after parsing.
        return true;
    };
    nlohmann::json value;
    try {
        value = nlohmann::json::parse(text.begin(), text.end(), callback);
    } catch (const nlohmann::json::exception& exception) {
        error = std::string("not JSON: ") + exception.what();
        return std::nullopt;
    }
    if (!duplicate.empty()) {
        error = "the key \"" + duplicate + "\" is given twice in one object";
        return std::nullopt;
    }
    return value;
}

}  // namespace trovix::evidence
