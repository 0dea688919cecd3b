#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "Platform/Clock/WallClock.h"

namespace trovix {

// One recorded segment. Records are equal when their files are.
struct Record {
    std::filesystem::path file;
    Date start;           // when its file name was made, just before its writer started
    double duration = 0;  // seconds; 0 while not measured

    bool operator==(const Record& other) const { return file == other.file; }

    // "<start>-=-<duration>.mov", six decimals each, a point as decimal separator whatever the
    // locale: 123.500000-=-60.250000.mov.
    static std::string fileName(Date start, double duration);

    // The record a segment file stands for: its name must hold exactly two numbers between
    // "-=-" separators (pieces that are not numbers are skipped). `duration`, when given,
    // replaces the one in the name.
    static std::optional<Record> fromFile(const std::filesystem::path& file,
                                          std::optional<double> duration = std::nullopt);
};

}  // namespace trovix
