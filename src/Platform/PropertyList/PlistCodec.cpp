#include "Platform/PropertyList/PlistCodec.h"

#include <fcntl.h>
#include <plist/plist.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>

#include "Platform/PropertyList/BinaryPlistReader.h"

namespace trovix {
namespace {

struct PlistNodeDeleter {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistNode = std::unique_ptr<void, PlistNodeDeleter>;

struct MallocDeleter {
    void operator()(void* pointer) const { std::free(pointer); }
};

// libplist nests containers recursively; a hostile file must not drive us into a stack
// overflow while converting.
constexpr int kMaxDepth = 256;

std::optional<PlistValue> fromNode(plist_t node, int depth) {
    if (node == nullptr || depth > kMaxDepth) {
        return std::nullopt;
    }
    switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            std::uint8_t value = 0;
            plist_get_bool_val(node, &value);
            return PlistValue(value != 0);
        }
        case PLIST_UINT: {
            // libplist 2.2 stores every integer as unsigned; the bits are the signed value.
            std::uint64_t value = 0;
            plist_get_uint_val(node, &value);
            return PlistValue(static_cast<std::int64_t>(value));
        }
        case PLIST_REAL: {
            double value = 0;
            plist_get_real_val(node, &value);
            return PlistValue(value);
        }
        case PLIST_STRING: {
            // Not plist_get_string_val: it asserts that the text holds no NUL byte, so a
            // damaged file would abort the whole process. The pointer form keeps every byte.
            std::uint64_t length = 0;
            const char* text = plist_get_string_ptr(node, &length);
            return PlistValue(text != nullptr ? std::string(text, length) : std::string());
        }
        case PLIST_DATA: {
            std::uint64_t length = 0;
            const char* bytes = plist_get_data_ptr(node, &length);
            const auto* begin = reinterpret_cast<const std::uint8_t*>(bytes);
            return PlistValue(bytes != nullptr ? PlistValue::Data(begin, begin + length)
                                               : PlistValue::Data{});
        }
        case PLIST_DATE: {
            std::int32_t seconds = 0;
            std::int32_t microseconds = 0;
            plist_get_date_val(node, &seconds, &microseconds);
            return PlistValue(PlistValue::Date{seconds + microseconds * 1e-6});
        }
        case PLIST_UID: {
            std::uint64_t index = 0;
            plist_get_uid_val(node, &index);
            return PlistValue(PlistValue::Uid{index});
        }
        case PLIST_ARRAY: {
            PlistValue::Array array;
            const std::uint32_t count = plist_array_get_size(node);
            array.reserve(count);
            for (std::uint32_t i = 0; i < count; ++i) {
                auto item = fromNode(plist_array_get_item(node, i), depth + 1);
                if (!item) {
                    return std::nullopt;
                }
                array.push_back(std::move(*item));
            }
            return PlistValue(std::move(array));
        }
        case PLIST_DICT: {
            PlistValue::Dictionary dictionary;
            plist_dict_iter iterator = nullptr;
            plist_dict_new_iter(node, &iterator);
            std::unique_ptr<void, MallocDeleter> ownedIterator(iterator);
            for (;;) {
                char* key = nullptr;
                plist_t item = nullptr;
                plist_dict_next_item(node, iterator, &key, &item);
                std::unique_ptr<char, MallocDeleter> ownedKey(key);
                if (item == nullptr) {
                    break;
                }
                auto value = fromNode(item, depth + 1);
                if (!value || key == nullptr) {
                    return std::nullopt;
                }
                dictionary.insert_or_assign(std::string(key), std::move(*value));
            }
            return PlistValue(std::move(dictionary));
        }
        default:
            return std::nullopt;
    }
}

plist_t toNode(const PlistValue& value) {
    if (const auto* b = value.as<bool>()) {
        return plist_new_bool(*b ? 1 : 0);
    }
    if (const auto* i = value.as<std::int64_t>()) {
        // No signed setter in libplist 2.2: the unsigned bits carry the signed value.
        return plist_new_uint(static_cast<std::uint64_t>(*i));
    }
    if (const auto* d = value.as<double>()) {
        return plist_new_real(*d);
    }
    if (const auto* s = value.as<std::string>()) {
        return plist_new_string(s->c_str());
    }
    if (const auto* data = value.as<PlistValue::Data>()) {
        return plist_new_data(reinterpret_cast<const char*>(data->data()), data->size());
    }
    if (const auto* date = value.as<PlistValue::Date>()) {
        const double whole =
            static_cast<double>(static_cast<std::int64_t>(date->secondsSinceReferenceDate));
        return plist_new_date(
            static_cast<std::int32_t>(whole),
            static_cast<std::int32_t>((date->secondsSinceReferenceDate - whole) * 1e6));
    }
    if (const auto* uid = value.as<PlistValue::Uid>()) {
        return plist_new_uid(uid->index);
    }
    if (const auto* array = value.as<PlistValue::Array>()) {
        plist_t node = plist_new_array();
        for (const auto& item : *array) {
            plist_array_append_item(node, toNode(item));
        }
        return node;
    }
    plist_t node = plist_new_dict();
    for (const auto& [key, item] : *value.as<PlistValue::Dictionary>()) {
        plist_dict_set_item(node, key.c_str(), toNode(item));
    }
    return node;
}

}  // namespace

std::optional<PlistValue> PlistCodec::parse(std::span<const std::uint8_t> bytes) {
    if (BinaryPlistReader::looksBinary(bytes)) {
        return BinaryPlistReader::parse(bytes);
    }
    if (bytes.empty() || bytes.size() > std::numeric_limits<std::uint32_t>::max()) {
        return std::nullopt;
    }
    plist_t root = nullptr;
    plist_from_memory(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<std::uint32_t>(bytes.size()), &root);
    PlistNode owned(root);
    return fromNode(root, 0);
}

std::optional<PlistValue> PlistCodec::readFile(const std::filesystem::path& path) {
    // Opened without blocking and checked before reading: a folder, a FIFO or a link to a
    // device named like the file is refused instead of hanging or reading without end.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        return std::nullopt;
    }
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) ||
        status.st_size > kLargestFile) {
        ::close(descriptor);
        return std::nullopt;
    }
    PlistValue::Data bytes(static_cast<std::size_t>(status.st_size));
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = ::read(descriptor, bytes.data() + filled, bytes.size() - filled);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        filled += static_cast<std::size_t>(got);
    }
    ::close(descriptor);
    if (filled != bytes.size()) {
        return std::nullopt;
    }
    return parse(bytes);
}

PlistValue::Data PlistCodec::toBinary(const PlistValue& value) {
    PlistNode node(toNode(value));
    char* bytes = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(node.get(), &bytes, &length);
    std::unique_ptr<char, MallocDeleter> owned(bytes);
    const auto* begin = reinterpret_cast<const std::uint8_t*>(bytes);
    return bytes != nullptr ? PlistValue::Data(begin, begin + length) : PlistValue::Data{};
}

std::string PlistCodec::toXml(const PlistValue& value) {
    PlistNode node(toNode(value));
    char* text = nullptr;
    std::uint32_t length = 0;
    plist_to_xml(node.get(), &text, &length);
    std::unique_ptr<char, MallocDeleter> owned(text);
    return text != nullptr ? std::string(text, length) : std::string{};
}

}  // namespace trovix
