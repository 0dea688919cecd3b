/*
 * Converts text to and from XML's predefined entities, each way in a single pass from left to
 * right.
 */
#include "Platform/Text/XmlText.h"

#include <utility>

namespace trovix {

// An apostrophe is left as it is, so an attribute holding this text must stand in double quotes.
std::string escapeXml(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string unescapeXml(std::string_view text) {
    static constexpr std::pair<std::string_view, char> kEntities[] = {
        {"&quot;", '"'}, {"&apos;", '\''}, {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}};
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        bool replaced = false;
        if (text[at] == '&') {
            // Output is never scanned again, so an escaped entity is undone by one level only:
            // "&amp;lt;" becomes "&lt;", not "<".
            for (const auto& [entity, character] : kEntities) {
                if (text.substr(at, entity.size()) == entity) {
                    out += character;
                    at += entity.size();
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced) {
            // An '&' that starts none of the entities is copied like any other character.
            out += text[at++];
        }
    }
    return out;
}

}  // namespace trovix
