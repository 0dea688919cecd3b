#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "Platform/Bundle/MainBundle.h"
#include "Render/EglContext.h"

namespace trovix {
namespace {

std::string mappedFiles() {
    std::ifstream maps("/proc/self/maps");
    std::stringstream text;
    text << maps.rdbuf();
    return text.str();
}

TEST(RendererProbeTest, TheProbeProgramAnswersAndTheDriverStaysOutOfThisProcess) {
    if (!std::filesystem::exists(MainBundle::executableDirectory() / EglContext::kProbeProgram)) {
        GTEST_SKIP() << "no " << EglContext::kProbeProgram << " beside this test";
    }
    const auto asked = EglContext::probeRenderer();
    const std::string maps = mappedFiles();
    EXPECT_EQ(maps.find("libLLVM"), std::string::npos);
    EXPECT_EQ(maps.find("/dri/"), std::string::npos);
    EXPECT_EQ(maps.find("libgallium"), std::string::npos);
    // The same answer as a context made here.
    EXPECT_EQ(asked, EglContext::probeRendererHere());
}

}  // namespace
}  // namespace trovix
