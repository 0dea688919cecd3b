#include "Platform/PropertyList/BinaryPlistReader.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace trovix {
namespace {

constexpr std::size_t kHeaderSize = 8;
constexpr std::size_t kTrailerSize = 32;
constexpr int kMaxDepth = 256;
// Containers may share members, which the value tree copies: stop past this many values.
constexpr std::size_t kMaxValues = 1 << 22;

class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::optional<PlistValue> parse() {
        if (!BinaryPlistReader::looksBinary(bytes_) || bytes_.size() < kHeaderSize + kTrailerSize) {
            return std::nullopt;
        }
        const std::size_t trailer = bytes_.size() - kTrailerSize;
        offsetSize_ = bytes_[trailer + 6];
        referenceSize_ = bytes_[trailer + 7];
        const auto objectCount = bigEndian(trailer + 8, 8);
        const auto topObject = bigEndian(trailer + 16, 8);
        const auto offsetTable = bigEndian(trailer + 24, 8);
        if (!objectCount || !topObject || !offsetTable || !validSize(offsetSize_) ||
            !validSize(referenceSize_) || *topObject >= *objectCount ||
            *offsetTable < kHeaderSize || *offsetTable > trailer ||
            *objectCount > (trailer - *offsetTable) / offsetSize_) {
            return std::nullopt;
        }
        objectCount_ = *objectCount;
        offsetTable_ = *offsetTable;
        inProgress_.assign(objectCount_, false);
        return object(*topObject, 0);
    }

private:
    static bool validSize(std::size_t size) { return size >= 1 && size <= 8; }

