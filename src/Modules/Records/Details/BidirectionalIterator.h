#pragma once

#include <cstddef>
#include <optional>
#include <vector>

namespace trovix {

// A position in a list that steps forward and back without wrapping around.
template <typename Element>
class BidirectionalIterator {
public:
    BidirectionalIterator(std::vector<Element> collection, std::size_t currentIndex)
        : collection(std::move(collection)), currentIndex(currentIndex) {}

    std::vector<Element> collection;
    std::size_t currentIndex;

    const Element* current() const {
        return currentIndex < collection.size() ? &collection[currentIndex] : nullptr;
    }
    std::optional<Element> next() {
        if (currentIndex + 1 >= collection.size()) {
            return std::nullopt;
        }
        return collection[++currentIndex];
    }
    std::optional<Element> previous() {
        if (currentIndex == 0 || currentIndex > collection.size()) {
            return std::nullopt;
        }
        return collection[--currentIndex];
    }
    bool hasNext() const { return currentIndex + 1 < collection.size(); }
    bool hasPrevious() const { return currentIndex > 0 && currentIndex <= collection.size(); }
    // The element after the removed one becomes current, or the one before it at the end.
    void removeCurrent() {
        if (currentIndex >= collection.size()) {
            return;
        }
        collection.erase(collection.begin() + static_cast<std::ptrdiff_t>(currentIndex));
        if (currentIndex >= collection.size() && currentIndex > 0) {
            --currentIndex;
        }
    }
    void replaceCurrent(Element element) {
        if (currentIndex < collection.size()) {
            collection[currentIndex] = std::move(element);
        }
    }
};

}  // namespace trovix
