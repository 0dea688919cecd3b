/*
 * Turns a strings file into a hash map from key to text and answers lookups from it. Loading reads
 * the whole file, then parsing goes line by line with one position that the helpers move forward
 * in turn. A line that fails at some step is skipped without a report and costs only its own
 * entry.
 */
#include "Core/Localization/StringTable.h"

#include <fstream>
#include <optional>
#include <sstream>

#include "Platform/Bundle/MainBundle.h"

namespace trovix {
namespace {

// Reads a quoted string starting at `position` (which must be at the opening quote); leaves
// `position` after the closing quote.
std::optional<std::string> quoted(std::string_view line, std::size_t& position) {
    if (position >= line.size() || line[position] != '"') {
        return std::nullopt;
    }
    std::string text;
    for (++position; position < line.size(); ++position) {
        const char c = line[position];
        if (c == '"') {
            ++position;
            return text;
        }
        // The character after a backslash is taken at once, so \" does not end the string. A
        // backslash that ends the line is kept as text, and the string then counts as
        // unterminated.
        if (c == '\\' && position + 1 < line.size()) {
            const char escaped = line[++position];
            text.push_back(escaped == 'n' ? '\n' : escaped);
        } else {
            text.push_back(c);
        }
    }
    return std::nullopt;  // unterminated
}

void skipBlanks(std::string_view line, std::size_t& position) {
    while (position < line.size() && (line[position] == ' ' || line[position] == '\t')) {
        ++position;
    }
}

}  // namespace

StringTable StringTable::parse(std::string_view text) {
    StringTable table;
    std::istringstream lines{std::string(text)};
    std::string line;
    while (std::getline(lines, line)) {
        std::size_t position = 0;
        skipBlanks(line, position);
        auto key = quoted(line, position);
        if (!key) {
            continue;  // blank, comment or malformed line
        }
        skipBlanks(line, position);
        if (position >= line.size() || line[position] != '=') {
            continue;
        }
        ++position;
        skipBlanks(line, position);
        auto value = quoted(line, position);
        // Whatever follows the closing quote is not looked at, including the semicolon or a
        // carriage return. When a key repeats, the later line wins.
        if (value) {
            table.texts_.insert_or_assign(std::move(*key), std::move(*value));
        }
    }
    return table;
}

StringTable StringTable::load(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    if (!stream) {
        return {};
    }
    std::ostringstream contents;
    contents << stream.rdbuf();
    return parse(contents.str());
}

std::shared_ptr<const StringTable> StringTable::main() {
    // Callers that arrive during the first load wait for it; the table is const afterwards, so
    // reading it needs no lock.
    static const auto table = std::make_shared<const StringTable>(
        load(MainBundle::resourcesDirectory() / kMainTableName));
    return table;
}

std::string StringTable::localized(std::string_view key) const {
    const auto found = texts_.find(std::string(key));
    return found != texts_.end() ? found->second : std::string(kMissing);
}

}  // namespace trovix
