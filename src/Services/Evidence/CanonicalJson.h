#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace trovix::evidence {

// What is hashed or signed is the canonical form of a JSON value, never the bytes of a file:
// object keys sorted by their bytes, no whitespace, strings in UTF-8 with only the escapes JSON
// requires, and numbers only as integers. Floating-point numbers are refused, because programs
// print them differently (1e2, 100.0, 100): quantities with decimals are kept as decimal text.
// This is the JSON canonicalization scheme of RFC 8785 for values of that kind, so another
// program can rebuild the exact bytes from the values alone, and a file pretty-printed, with its
// keys reordered or its line ends changed in transport, still checks.
std::optional<std::string> canonical(const nlohmann::json& value);

// Parses a whole document, refusing a key given twice in one object: two readers may keep
// different ones, and a checked value must be the one every reader sees. None, with `error`
// set, when the text is not such a document.
std::optional<nlohmann::json> parseStrict(std::string_view text, std::string& error);

}  // namespace trovix::evidence
