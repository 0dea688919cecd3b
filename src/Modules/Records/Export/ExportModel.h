#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace trovix {

// What is handed to the export sheet: the files to copy, and a subject for targets that take
// one (none here do; kept for the model's shape).
struct ExportModel {
    struct Content {
        std::filesystem::path file;
        // The name it is copied under; empty: the one PeopleNames::forFile gives it.
        std::string name = {};
    };

    std::string subject;
    std::vector<std::filesystem::path> activityItems;
    std::vector<std::string> names;  // one for each item

    static ExportModel make(std::vector<Content> contents) {
        ExportModel model;
        for (auto& content : contents) {
            model.activityItems.push_back(std::move(content.file));
            model.names.push_back(std::move(content.name));
        }
        return model;
    }
};

// How the sheet ended: copied (the activity type is where to), or cancelled.
struct SharingActivityResult {
    enum class Kind { completed, cancelled };
    Kind kind = Kind::cancelled;
    std::optional<std::string> activityType;
    // The copy went to a removable drive, which may now be pulled out.
    bool onRemovableDrive = false;
};

}  // namespace trovix
