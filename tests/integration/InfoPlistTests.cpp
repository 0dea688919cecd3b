/*
 * Reads the generated property list twice, once raw and once through the environment provider, to
 * check that the values survive the build and that the provider cleans them up. The raw pass shows
 * that the escapes are really there, which gives the later check for their absence its meaning.
 */
#include <gtest/gtest.h>

#include "Core/Environment/EnvironmentProvider.h"
#include "Platform/Bundle/MainBundle.h"
#include "Platform/PropertyList/PlistCodec.h"
#include "TemporaryDirectory.h"

namespace trovix {
namespace {

// The Info.plist the build generated beside this test program.
TEST(InfoPlistTest, BuildGeneratedDictionaryFeedsTheEnvironment) {
    const auto path = MainBundle::infoPlistPath();
    ASSERT_TRUE(std::filesystem::exists(path)) << path;

    // The addresses are stored with escaped slashes, as the build writes them.
    const auto raw = MainBundle::readInfoDictionary(path);
    ASSERT_TRUE(raw);
    const auto* terms = raw->at("TERMS_URL").as<std::string>();
    ASSERT_NE(terms, nullptr);
    EXPECT_NE(terms->find("\\/"), std::string::npos) << *terms;

    EnvironmentProvider provider;
    EXPECT_EQ(provider.appName(), "Trovix");
    EXPECT_EQ(provider.termsURL().scheme(), "https");
    EXPECT_EQ(provider.termsURL().string().find('\\'), std::string::npos);
    EXPECT_EQ(provider.privacyURL().scheme(), "https");
    EXPECT_EQ(provider.moreAppsURL().scheme(), "https");
    EXPECT_EQ(provider.storeProductURL().scheme(), "https");
    // The expected mode is a number set when the test is compiled.
    EXPECT_EQ(provider.isDebugMode(), TROVIX_EXPECT_DEBUG != 0);

    const std::string version = provider.appVersion();
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // For a project version of 1.2, "1.2 (7)" passes and "11.2 (7)" does not.
    EXPECT_EQ(version.rfind(TROVIX_PROJECT_VERSION " (", 0), 0u) << version;
    EXPECT_EQ(version.back(), ')');
}

}  // namespace
}  // namespace trovix
