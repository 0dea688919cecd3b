#include "Services/RecordsManager/LoopJournal.h"

#include <algorithm>
#include <fstream>
#include <map>

namespace trovix {

std::vector<std::string> LoopJournal::read() {
    std::error_code error;
    if (std::filesystem::symlink_status(file_, error).type() !=
            std::filesystem::file_type::regular ||
        std::filesystem::file_size(file_, error) > kLargestFile) {
        return {};
    }
    std::vector<std::string> names;
    std::ifstream in(file_);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty()) {
            names.push_back(line);
        }
    }
    lines_ = names.size();
    return names;
}

void LoopJournal::append(const std::string& name) {
    std::ofstream(file_, std::ios::app) << name << '\n';
    ++lines_;
}

void LoopJournal::rewrite(const std::vector<std::string>& names) {
    auto temporary = file_;
    temporary += ".tmp";
    {
        std::ofstream out(temporary, std::ios::trunc);
        for (const auto& name : names) {
            out << name << '\n';
        }
        if (!out) {
            return;  // the old journal stays
        }
    }
    std::error_code error;
    std::filesystem::rename(temporary, file_, error);
    lines_ = names.size();
}

std::vector<Record> LoopJournal::inRecordedOrder(std::vector<Record> records,
                                                 const std::vector<std::string>& journal) {
    std::map<std::string, std::size_t> rank;
    for (std::size_t index = 0; index < journal.size(); ++index) {
        rank[journal[index]] = index;  // a name listed twice counts where it was last
    }
    std::vector<Record> listed;
    std::vector<Record> unlisted;
    for (auto& record : records) {
        (rank.contains(record.file.filename().string()) ? listed : unlisted)
            .push_back(std::move(record));
    }
    const auto rankOf = [&](const Record& record) { return rank[record.file.filename().string()]; };
    std::sort(listed.begin(), listed.end(),
              [&](const Record& a, const Record& b) { return rankOf(a) < rankOf(b); });
    std::stable_sort(unlisted.begin(), unlisted.end(),
                     [](const Record& a, const Record& b) { return a.start < b.start; });
    // after[i + 1]: the unlisted ones that go right after listed[i]; after[0]: before them all.
    std::vector<std::vector<Record>> after(listed.size() + 1);
    for (auto& record : unlisted) {
        std::size_t place = 0;
        for (std::size_t index = 0; index < listed.size(); ++index) {
            if (listed[index].start <= record.start) {
                place = index + 1;
            }
        }
        after[place].push_back(std::move(record));
    }
    std::vector<Record> oldestFirst;
    for (std::size_t index = 0; index <= listed.size(); ++index) {
        if (index > 0) {
            oldestFirst.push_back(std::move(listed[index - 1]));
        }
        for (auto& record : after[index]) {
            oldestFirst.push_back(std::move(record));
        }
    }
    return {std::make_move_iterator(oldestFirst.rbegin()),
            std::make_move_iterator(oldestFirst.rend())};
}

}  // namespace trovix
