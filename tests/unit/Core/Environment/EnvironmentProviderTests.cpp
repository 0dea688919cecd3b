/*
 * Follows a setting from the plist dictionary to its typed value: EnvironmentVariable converts one
 * PlistValue, Environment adds the key and a default, and EnvironmentProvider offers the named
 * values and stops the program when a required one is unusable. The tests share the dictionary
 * with the provider and change single keys in it, which shows what is read again on each call and
 * what is kept.
 */
#include <gtest/gtest.h>

#include "Core/Environment/EnvironmentProvider.h"
#include "TemporaryDirectory.h"

namespace trovix {
namespace {

// Builds a new dictionary on each call, so a test may edit or erase keys without touching another
// test. TERMS_URL is stored with a backslash before each slash while the other addresses are
// plain, so reading both kinds also proves the unescaping.
std::shared_ptr<InfoDictionary> completeDictionary() {
    return std::make_shared<InfoDictionary>(InfoDictionary{
        {"CFBundleName", "Trovix"},
        {"CFBundleShortVersionString", "3.1"},
        {"CFBundleVersion", "120"},
        {"DEBUG_MOID", "0"},
        {"TERMS_URL", "https:\\/\\/example.com\\/terms"},
        {"PRIVACY_URL", "https://example.com/privacy"},
        {"MOREAPPS_URL", "https://example.com/apps"},
        {"STORE_PRODUCT_URL", "https://example.com/product"},
    });
}

// A flag is true for the text "1" alone: "true" and "YES" are valid text and give false, not an
// absent value. A plist boolean or integer gives an absent value even when it holds true or 1.
TEST(EnvironmentVariableTest, ConversionsAcceptOnlyText) {
    struct Case {
        const char* description;
        PlistValue value;
        std::optional<bool> flag;
        std::optional<std::string> url;
    };
    const std::vector<Case> cases = {
        {"text 1", "1", true, "1"},
        {"text 0", "0", false, "0"},
        {"text true", "true", false, "true"},
        {"text YES", "YES", false, "YES"},
        {"empty text", "", false, std::nullopt},
        {"escaped slashes", "https:\\/\\/a.b\\/c", false, "https://a.b/c"},
        {"not an address", "has blanks in it", false, std::nullopt},
        {"plist boolean", PlistValue(true), std::nullopt, std::nullopt},
        {"plist integer", PlistValue(std::int64_t{1}), std::nullopt, std::nullopt},
        {"plist dictionary", PlistValue(PlistValue::Dictionary{}), std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        EXPECT_EQ(EnvironmentVariable<bool>::environmentValue(c.value), c.flag);
        const auto url = EnvironmentVariable<Url>::environmentValue(c.value);
        // Compared as optional text, so a refused address matches a case whose expected url is
        // absent.
        EXPECT_EQ(url ? std::optional(url->string()) : std::nullopt, c.url);
        EXPECT_EQ(EnvironmentVariable<std::string>::environmentValue(c.value).has_value(),
                  c.value.is<std::string>());
    }
}

TEST(EnvironmentTest, MissingOrUnusableValueFallsBackToDefault) {
    auto dictionary = std::make_shared<InfoDictionary>(InfoDictionary{{"FLAG", PlistValue(true)}});
    EXPECT_TRUE((Environment<bool>{"FLAG", dictionary, true}.value()));
    EXPECT_FALSE((Environment<bool>{"MISSING", dictionary, false}.value()));
}

TEST(EnvironmentProviderTest, ReadsEveryValue) {
    EnvironmentProvider provider(completeDictionary());
    EXPECT_EQ(provider.appName(), "Trovix");
    EXPECT_EQ(provider.appVersion(), "3.1 (120)");
    EXPECT_FALSE(provider.isDebugMode());
    EXPECT_EQ(provider.termsURL().string(), "https://example.com/terms");
    EXPECT_EQ(provider.privacyURL().string(), "https://example.com/privacy");
    EXPECT_EQ(provider.moreAppsURL().string(), "https://example.com/apps");
    EXPECT_EQ(provider.storeProductURL().string(), "https://example.com/product");
}

// The version text is joined from two keys, "3.1" and "120" giving "3.1 (120)", and stays as it
// was first read. The name and the debug flag follow later edits of the shared dictionary.
TEST(EnvironmentProviderTest, VersionIsKeptWhileOtherValuesAreReadAgain) {
    auto dictionary = completeDictionary();
    EnvironmentProvider provider(dictionary);
    EXPECT_EQ(provider.appVersion(), "3.1 (120)");
    EXPECT_EQ(provider.appName(), "Trovix");

    (*dictionary)["CFBundleShortVersionString"] = "9.9";
    (*dictionary)["CFBundleName"] = "Renamed";
    (*dictionary)["DEBUG_MOID"] = "1";
    EXPECT_EQ(provider.appVersion(), "3.1 (120)");
    EXPECT_EQ(provider.appName(), "Renamed");
    EXPECT_TRUE(provider.isDebugMode());
}

class EnvironmentProviderDeathTest : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(EnvironmentProviderDeathTest, UnusableRequiredValueStopsNamingTheKey) {
    struct Case {
        const char* key;
        std::optional<PlistValue> value;  // absent: remove the key
    };
    const std::vector<Case> cases = {
        {"DEBUG_MOID", std::nullopt},
        {"DEBUG_MOID", PlistValue(true)},
        {"TERMS_URL", PlistValue("not an address")},
        {"TERMS_URL", std::nullopt},
        {"CFBundleVersion", PlistValue(std::int64_t{120})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        auto dictionary = completeDictionary();
        if (c.value) {
            (*dictionary)[c.key] = *c.value;
        } else {
            dictionary->erase(c.key);
        }
        // Built outside the death check on purpose of order: construction has to survive an
        // unusable value, and only the getter that needs the value may stop.
        EnvironmentProvider provider(dictionary);
        const std::string expected = std::string(c.key) + " not set in plist for this environment";
        // The getters run in turn until one stops, and the message must name the altered key. With
        // CFBundleVersion stored as an integer, the first two return normally and appVersion
        // stops.
        EXPECT_DEATH(
            {
                (void)provider.isDebugMode();
                (void)provider.termsURL();
                (void)provider.appVersion();
            },
            expected);
    }
}

TEST_F(EnvironmentProviderDeathTest, MissingOrDamagedInfoFileStops) {
    testing::TemporaryDirectory directory;
    EXPECT_DEATH(loadInfoDictionaryOrStop(directory.path() / "Info.plist"), "Plist file not found");
    const auto damaged = directory.path() / "Damaged.plist";
    testing::writeFileOfSize(damaged, 64);
    // A file that exists but cannot be read as a plist ends with the same message as a missing
    // one.
    EXPECT_DEATH(loadInfoDictionaryOrStop(damaged), "Plist file not found");
}

}  // namespace
}  // namespace trovix
