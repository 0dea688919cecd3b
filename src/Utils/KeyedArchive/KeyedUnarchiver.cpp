/*
 * Parses a binary plist, checks that it has the keyed archive layout, and expands the object table
 * into a tree of values. The decoder alternates between following an index into the table and
 * decoding the entry found there, going one level deeper for each member. Limits on depth, value
 * count and bytes are carried through the whole walk and shared by all roots. Failure travels
 * upward as an empty optional, so one bad entry rejects the entire archive rather than leaving a
 * gap.
 */
#include "Utils/KeyedArchive/KeyedUnarchiver.h"

#include <algorithm>
#include <vector>

#include "Platform/PropertyList/PlistCodec.h"

namespace trovix {
namespace {

// Shared references are expanded into a tree, so a small hostile file could describe an
// exponentially large graph; decoding stops once it has produced this many values.
constexpr std::size_t kMaxDecodedValues = 1 << 20;
// ... and once the strings and data it produced add up to this many bytes.
constexpr std::size_t kMaxDecodedBytes = std::size_t{128} << 20;
// Deeper nesting than any real archive; keeps the recursion far from the stack's end.
constexpr int kMaxDepth = 200;

bool classChainContains(const std::vector<std::string>& classes, const char* name) {
    return std::find(classes.begin(), classes.end(), name) != classes.end();
}

// Expands entries of one object table. It keeps a reference to that table, so the parsed plist
// must outlive it, and its counters are not reset between roots.
class GraphDecoder {
public:
    explicit GraphDecoder(const PlistValue::Array& objects)
        : objects_(objects), inProgress_(objects.size(), false) {}

    // Follows one index. The value must be a UID; anything else fails. Roots start at depth 0 and
    // depth 200 is still accepted, while 201 is refused.
    std::optional<KeyedValue> reference(const PlistValue& value, int depth) {
        const auto* uid = value.as<PlistValue::Uid>();
        // The counter is raised last, so only references that pass the other tests count. Null
        // references count as well, and exactly 1,048,576 are allowed.
        if (uid == nullptr || uid->index >= objects_.size() || depth > kMaxDepth ||
            ++decoded_ > kMaxDecodedValues) {
            return std::nullopt;
        }
        if (uid->index == 0) {
            return KeyedValue();  // "$null"
        }
        if (inProgress_[uid->index]) {
            return std::nullopt;  // a cycle: the tree form cannot hold it
        }
        inProgress_[uid->index] = true;
        auto result = object(objects_[uid->index], depth);
        // Cleared on the way out, so the mark covers only the current path. An array listing slot
        // 5 twice decodes it twice, whereas slot 5 reached from inside itself is refused.
        inProgress_[uid->index] = false;
        return result;
    }

private:
    std::optional<KeyedValue> object(const PlistValue& value, int depth) {
        // Inline fields of custom objects arrive here without passing through reference(), so
        // depth is tested again.
        if (depth > kMaxDepth) {
            return std::nullopt;
        }
        if (const auto* flag = value.as<bool>()) {
            return KeyedValue(*flag);
        }
        if (const auto* integer = value.as<std::int64_t>()) {
            return KeyedValue(*integer);
        }
        if (const auto* real = value.as<double>()) {
            return KeyedValue(*real);
        }
        if (const auto* text = value.as<std::string>()) {
            // The size is charged before the text is copied, so an oversized string costs no
            // memory here.
            return chargeBytes(text->size()) ? std::optional<KeyedValue>(*text) : std::nullopt;
        }
        if (const auto* data = value.as<PlistValue::Data>()) {
            return chargeBytes(data->size()) ? std::optional<KeyedValue>(*data) : std::nullopt;
        }
        const auto* fields = value.as<PlistValue::Dictionary>();
        if (fields == nullptr) {
            return std::nullopt;
        }
        const auto classes = classChain(*fields, depth);
        if (!classes) {
            return std::nullopt;
        }
        // The whole chain is searched, not just its first name, so a mutable subclass such as
        // NSMutableDictionary decodes like its base class.
        if (classChainContains(*classes, "NSDictionary")) {
            return dictionary(*fields, depth);
        }
        // Sets become plain arrays, in the order the archive lists their members.
        if (classChainContains(*classes, "NSArray") || classChainContains(*classes, "NSSet")) {
            auto items = referenceList(*fields, "NS.objects", depth);
            return items ? std::optional<KeyedValue>(std::move(*items)) : std::nullopt;
        }
        if (classChainContains(*classes, "NSString")) {
            return inlineField<std::string>(*fields, "NS.string");
        }
        if (classChainContains(*classes, "NSData")) {
            return inlineField<PlistValue::Data>(*fields, "NS.data");
        }
        return customObject(*fields, std::move(*classes), depth);
    }

