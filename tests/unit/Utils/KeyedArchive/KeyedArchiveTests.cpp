/*
 * Writes a small object graph with KeyedArchiver and reads it back with KeyedUnarchiver, then
 * hands the reader archives assembled by hand. The hand-made ones go through archiveWith, which
 * frames a list of objects as a complete binary property list, so a test can place a broken
 * reference exactly where it wants one. Objects refer to each other by UID, which is the index in
 * "$objects", so the order of a list decides what a reference means. Malformed input must give an
 * empty result, not a partial value. The last test applies the same expectation to files from the
 * fuzzer's corpus.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "Platform/PropertyList/PlistCodec.h"
#include "Utils/KeyedArchive/KeyedArchiver.h"
#include "Utils/KeyedArchive/KeyedUnarchiver.h"

namespace trovix {
namespace {

using Dictionary = PlistValue::Dictionary;
using Array = PlistValue::Array;
using Uid = PlistValue::Uid;

KeyedValue sampleGraph() {
    // The same pointer goes into "list" twice below, so the graph contains a shared object as well
    // as one value of each plain kind. Each call makes a new glyph, so comparing two graphs works
    // only if equality looks at the contents of objects and not at their addresses.
    auto glyph = std::make_shared<const KeyedObject>(
        std::vector<std::string>{"MBEGlyphDescriptor", "NSObject"},
        KeyedValue::Dictionary{{"GlyphIndex", 36}, {"LeftTexCoord", 0.25}, {"Flag", true}});
    return KeyedValue(KeyedValue::Dictionary{
        {"text", "Nimbus"},
        {"data", KeyedValue::Data{1, 2, 3}},
        {"number", 7},
        {"real", 1.5},
        {"nothing", KeyedValue()},
        {"list", KeyedValue::Array{glyph, glyph, "x"}},
    });
}

TEST(KeyedArchiveTest, WriterOutputHasTheArchiverLayoutAndReadsBack) {
    const auto bytes = KeyedArchiver::archive({{"root", sampleGraph()}});
    const auto plist = PlistCodec::parse(bytes);
    ASSERT_TRUE(plist);
    // This refers into plist, which has to stay alive for the checks that follow.
    const auto& archive = *plist->as<Dictionary>();
    EXPECT_EQ(archive.at("$archiver"), PlistValue("NSKeyedArchiver"));
    EXPECT_EQ(archive.at("$version"), PlistValue(std::int64_t{100000}));
    // Index 0 is reserved for "$null", so real objects start at UID 1.
    EXPECT_EQ(archive.at("$objects").as<Array>()->front(), PlistValue("$null"));
    EXPECT_TRUE(archive.at("$top").as<Dictionary>()->at("root").is<Uid>());

    const auto decoded = KeyedUnarchiver::decodeTopObject(bytes, "root");
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, sampleGraph());
    // The list and glyph pointers lead into decoded and are valid only as long as it is.
    const auto* list = decoded->as<KeyedValue::Dictionary>()->at("list").as<KeyedValue::Array>();
    const auto* glyph = (*list)[0].object("MBEGlyphDescriptor");
    ASSERT_NE(glyph, nullptr);
    EXPECT_EQ(glyph->decodeInteger("GlyphIndex"), 36);
    EXPECT_EQ(glyph->decodeDouble("LeftTexCoord"), 0.25);
    EXPECT_TRUE(glyph->decodeBool("Flag"));
    // An absent key reads as false or 0 instead of failing. The settings migration builds on this,
    // because fields that an old archive lacks arrive there as zero.
    EXPECT_FALSE(glyph->decodeBool("Missing"));
    EXPECT_EQ(glyph->decodeInteger("Missing"), 0);
    // A name that "$top" does not hold gives an empty result, even though the archive itself is
    // well formed.
    EXPECT_FALSE(KeyedUnarchiver::decodeTopObject(bytes, "other"));
}

// A hand-made archive: "$top" -> root = UID 1; objects as given.
PlistValue::Data archiveWith(Array objects, PlistValue root = Uid{1},
                             PlistValue archiver = "NSKeyedArchiver") {
    // Putting "$null" in front shifts the caller's objects up by one: the first one listed becomes
    // UID 1, which is the default root, and the second becomes UID 2.
    objects.insert(objects.begin(), PlistValue("$null"));
    return PlistCodec::toBinary(Dictionary{{"$archiver", archiver},
                                           {"$version", std::int64_t{100000}},
                                           {"$top", Dictionary{{"root", root}}},
                                           {"$objects", std::move(objects)}});
}

// The chain runs from the class itself to its root class and must not be empty, since front()
// supplies "$classname".
PlistValue classDescription(const std::vector<std::string>& chain) {
    Array names(chain.begin(), chain.end());
    return Dictionary{{"$classname", chain.front()}, {"$classes", std::move(names)}};
}
const PlistValue kArrayClass = classDescription({"NSArray", "NSObject"});
const PlistValue kDictionaryClass =
    classDescription({"NSMutableDictionary", "NSDictionary", "NSObject"});

TEST(KeyedArchiveTest, ReadsMutableFoundationClasses) {
    // By position the UIDs are 1 the dictionary, 2 its class, 3 the key string, 4 the data, 5 the
    // string class and 6 the data class. Inserting an entry in the middle would mean renumbering
    // the references after it.
    const auto bytes = archiveWith({
        Dictionary{{"NS.keys", Array{Uid{3}}}, {"NS.objects", Array{Uid{4}}}, {"$class", Uid{2}}},
        kDictionaryClass,
        Dictionary{{"NS.string", "key"}, {"$class", Uid{5}}},
        Dictionary{{"NS.data", PlistValue::Data{9}}, {"$class", Uid{6}}},
        classDescription({"NSMutableString", "NSString", "NSObject"}),
        classDescription({"NSMutableData", "NSData", "NSObject"}),
    });
    const auto decoded = KeyedUnarchiver::decodeTopObject(bytes, "root");
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, KeyedValue(KeyedValue::Dictionary{{"key", KeyedValue::Data{9}}}));
}

TEST(KeyedArchiveTest, HostileArchivesGiveNoValue) {
    // Each shared layer doubles the expanded tree: 2^40 values from a few hundred bytes.
    Array bomb;
    // Object i holds two references to object i + 1, and all of them name UID 41 as their class.
    // The expanded tree therefore has 1 + 2 + 4 + ... + 2^39 values, although only 40 objects are
    // stored.
    for (std::uint64_t i = 1; i <= 40; ++i) {
        bomb.push_back(
            Dictionary{{"NS.objects", Array{Uid{i + 1}, Uid{i + 1}}}, {"$class", Uid{41}}});
    }
    // UID 40 becomes a plain string to end the chain, since its references would otherwise point
    // at the class description. The next push then lands on UID 41, where the arrays expect their
    // class.
    bomb.back() = PlistValue("leaf");
    bomb.push_back(kArrayClass);

    Array deep;
    for (std::uint64_t i = 1; i <= 1000; ++i) {
        deep.push_back(Dictionary{{"NS.objects", Array{Uid{i + 1}}}, {"$class", Uid{1001}}});
    }
    deep.back() = kArrayClass;

    // A lone string as the root is the smallest archive accepted here. It is the source for the
    // truncated case and also the positive check after the loop.
    const auto valid = archiveWith({"fine"});
    struct Case {
        const char* description;
        PlistValue::Data bytes;
    };
    // In the short cases UID 1 is the first object listed. For example, "two objects refer to each
    // other" has arrays at 1 and 2 and their class at 3, so following the members would never end.
    // The truncated case drops the last 9 bytes, which cuts into the 32-byte trailer that closes a
    // binary property list.
    const std::vector<Case> cases = {
        {"root UID out of range", archiveWith({"x"}, Uid{5})},
        {"member UID out of range",
         archiveWith(
             {Dictionary{{"NS.objects", Array{Uid{99}}}, {"$class", Uid{2}}}, kArrayClass})},
        {"object refers to itself",
         archiveWith({Dictionary{{"NS.objects", Array{Uid{1}}}, {"$class", Uid{2}}}, kArrayClass})},
        {"two objects refer to each other",
         archiveWith({Dictionary{{"NS.objects", Array{Uid{2}}}, {"$class", Uid{3}}},
                      Dictionary{{"NS.objects", Array{Uid{1}}}, {"$class", Uid{3}}}, kArrayClass})},
        {"class reference to a string",
         archiveWith({Dictionary{{"NS.objects", Array{}}, {"$class", Uid{2}}}, "NSArray"})},
        {"class without a name", archiveWith({Dictionary{{"$class", Uid{2}}}, Dictionary{}})},
        {"object without a class", archiveWith({Dictionary{{"field", std::int64_t{1}}}})},
        {"keys and objects differ in count",
         archiveWith({Dictionary{{"NS.keys", Array{Uid{3}, Uid{3}}},
                                 {"NS.objects", Array{Uid{3}}},
                                 {"$class", Uid{2}}},
                      kDictionaryClass, "k"})},
        {"dictionary key that is not text", archiveWith({Dictionary{{"NS.keys", Array{Uid{3}}},
                                                                    {"NS.objects", Array{Uid{3}}},
                                                                    {"$class", Uid{2}}},
                                                         kDictionaryClass, std::int64_t{5}})},
        {"NS.objects is not an array",
         archiveWith({Dictionary{{"NS.objects", "nope"}, {"$class", Uid{2}}}, kArrayClass})},
        {"root is not a UID", archiveWith({"x"}, "x")},
        {"another archiver", archiveWith({"x"}, Uid{1}, "NSArchiver")},
        {"exponential sharing", archiveWith(bomb)},
        {"nesting deeper than any real archive", archiveWith(deep)},
        {"truncated", PlistValue::Data(valid.begin(), valid.begin() + valid.size() - 9)},
        {"not a plist", PlistValue::Data{'h', 'e', 'l', 'l', 'o'}},
        {"top-level array", PlistCodec::toBinary(Array{"$archiver", "NSKeyedArchiver"})},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(KeyedUnarchiver::decodeTop(c.bytes).has_value()) << c.description;
    }
    // Without this check the loop would also pass if archiveWith built archives that the reader
    // refused for some unrelated reason.
    EXPECT_TRUE(KeyedUnarchiver::decodeTop(valid).has_value());
}

// Inputs the fuzzer once crashed on stay in its corpus as "regression-*"; each must be refused.
TEST(KeyedArchiveTest, FuzzerRegressionInputsAreRefused) {
    int inputs = 0;
    for (const auto& entry : std::filesystem::directory_iterator(TROVIX_KEYED_ARCHIVE_CORPUS)) {
        if (!entry.path().filename().string().starts_with("regression-")) {
            continue;
        }
        std::ifstream file(entry.path(), std::ios::binary);
        const PlistValue::Data bytes{std::istreambuf_iterator<char>(file), {}};
        // A file that could not be read would also come out empty and then be refused, so the test
        // would pass without having tried the input.
        ASSERT_FALSE(bytes.empty()) << entry.path();
        EXPECT_FALSE(KeyedUnarchiver::decodeTop(bytes).has_value()) << entry.path();
        ++inputs;
    }
    // A corpus folder with no matching names would skip the loop body entirely, so at least one
    // input must have been tried.
    EXPECT_GE(inputs, 1);
}

}  // namespace
}  // namespace trovix
