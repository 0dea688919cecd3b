#include <gtest/gtest.h>

#include "Platform/PropertyList/BinaryPlistReader.h"
#include "Platform/PropertyList/PlistCodec.h"

namespace trovix {
namespace {

using Bytes = std::vector<std::uint8_t>;

void append(Bytes& to, const Bytes& bytes) {
    for (const auto byte : bytes) {
        to.push_back(byte);
    }
}

// Assembles a binary plist from encoded objects (one-byte offsets and references).
Bytes binaryPlist(const std::vector<Bytes>& objects, std::uint8_t top = 0) {
    Bytes file = {'b', 'p', 'l', 'i', 's', 't', '0', '0'};
    Bytes offsets;
    for (const auto& object : objects) {
        offsets.push_back(static_cast<std::uint8_t>(file.size()));
        append(file, object);
    }
    const auto tableOffset = static_cast<std::uint8_t>(file.size());
    append(file, offsets);
    Bytes trailer(32, 0);
    trailer[6] = 1;  // offset size
    trailer[7] = 1;  // reference size
    trailer[15] = static_cast<std::uint8_t>(objects.size());
    trailer[23] = top;
    trailer[31] = tableOffset;
    append(file, trailer);
    return file;
}

Bytes ascii(const std::string& text) {
    Bytes object = {static_cast<std::uint8_t>(0x50 | text.size())};
    append(object, Bytes(text.begin(), text.end()));
    return object;
}

TEST(BinaryPlistReaderTest, TextWithNulBytesIsKeptWhole) {
    // A key and a value holding NUL: libplist 2.2 aborts the process on these.
    const auto file =
        binaryPlist({{0xD1, 1, 2}, ascii(std::string("a\0b", 3)), ascii(std::string("x\0", 2))});
    const auto value = PlistCodec::parse(file);
    ASSERT_TRUE(value);
    const auto& dictionary = *value->as<PlistValue::Dictionary>();
    EXPECT_EQ(dictionary.at(std::string("a\0b", 3)), PlistValue(std::string("x\0", 2)));
}

TEST(BinaryPlistReaderTest, ReadsScalarsOfEverySize) {
    const auto file = binaryPlist({
        {0xA8, 1, 2, 3, 4, 5, 6, 7, 8},
        {0x10, 0xFF},                                            // 1-byte unsigned
        {0x13, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFB},  // 8-byte signed: -5
        {0x22, 0x3F, 0xC0, 0x00, 0x00},                          // float 1.5
        {0x09},                                                  // true
        {0x61, 0x00, 0xE9},                                      // UTF-16 "é"
        {0x62, 0xD8, 0x3D, 0xDE, 0x00},                          // UTF-16 surrogate pair
        {0x80, 0x07},                                            // UID 7
        {0x42, 0x01, 0x02},                                      // data
    });
    const auto value = PlistCodec::parse(file);
    ASSERT_TRUE(value);
    const PlistValue::Array expected = {
        std::int64_t{255},  std::int64_t{-5},      1.5, true, "\xC3\xA9", "\xF0\x9F\x98\x80",
        PlistValue::Uid{7}, PlistValue::Data{1, 2}};
    EXPECT_EQ(*value, PlistValue(expected));
}

TEST(BinaryPlistReaderTest, HostileFilesGiveNoValue) {
    const auto valid = binaryPlist({ascii("ok")});
    struct Case {
        const char* description;
        Bytes bytes;
    };
    const std::vector<Case> cases = {
        {"array containing itself", binaryPlist({{0xA1, 0}})},
        {"two arrays containing each other", binaryPlist({{0xA1, 1}, {0xA1, 0}})},
        {"reference out of range", binaryPlist({{0xA1, 9}})},
        {"top object out of range", binaryPlist({ascii("x")}, 3)},
        {"string longer than the file", binaryPlist({{0x5E, 'a'}})},
        {"huge count", binaryPlist({{0xAF, 0x13, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}})},
        {"non-text key", binaryPlist({{0xD1, 1, 1}, {0x10, 0x01}})},
        {"lone low surrogate", binaryPlist({{0x61, 0xDC, 0x00}})},
        {"unknown marker", binaryPlist({{0x70}})},
        {"truncated", Bytes(valid.begin(), valid.end() - 1)},
        {"header only", Bytes{'b', 'p', 'l', 'i', 's', 't', '0', '0'}},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(BinaryPlistReader::parse(c.bytes).has_value()) << c.description;
    }
    EXPECT_EQ(BinaryPlistReader::parse(valid), PlistValue("ok"));
}

}  // namespace
}  // namespace trovix