    std::optional<std::uint64_t> bigEndian(std::size_t position, std::size_t size) const {
        if (size > 8 || position > bytes_.size() || size > bytes_.size() - position) {
            return std::nullopt;
        }
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < size; ++i) {
            value = (value << 8) | bytes_[position + i];
        }
        return value;
    }

    std::optional<std::size_t> offsetOf(std::uint64_t index) const {
        if (index >= objectCount_) {
            return std::nullopt;
        }
        auto offset = bigEndian(offsetTable_ + index * offsetSize_, offsetSize_);
        // Objects live between the header and the offset table.
        if (!offset || *offset < kHeaderSize || *offset >= offsetTable_) {
            return std::nullopt;
        }
        return static_cast<std::size_t>(*offset);
    }

    // The object count of a marker: its low nibble, or a following integer object when 0xF.
    // `position` moves past the count.
    std::optional<std::uint64_t> count(std::uint8_t marker, std::size_t& position) const {
        const std::uint8_t low = marker & 0x0F;
        if (low != 0x0F) {
            return low;
        }
        if (position >= offsetTable_) {
            return std::nullopt;
        }
        const std::uint8_t intMarker = bytes_[position];
        if ((intMarker & 0xF0) != 0x10 || (intMarker & 0x0F) > 3) {
            return std::nullopt;
        }
        const std::size_t size = std::size_t{1} << (intMarker & 0x0F);
        auto value = bigEndian(position + 1, size);
        position += 1 + size;
        return value;
    }

    // Whether `length` bytes starting at `position` lie inside the object area.
    bool fits(std::size_t position, std::uint64_t length) const {
        return position <= offsetTable_ && length <= offsetTable_ - position;
    }

    std::optional<PlistValue> object(std::uint64_t index, int depth) {
        if (depth > kMaxDepth || ++produced_ > kMaxValues) {
            return std::nullopt;
        }
        const auto start = offsetOf(index);
        if (!start || inProgress_[index]) {
            return std::nullopt;  // bad offset, or a container that contains itself
        }
        inProgress_[index] = true;
        auto value = decode(*start, depth);
        inProgress_[index] = false;
        return value;
    }

    std::optional<PlistValue> decode(std::size_t position, int depth) {
        const std::uint8_t marker = bytes_[position];
        ++position;
        switch (marker >> 4) {
            case 0x0:
                if (marker == 0x08 || marker == 0x09) {
                    return PlistValue(marker == 0x09);
                }
                return std::nullopt;  // null and fill have no value form here
            case 0x1: {
                const std::size_t size = std::size_t{1} << (marker & 0x0F);
                if (size == 16) {
                    if (!fits(position, 16)) {
                        return std::nullopt;
                    }
                    // 128-bit integers hold large unsigned values; keep the low 64 bits as
                    // the signed value the defaults store uses.
                    auto low = bigEndian(position + 8, 8);
                    return low ? std::optional<PlistValue>(static_cast<std::int64_t>(*low))
                               : std::nullopt;
                }
                if (size > 8 || !fits(position, size)) {
                    return std::nullopt;
                }
                const auto raw = *bigEndian(position, size);
                // Only 8-byte integers are signed; shorter ones are unsigned.
                return PlistValue(static_cast<std::int64_t>(raw));
            }
            case 0x2:
            case 0x3: {
                const std::size_t size =
                    (marker >> 4) == 0x3 ? 8 : std::size_t{1} << (marker & 0x0F);
                if ((size != 4 && size != 8) || !fits(position, size)) {
                    return std::nullopt;
                }
                const auto raw = *bigEndian(position, size);
                double real;
                if (size == 4) {
                    float single;
                    const auto bits = static_cast<std::uint32_t>(raw);
                    std::memcpy(&single, &bits, sizeof single);
                    real = single;
                } else {
                    std::memcpy(&real, &raw, sizeof real);
                }
                if ((marker >> 4) == 0x3) {
                    return PlistValue(PlistValue::Date{real});
                }
                return PlistValue(real);
            }
            case 0x4: {
                const auto length = count(marker, position);
                if (!length || !fits(position, *length)) {
                    return std::nullopt;
                }
                const auto* begin = bytes_.data() + position;
                return PlistValue(PlistValue::Data(begin, begin + *length));
            }
            case 0x5: {
                const auto length = count(marker, position);
                if (!length || !fits(position, *length)) {
                    return std::nullopt;
                }
                return PlistValue(
                    std::string(reinterpret_cast<const char*>(bytes_.data()) + position, *length));
            }
            case 0x6: {
                const auto units = count(marker, position);
                if (!units || *units > std::numeric_limits<std::uint64_t>::max() / 2 ||
                    !fits(position, *units * 2)) {
                    return std::nullopt;
                }
                return utf16(position, *units);
            }
            case 0x8: {
                const std::size_t size = (marker & 0x0F) + 1u;
                if (!fits(position, size)) {
                    return std::nullopt;
                }
                return PlistValue(PlistValue::Uid{*bigEndian(position, size)});
            }
            case 0xA:
            case 0xC:
                return array(marker, position, depth);
            case 0xD:
                return dictionary(marker, position, depth);
            default:
                return std::nullopt;
        }
    }

    std::optional<PlistValue> utf16(std::size_t position, std::uint64_t units) const {
        std::string text;
        for (std::uint64_t i = 0; i < units; ++i) {
            std::uint32_t code = *bigEndian(position + 2 * i, 2);
            if (code >= 0xD800 && code <= 0xDBFF) {
                if (i + 1 >= units) {
                    return std::nullopt;
                }
                const std::uint32_t low = *bigEndian(position + 2 * (i + 1), 2);
                if (low < 0xDC00 || low > 0xDFFF) {
                    return std::nullopt;
                }
                code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            } else if (code >= 0xDC00 && code <= 0xDFFF) {
                return std::nullopt;
            }
            if (code < 0x80) {
                text.push_back(static_cast<char>(code));
            } else if (code < 0x800) {
                text.push_back(static_cast<char>(0xC0 | (code >> 6)));
                text.push_back(static_cast<char>(0x80 | (code & 0x3F)));
            } else if (code < 0x10000) {
                text.push_back(static_cast<char>(0xE0 | (code >> 12)));
                text.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
                text.push_back(static_cast<char>(0x80 | (code & 0x3F)));
            } else {
                text.push_back(static_cast<char>(0xF0 | (code >> 18)));
                text.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
                text.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
                text.push_back(static_cast<char>(0x80 | (code & 0x3F)));
            }
        }
        return PlistValue(std::move(text));
    }

    std::optional<std::vector<std::uint64_t>> references(std::size_t position,
                                                         std::uint64_t count) const {
        if (count > std::numeric_limits<std::uint64_t>::max() / referenceSize_ ||
            !fits(position, count * referenceSize_)) {
            return std::nullopt;
        }
        std::vector<std::uint64_t> indices;
        indices.reserve(count);
        for (std::uint64_t i = 0; i < count; ++i) {
            indices.push_back(*bigEndian(position + i * referenceSize_, referenceSize_));
        }
        return indices;
    }

    std::optional<PlistValue> array(std::uint8_t marker, std::size_t position, int depth) {
        const auto length = count(marker, position);
        if (!length) {
            return std::nullopt;
        }
        const auto members = references(position, *length);
        if (!members) {
            return std::nullopt;
        }
        PlistValue::Array items;
        items.reserve(members->size());
        for (const auto member : *members) {
            auto item = object(member, depth + 1);
            if (!item) {
                return std::nullopt;
            }
            items.push_back(std::move(*item));
        }
        return PlistValue(std::move(items));
    }

    std::optional<PlistValue> dictionary(std::uint8_t marker, std::size_t position, int depth) {
        const auto length = count(marker, position);
        if (!length || *length > std::numeric_limits<std::uint64_t>::max() / 2) {
            return std::nullopt;
        }
        const auto members = references(position, *length * 2);
        if (!members) {
            return std::nullopt;
        }
        PlistValue::Dictionary entries;
        for (std::uint64_t i = 0; i < *length; ++i) {
            auto key = object((*members)[i], depth + 1);
            const auto* text = key ? key->as<std::string>() : nullptr;
            if (text == nullptr) {
                return std::nullopt;
            }
            auto value = object((*members)[*length + i], depth + 1);
            if (!value) {
                return std::nullopt;
            }
            entries.insert_or_assign(*text, std::move(*value));
        }
        return PlistValue(std::move(entries));
    }

    std::span<const std::uint8_t> bytes_;
    std::size_t offsetSize_ = 0;
    std::size_t referenceSize_ = 0;
    std::uint64_t objectCount_ = 0;
    std::size_t offsetTable_ = 0;
    std::vector<bool> inProgress_;
    std::size_t produced_ = 0;
};

}  // namespace

bool BinaryPlistReader::looksBinary(std::span<const std::uint8_t> bytes) {
    static constexpr char kMagic[] = "bplist00";
    return bytes.size() >= kHeaderSize && std::memcmp(bytes.data(), kMagic, kHeaderSize) == 0;
}

std::optional<PlistValue> BinaryPlistReader::parse(std::span<const std::uint8_t> bytes) {
    return Reader(bytes).parse();
}

}  // namespace trovix
