/*
 * Mirrors the persistent layer of an in-memory settings store to disk. Construction fills the
 * argument layer and loads the file; afterwards lookups consult memory alone, while a write or an
 * effective removal changes memory first and then rewrites the whole file. The public methods take
 * one mutex, and the private helpers rely on it being held already. A failed save keeps the change
 * in memory and leaves a problem text behind.
 */
#include "Platform/Defaults/PlistDefaultsDomain.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <utility>

#include "Platform/PropertyList/PlistCodec.h"
#include "Platform/Storage/FileOperations.h"

namespace trovix {
namespace {

std::string errnoText() {
    return std::strerror(errno);
}

}  // namespace

PlistDefaultsDomain::PlistDefaultsDomain(std::filesystem::path file,
                                         PlistValue::Dictionary arguments)
    : file_(std::move(file)) {
    layers_.arguments = std::move(arguments);
    load();
}

// Runs without the mutex, since only the constructor calls it and no other thread can hold the
// object yet.
void PlistDefaultsDomain::load() {
    std::error_code error;
    std::filesystem::create_directories(file_.parent_path(), error);
    if (!std::filesystem::exists(file_, error)) {
        return;  // a fresh install
    }
    auto root = PlistCodec::readFile(file_);
    if (root) {
        // A file that parses but whose root is not a dictionary is set aside like an unreadable
        // one.
        if (auto* dictionary = root->as<PlistValue::Dictionary>()) {
            layers_.persistent = std::move(*dictionary);
            return;
        }
    }
    // Keep the damaged file for inspection, out of the way of the next save.
    auto aside = file_;
    aside += ".damaged";
    std::filesystem::rename(file_, aside, error);
    reportProblem("Settings file " + file_.string() + " is damaged; kept as " + aside.string() +
                  (error ? " (could not move it: " + error.message() + ")" : "") +
                  "; starting from defaults");
}

void PlistDefaultsDomain::reportProblem(std::string problem) {
    std::fprintf(stderr, "%s\n", problem.c_str());
    // Holds one problem at a time: a newer one replaces a text not yet taken.
    problem_ = std::move(problem);
}

std::optional<std::string> PlistDefaultsDomain::takeProblemReport() {
    std::lock_guard lock(mutex_);
    return std::exchange(problem_, std::nullopt);
}

std::optional<PlistValue> PlistDefaultsDomain::object(const std::string& key) const {
    std::lock_guard lock(mutex_);
    return layers_.lookup(key);
}

void PlistDefaultsDomain::setObject(const std::string& key, const PlistValue& value) {
    std::lock_guard lock(mutex_);
    // An argument for the same key still wins in object(), so the value written here may not be
    // the one read back during this run.
    layers_.persistent.insert_or_assign(key, value);
    save();
}

void PlistDefaultsDomain::removeObject(const std::string& key) {
    std::lock_guard lock(mutex_);
    // Removing an absent key skips the disk write; after a real removal, lookups can still find an
    // argument or registered value.
    if (layers_.persistent.erase(key) != 0) {
        save();
    }
}

void PlistDefaultsDomain::registerDefaults(const PlistValue::Dictionary& defaults) {
    std::lock_guard lock(mutex_);
    layers_.registerAll(defaults);
}

PlistValue::Dictionary PlistDefaultsDomain::dictionaryRepresentation() const {
    std::lock_guard lock(mutex_);
    return layers_.merged();
}

bool PlistDefaultsDomain::keepsChanges() const {
    std::lock_guard lock(mutex_);
    return !lastSaveFailed_;
}

void PlistDefaultsDomain::save() {
    // Set up front so that each early return below leaves it true.
    lastSaveFailed_ = true;  // until the file is in place
    const auto bytes = PlistCodec::toBinary(PlistValue(layers_.persistent));
    auto temporary = file_;
    temporary += ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        reportProblem("Cannot write settings to " + temporary.string() + ": " + errnoText());
        return;
    }
    // The sync comes before the rename, so the new name cannot reach the disk ahead of its
    // contents.
    const bool written =
        FileOperations::writeAll(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
    // Taken before close and unlink, which may overwrite errno.
    const std::string writeError = written ? std::string() : errnoText();
    ::close(fd);
    if (!written) {
        ::unlink(temporary.c_str());
        reportProblem("Cannot write settings to " + temporary.string() + ": " + writeError);
        return;
    }
    if (::rename(temporary.c_str(), file_.c_str()) != 0) {
        const std::string renameError = errnoText();
        ::unlink(temporary.c_str());
        reportProblem("Cannot replace " + file_.string() + ": " + renameError);
        return;
    }
    FileOperations::syncFolder(file_.parent_path());
    lastSaveFailed_ = false;
}

}  // namespace trovix
