#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "Platform/Defaults/DefaultsLayers.h"
#include "Platform/Defaults/IDefaultsDomain.h"

namespace trovix {

// The defaults store kept in one property-list file per user (read as binary or XML, written
// as binary). The file is read once, at construction; afterwards reads come from memory.
// Every change is written at once and atomically: a temporary file in the same folder is
// synced and renamed over the old one, so a crash or power cut leaves either the old or the
// new file, never a damaged one.
class PlistDefaultsDomain final : public IDefaultsDomain {
public:
    static constexpr const char* kFileName = "com.quillmoor.Trovix.plist";

    // `file` is the full path of the store; its folder is created when missing. A damaged
    // file is moved aside to "<name>.damaged" and the store starts empty. `arguments` win over
    // stored values for this run and are never written to the file.
    explicit PlistDefaultsDomain(std::filesystem::path file, PlistValue::Dictionary arguments = {});

    std::optional<PlistValue> object(const std::string& key) const override;
    void setObject(const std::string& key, const PlistValue& value) override;
    void removeObject(const std::string& key) override;
    void registerDefaults(const PlistValue::Dictionary& defaults) override;
    PlistValue::Dictionary dictionaryRepresentation() const override;
    bool keepsChanges() const override;

    // What went wrong while loading or saving the file, for the log once one exists (the store
    // is created before the logger). Reading it clears it.
    std::optional<std::string> takeProblemReport();

private:
    void load();
    void save();  // with mutex_ held
    void reportProblem(std::string problem);

    const std::filesystem::path file_;
    mutable std::mutex mutex_;
    DefaultsLayers layers_;               // guarded by mutex_
    std::optional<std::string> problem_;  // guarded by mutex_
    bool lastSaveFailed_ = false;         // guarded by mutex_
};

}  // namespace trovix
