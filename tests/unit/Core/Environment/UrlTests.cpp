/*
 * Runs Url::parse over a table of texts: accepted ones keep their text unchanged, percent escapes
 * included, and report their scheme, which is empty for a relative path.
 */
#include <gtest/gtest.h>

#include "Core/Environment/Url.h"

namespace trovix {
namespace {

TEST(UrlTest, ParsesAddressesAndRefusesMalformedText) {
    struct Case {
        const char* text;
        bool parses;
        const char* scheme;
    };
    // A percent sign needs two hex digits after it, so %2F passes while %zz and %4 are refused.
    // Raw bytes outside ASCII are refused too.
    const std::vector<Case> cases = {
        {"https://quillmoor.com/trovix/terms", true, "https"},
        {"mailto:support@quillmoor.com?subject=Hi%20there", true, "mailto"},
        {"relative/path", true, ""},
        {"https://host/a%2Fb", true, "https"},
        {"", false, ""},
        {"https://host/with space", false, ""},
        {"https://host/\"quoted\"", false, ""},
        {"https://host/<tag>", false, ""},
        {"https://host/%zz", false, ""},
        {"https://host/%4", false, ""},
        {"https://h\xC3\xA9st/", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto url = Url::parse(c.text);
        ASSERT_EQ(url.has_value(), c.parses);
        if (url) {
            EXPECT_EQ(url->string(), c.text);
            EXPECT_EQ(url->scheme(), c.scheme);
        }
    }
}

}  // namespace
}  // namespace trovix
