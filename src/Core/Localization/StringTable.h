#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace trovix {

// User-visible texts by key ("Recorder__Status_Recording"), read from a strings file of lines
// `"key" = "value";` (with \" \\ \n escapes; // comments and blank lines ignored). A key that
// is not in the table reads as "Not__found".
class StringTable {
public:
    static constexpr const char* kMissing = "Not__found";
    static constexpr const char* kMainTableName = "Localizable.strings";

    static StringTable parse(std::string_view text);
    // An unreadable file gives an empty table (every lookup then reads "Not__found").
    static StringTable load(const std::filesystem::path& file);
    // The program's table, in the Resources folder beside the executable; loaded once.
    static std::shared_ptr<const StringTable> main();

    std::string localized(std::string_view key) const;
    std::size_t size() const { return texts_.size(); }

private:
    std::unordered_map<std::string, std::string> texts_;
};

}  // namespace trovix
