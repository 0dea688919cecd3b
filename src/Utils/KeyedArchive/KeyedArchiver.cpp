/*
 * Flattens a tree of values into one object table whose entries point at each other by index, then
 * writes that table and the named roots as a binary plist. A builder walks each root recursively,
 * appending entries and returning the index of each, and the roots share one table. The table is
 * taken out only after the last root has been added.
 */
#include "Utils/KeyedArchive/KeyedArchiver.h"

#include <map>

#include "Platform/PropertyList/PlistCodec.h"

namespace trovix {
namespace {

class ArchiveBuilder {
public:
    // Slot 0 must hold the null marker before anything else is added, since {0} is returned for
    // null values.
    ArchiveBuilder() { objects_.emplace_back("$null"); }

    // Returns the slot of the value. Equal values are not merged: a string met twice takes two
    // slots. For a root array holding "a", the array gets slot 1, "a" slot 2 and the class
    // description slot 3.
    PlistValue::Uid add(const KeyedValue& value) {
        if (value.isNull()) {
            return {0};
        }
        if (const auto* flag = value.as<bool>()) {
            return append(PlistValue(*flag));
        }
        if (const auto* integer = value.as<std::int64_t>()) {
            return append(PlistValue(*integer));
        }
        if (const auto* real = value.as<double>()) {
            return append(PlistValue(*real));
        }
        if (const auto* text = value.as<std::string>()) {
            return append(PlistValue(*text));
        }
        if (const auto* data = value.as<KeyedValue::Data>()) {
            return append(PlistValue(*data));
        }
        if (const auto* array = value.as<KeyedValue::Array>()) {
            const auto slot = reserve();
            PlistValue::Array references;
            for (const auto& item : *array) {
                references.emplace_back(add(item));
            }
            fill(slot, {{"NS.objects", std::move(references)},
                        {"$class", classReference({"NSArray", "NSObject"})}});
            return slot;
        }
        if (const auto* dictionary = value.as<KeyedValue::Dictionary>()) {
            const auto slot = reserve();
            PlistValue::Array keys;
            PlistValue::Array values;
            // Keys and values are appended in the same pass, so position i in one list matches
            // position i in the other.
            for (const auto& [key, item] : *dictionary) {
                keys.emplace_back(add(KeyedValue(key)));
                values.emplace_back(add(item));
            }
            fill(slot, {{"NS.keys", std::move(keys)},
                        {"NS.objects", std::move(values)},
                        {"$class", classReference({"NSDictionary", "NSObject"})}});
            return slot;
        }
        // Every other kind was handled above, so the pointer from as() is not null here, though
        // the shared pointer it leads to may be.
        const auto& object = *value.as<KeyedValue::Object>();
        if (!object) {
            return {0};
        }
        const auto slot = reserve();
        PlistValue::Dictionary fields;
        for (const auto& [key, field] : object->fields()) {
            // Numbers and booleans encoded for a key sit inline, as the keyed coder does.
            fields.emplace(key, field.isPrimitive() ? primitive(field) : PlistValue(add(field)));
        }
        fields.emplace("$class", classReference(object->classes()));
        fill(slot, std::move(fields));
        return slot;
    }

    // Empties the builder, so call it last.
    PlistValue::Array takeObjects() { return std::move(objects_); }

private:
    // Call only when isPrimitive() holds; the last line dereferences without a check.
    static PlistValue primitive(const KeyedValue& value) {
        if (const auto* flag = value.as<bool>()) {
            return *flag;
        }
        if (const auto* integer = value.as<std::int64_t>()) {
            return *integer;
        }
        return *value.as<double>();
    }

    PlistValue::Uid append(PlistValue value) {
        objects_.push_back(std::move(value));
        return {objects_.size() - 1};
    }
    // Containers take their slot before their members, as the keyed coder numbers them.
    PlistValue::Uid reserve() { return append(PlistValue()); }
    // Goes by index because adding members may have reallocated the table since the slot was
    // reserved.
    void fill(PlistValue::Uid slot, PlistValue::Dictionary contents) {
        objects_[slot.index] = PlistValue(std::move(contents));
    }

    // Descriptions are shared by first class name alone, so the chain met first for a name serves
    // later objects of that name.
    PlistValue::Uid classReference(const std::vector<std::string>& classes) {
        const std::string& name = classes.empty() ? std::string() : classes.front();
        if (const auto found = classes_.find(name); found != classes_.end()) {
            return found->second;
        }
        PlistValue::Array chain(classes.begin(), classes.end());
        const auto uid = append(PlistValue::Dictionary{{"$classname", name}, {"$classes", chain}});
        classes_.emplace(name, uid);
        return uid;
    }

    PlistValue::Array objects_;
    std::map<std::string, PlistValue::Uid> classes_;
};

}  // namespace

PlistValue::Data KeyedArchiver::archive(const KeyedValue::Dictionary& top) {
    ArchiveBuilder builder;
    PlistValue::Dictionary topReferences;
    for (const auto& [key, value] : top) {
        topReferences.emplace(key, builder.add(value));
    }
    return PlistCodec::toBinary(PlistValue::Dictionary{
        {"$archiver", "NSKeyedArchiver"},
        {"$version", std::int64_t{100000}},
        {"$top", std::move(topReferences)},
        {"$objects", builder.takeObjects()},
    });
}

}  // namespace trovix