    // The total only grows, so once it passes the limit every later charge fails too. A total
    // equal to the limit is still accepted.
    bool chargeBytes(std::size_t size) {
        decodedBytes_ += size;
        return decodedBytes_ <= kMaxDecodedBytes;
    }

    // Reads a string or data object whose content sits directly in its field. A UID in that place
    // is the wrong kind and fails.
    template <typename T>
    std::optional<KeyedValue> inlineField(const PlistValue::Dictionary& fields, const char* key) {
        const auto found = fields.find(key);
        const T* value = found != fields.end() ? found->second.as<T>() : nullptr;
        if (value == nullptr || !chargeBytes(value->size())) {
            return std::nullopt;
        }
        return KeyedValue(*value);
    }

    // Collects class names, most derived first, reading the description straight from the table,
    // so it neither counts as a decoded value nor takes part in cycle detection. "$classname" is
    // required, while "$classes" may be absent.
    std::optional<std::vector<std::string>> classChain(const PlistValue::Dictionary& fields,
                                                       int depth) {
        const auto found = fields.find("$class");
        if (found == fields.end()) {
            return std::nullopt;
        }
        const auto* uid = found->second.as<PlistValue::Uid>();
        if (uid == nullptr || uid->index == 0 || uid->index >= objects_.size() ||
            depth > kMaxDepth) {
            return std::nullopt;
        }
        const auto* description = objects_[uid->index].as<PlistValue::Dictionary>();
        if (description == nullptr) {
            return std::nullopt;
        }
        std::vector<std::string> chain;
        if (const auto classes = description->find("$classes"); classes != description->end()) {
            const auto* names = classes->second.as<PlistValue::Array>();
            if (names == nullptr) {
                return std::nullopt;
            }
            for (const auto& name : *names) {
                const auto* text = name.as<std::string>();
                if (text == nullptr) {
                    return std::nullopt;
                }
                chain.push_back(*text);
            }
        }
        const auto className = description->find("$classname");
        const auto* name =
            className != description->end() ? className->second.as<std::string>() : nullptr;
        if (name == nullptr) {
            return std::nullopt;
        }
        // Makes the object's own class the first entry, as className() relies on it. A name "A"
        // with the list ["NSObject"] gives ["A", "NSObject"].
        if (chain.empty() || chain.front() != *name) {
            chain.insert(chain.begin(), *name);
        }
        return chain;
    }

    // Decodes a list of UIDs in order, one level deeper than its owner. A single failing item
    // fails the list, which keeps positions aligned for dictionaries.
    std::optional<KeyedValue::Array> referenceList(const PlistValue::Dictionary& fields,
                                                   const char* key, int depth) {
        const auto found = fields.find(key);
        const auto* references =
            found != fields.end() ? found->second.as<PlistValue::Array>() : nullptr;
        if (references == nullptr) {
            return std::nullopt;
        }
        KeyedValue::Array items;
        // Only a starting capacity, bounded by the table size; a list that repeats references can
        // still grow past it.
        items.reserve(std::min<std::size_t>(references->size(), objects_.size()));
        for (const auto& item : *references) {
            auto decoded = reference(item, depth + 1);
            if (!decoded) {
                return std::nullopt;
            }
            items.push_back(std::move(*decoded));
        }
        return items;
    }

