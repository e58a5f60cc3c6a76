/*
 * Flattens an XML element into two lists, text properties and structured ones, so that lookups
 * need not care how the file wrote them. Gathering walks the attributes and children recursively
 * and stores views and pointers into the tree; lookups then scan the lists in order.
 */
#include "lens_profile_properties.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

namespace palomir::io::detail {
namespace {

// These attributes describe the element itself, so they are neither stored nor counted as a sign
// of structure.
bool is_syntax_attribute(std::string_view name) {
    constexpr std::array<std::string_view, 7> syntax = {
        "about", "ID", "nodeID", "resource", "datatype", "parseType", "lang"};
    return std::find(syntax.begin(), syntax.end(), name) != syntax.end();
}

bool has_property_attributes(const XmlElement& element) {
    return std::any_of(element.attributes.begin(), element.attributes.end(),
                       [](const XmlAttribute& a) { return !is_syntax_attribute(a.name); });
}

// Descriptions nest no deeper than the tree, which the XML reader bounds.
void gather_into(const XmlElement& element, LensPropertySet& set) {
    // Attributes go in before children, and lookups return the first match, so an attribute wins
    // over a child element of the same name.
    for (const XmlAttribute& attribute : element.attributes) {
        if (is_syntax_attribute(attribute.name)) continue;
        set.simple.push_back({attribute.name, trim_lens_text(attribute.value)});
    }
    for (const XmlElement& child : element.children) {
        if (child.name == "Description") {
            gather_into(child, set);
        } else if (!child.children.empty() || has_property_attributes(child)) {
            // Kept whole, by pointer: its own properties do not join this set, and a caller can
            // gather them separately.
            set.structured.push_back(&child);
        } else {
            set.simple.push_back({child.name, trim_lens_text(child.text)});
        }
    }
}

}  // namespace

std::optional<std::string_view> LensPropertySet::value(std::string_view name) const {
    for (const LensSimpleProperty& property : simple) {
        if (property.name == name) return property.value;
    }
    return std::nullopt;
}

const XmlElement* LensPropertySet::structure(std::string_view name) const {
    for (const XmlElement* element : structured) {
        if (element->name == name) return element;
    }
    return nullptr;
}

std::string_view trim_lens_text(std::string_view text) {
    constexpr std::string_view blanks = " \t\n\r";
    const std::size_t first = text.find_first_not_of(blanks);
    // Blank text gives an empty view, so the property is still present, with an empty value.
    if (first == std::string_view::npos) return {};
    const std::size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

LensPropertySet gather_properties(const XmlElement& element) {
    LensPropertySet set;
    gather_into(element, set);
    return set;
}

}  // namespace palomir::io::detail
