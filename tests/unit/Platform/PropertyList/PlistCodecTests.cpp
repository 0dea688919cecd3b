#include <gtest/gtest.h>

#include <limits>

#include "Platform/PropertyList/PlistCodec.h"

namespace trovix {
namespace {

PlistValue sampleDocument() {
    return PlistValue(PlistValue::Dictionary{
        {"bool", true},
        {"negative", std::int64_t{-5}},
        {"large", std::numeric_limits<std::int64_t>::max()},
        {"smallest", std::numeric_limits<std::int64_t>::min()},
        {"real", 2.5},
        {"text",
         "Gr\xC3\xBC\xC3\x9F"
         "e"},
        {"data", PlistValue::Data{0, 1, 2, 255}},
        {"date", PlistValue::Date{1234}},  // XML keeps whole seconds only
        {"uid", PlistValue::Uid{7}},
        {"array", PlistValue::Array{1, "two", PlistValue::Dictionary{{"k", false}}}},
        {"empty", PlistValue::Dictionary{}},
    });
}

TEST(PlistCodecTest, BinaryAndXmlRoundTripKeepEveryType) {
    const auto document = sampleDocument();
    const auto binary = PlistCodec::toBinary(document);
    ASSERT_GT(binary.size(), 8u);
    EXPECT_EQ(std::string(binary.begin(), binary.begin() + 6), "bplist");
    EXPECT_EQ(PlistCodec::parse(binary), document);

    const auto xml = PlistCodec::toXml(document);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(xml.data());
    auto fromXml = PlistCodec::parse({bytes, xml.size()});
    ASSERT_TRUE(fromXml);
    // XML has no UID type; everything else must come back unchanged.
    auto expected = document;
    expected.as<PlistValue::Dictionary>()->erase("uid");
    fromXml->as<PlistValue::Dictionary>()->erase("uid");
    EXPECT_EQ(*fromXml, expected);
}

TEST(PlistCodecTest, DamagedInputGivesNoValue) {
    const auto binary = PlistCodec::toBinary(sampleDocument());
    std::vector<PlistValue::Data> damaged = {
        {},
        {'b', 'p', 'l', 'i', 's', 't', '0', '0'},
        PlistValue::Data(binary.begin(), binary.begin() + binary.size() / 2),
        {'<', '?', 'x', 'm', 'l'},
        PlistValue::Data(100, 0xFF),
    };
    for (std::size_t i = 0; i < damaged.size(); ++i) {
        EXPECT_FALSE(PlistCodec::parse(damaged[i]).has_value()) << "case " << i;
    }
}

TEST(PlistCodecTest, MissingFileGivesNoValue) {
    EXPECT_FALSE(PlistCodec::readFile("/nonexistent/trovix/Info.plist").has_value());
}

}  // namespace
}  // namespace trovix
