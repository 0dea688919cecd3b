#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "Services/RecordsManager/Record.h"
#include "UI/Table/IndexPath.h"

namespace trovix {

struct RecordsListData {
    struct RowItem {
        // A segment, or the time between two that was not recorded: footage lost, or a plain
        // break where the driver stopped; or a kept moment, which opens its first segment.
        enum class Kind { segment, loss, pause, incident };

        std::string title;     // the start, as the user's locale writes date and time
        std::string subtitle;  // the duration, minutes and seconds
        Kind kind = Kind::segment;
        std::string picture = {};         // an incident's: the movie its picture is made from
        std::string accessibleName = {};  // an incident's: the whole row in words
        bool opens = true;                // an incident's: false while none of its segments is kept

        bool operator==(const RowItem&) const = default;
    };
    // Section titles with their rows; the positions are the section and row of an IndexPath.
    std::vector<std::pair<std::string, std::vector<RowItem>>> items;
};

class RecordsListInteractorInput {
public:
    virtual ~RecordsListInteractorInput() = default;
    virtual void loadRecords() = 0;
    virtual void selectRecord(IndexPath indexPath) = 0;
    virtual void deleteRecord(IndexPath indexPath) = 0;
    // A saved segment's row (one kept on purpose, asked for before it is deleted).
    virtual bool isSavedRecord(IndexPath indexPath) const = 0;
    // How the row's segment is named to the driver: its start.
    virtual std::string recordTitle(IndexPath indexPath) const = 0;
    // The row's file (empty for a gap or no row): what a question asked about it is about.
    virtual std::filesystem::path recordFile(IndexPath indexPath) const = 0;
};

class RecordsListInteractorOutput {
public:
    virtual ~RecordsListInteractorOutput() = default;
    virtual void didLoadRecords(const RecordsListData& data) = 0;
    virtual void didSelectRecord(const Record& record) = 0;
    // An incident's row: its kept segments, newest first as the lists run, and the position of
    // the oldest, where it is watched from.
    virtual void didSelectIncident(const std::vector<Record>& segments, std::size_t oldest) {
        didSelectRecord(segments.at(oldest));
    }
};

}  // namespace trovix
