#pragma once

// The properties of one RDF resource in an element tree, whichever way the
// file writes them: as attributes, as child elements with text, or inside a
// nested Description. Values are views into the tree, which must outlive the
// set. Used on the thread that reads the profile.

#include <optional>
#include <string_view>
#include <vector>

#include "palomir/io/xml.hpp"

namespace palomir::io::detail {

struct LensSimpleProperty {
    std::string_view name;
    std::string_view value;  // trimmed of spaces, tabs, line feeds and carriage returns
};

struct LensPropertySet {
    std::vector<LensSimpleProperty> simple;
    std::vector<const XmlElement*> structured;

    // The value of the first simple property named `name`.
    std::optional<std::string_view> value(std::string_view name) const;
    // The first structured property named `name`.
    const XmlElement* structure(std::string_view name) const;
};

// `text` without spaces, tabs, line feeds and carriage returns at both ends.
std::string_view trim_lens_text(std::string_view text);

// The properties of `element`: its attributes other than RDF's syntax
// attributes, then its children in order (a Description's properties joining
// the set in its place).
LensPropertySet gather_properties(const XmlElement& element);

}  // namespace palomir::io::detail
