#pragma once

// A small owned tree of an XML document (elements with their attributes and
// text), read from bytes in memory by the module's own parser. Names are local
// names only: everything up to the last ":" of a qualified name is cut, and
// namespace declarations are left out. The lens-profile reader searches such a
// tree by local name.
//
// The parser reads outside input and is built for it: it reads UTF-8 only,
// refuses document type declarations (so no entity can be defined and nothing
// outside the bytes is ever fetched), knows only the five predefined entities
// and character references, and bounds the document's size, the nesting depth
// and the number of elements and attributes, so the tree's memory is bounded
// by the input's size.
//
// parse_xml keeps no state: any thread, any number of calls at once. The
// caller's bytes are only read during the call; the returned tree owns all its
// text and belongs to the caller.

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "palomir/foundation/error.hpp"

namespace palomir::io {

// Documents larger than this are refused before parsing.
inline constexpr std::size_t k_xml_max_size = std::size_t{64} << 20;
// The deepest nesting of elements read; the document element is at depth 1.
inline constexpr std::size_t k_xml_max_depth = 256;
// The most elements and attributes, counted together, that one tree holds.
inline constexpr std::size_t k_xml_max_nodes = std::size_t{1} << 19;

struct XmlAttribute {
    std::string name;   // local name
    std::string value;  // entities resolved, UTF-8

    friend bool operator==(const XmlAttribute&, const XmlAttribute&) = default;
};

struct XmlElement {
    std::string name;  // local name: the qualified name after its last ":"
    // Every attribute but namespace declarations, in ascending byte order of
    // their qualified names (two with the same local name are both kept).
    std::vector<XmlAttribute> attributes;
    // All character data and CDATA met while this element was the innermost
    // open one, in document order and white space included: text before,
    // between and after child elements runs together. Line ends are "\n".
    std::string text;
    std::vector<XmlElement> children;  // in document order

    friend bool operator==(const XmlElement&, const XmlElement&) = default;
};

// The document element of the XML document in `bytes`. Any failure is
// decode_failed "the file is not well-formed XML: <reason>" with the details
// "decoder" "xml" and "reason"; the reason names the line where the parser
// stopped, or is "it has no root element" for a document without one. No
// partial tree is returned.
Result<XmlElement> parse_xml(std::span<const std::byte> bytes);

}  // namespace palomir::io