    // Pairs the two lists by position, so they must be equally long. Where a key appears twice,
    // the later value wins.
    std::optional<KeyedValue> dictionary(const PlistValue::Dictionary& fields, int depth) {
        auto keys = referenceList(fields, "NS.keys", depth);
        if (!keys) {
            return std::nullopt;
        }
        auto values = referenceList(fields, "NS.objects", depth);
        if (!values || values->size() != keys->size()) {
            return std::nullopt;
        }
        KeyedValue::Dictionary result;
        for (std::size_t i = 0; i < keys->size(); ++i) {
            const auto* key = (*keys)[i].as<std::string>();
            if (key == nullptr) {
                return std::nullopt;  // only text-keyed dictionaries are supported
            }
            result.insert_or_assign(*key, std::move((*values)[i]));
        }
        return KeyedValue(std::move(result));
    }

    // Keeps the fields of a class with no special handling as a generic object. Its class name was
    // already resolved, so "$class" is left out of the fields.
    std::optional<KeyedValue> customObject(const PlistValue::Dictionary& fields,
                                           std::vector<std::string> classes, int depth) {
        KeyedValue::Dictionary decoded;
        for (const auto& [key, field] : fields) {
            if (key == "$class") {
                continue;
            }
            std::optional<KeyedValue> value;
            if (field.is<PlistValue::Uid>()) {
                value = reference(field, depth + 1);
            } else {
                value = object(field, depth + 1);  // numbers and booleans sit inline
            }
            if (!value) {
                return std::nullopt;
            }
            decoded.emplace(key, std::move(*value));
        }
        return KeyedValue(
            std::make_shared<const KeyedObject>(std::move(classes), std::move(decoded)));
    }

    const PlistValue::Array& objects_;
    // One flag per table slot, true while that slot is being expanded.
    std::vector<bool> inProgress_;
    std::size_t decoded_ = 0;
    std::size_t decodedBytes_ = 0;
};

}  // namespace

// Decodes the roots with one decoder, so they draw on the same limits.
std::optional<KeyedValue::Dictionary> KeyedUnarchiver::decodeTop(
    std::span<const std::uint8_t> bytes) {
    const auto root = PlistCodec::parse(bytes);
    const auto* archive = root ? root->as<PlistValue::Dictionary>() : nullptr;
    if (archive == nullptr) {
        return std::nullopt;
    }
    // A missing "$archiver" is tolerated, but a different name is refused. "$version" is not
    // examined.
    if (const auto archiver = archive->find("$archiver"); archiver != archive->end()) {
        const auto* name = archiver->second.as<std::string>();
        if (name == nullptr || *name != "NSKeyedArchiver") {
            return std::nullopt;
        }
    }
    const auto top = archive->find("$top");
    const auto objects = archive->find("$objects");
    if (top == archive->end() || objects == archive->end()) {
        return std::nullopt;
    }
    const auto* topReferences = top->second.as<PlistValue::Dictionary>();
    const auto* objectList = objects->second.as<PlistValue::Array>();
    if (topReferences == nullptr || objectList == nullptr) {
        return std::nullopt;
    }
    GraphDecoder decoder(*objectList);
    KeyedValue::Dictionary result;
    for (const auto& [key, reference] : *topReferences) {
        auto value = decoder.reference(reference, 0);
        if (!value) {
            return std::nullopt;
        }
        result.emplace(key, std::move(*value));
    }
    return result;
}

// Decodes all roots before picking one, so a damaged sibling root also gives no value. A root
// stored as "$null" is found and comes back as a null value, unlike a missing key.
std::optional<KeyedValue> KeyedUnarchiver::decodeTopObject(std::span<const std::uint8_t> bytes,
                                                           const std::string& key) {
    auto top = decodeTop(bytes);
    if (!top) {
        return std::nullopt;
    }
    const auto found = top->find(key);
    if (found == top->end()) {
        return std::nullopt;
    }
    return std::move(found->second);
}

}  // namespace trovix
