#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "MemoryDefaultsDomain.h"
#include "RecordingLogWriter.h"
#include "Utils/DefaultsStorage/DefaultsStorage.h"

namespace trovix::testing {

// A defaults storage over an in-memory store, and a logger that keeps its lines.
class SettingsFixture : public ::testing::Test {
protected:
    std::shared_ptr<MemoryDefaultsDomain> domain_ = std::make_shared<MemoryDefaultsDomain>();
    std::shared_ptr<DefaultsStorage> storage_ =
        std::make_shared<DefaultsStorage>(domain_, RecordingDefaultValues{});
    std::shared_ptr<RecordingLogWriter> logger_ = std::make_shared<RecordingLogWriter>();
};

}  // namespace trovix::testing
