#pragma once

// The module's XML parser and the tree builder it reports to. The parser walks
// a whole document held in memory once, checks that it is well-formed, and
// reports elements opening and closing and their text to an XmlTreeBuilder,
// which grows the tree. Both live for one parse on the caller's thread.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "palomir/io/xml.hpp"

namespace palomir::io::detail {

// An attribute as written: the qualified name and the value with its
// references resolved and its white space normalised.
struct XmlRawAttribute {
    std::string_view qualified_name;
    std::string value;
};

// Grows the tree of one parse: a holder element whose children receive the
// top-level elements, and the open elements, innermost last. A pointer to an
// open element stays valid because its parent gets no further child while it
// is open.
class XmlTreeBuilder {
  public:
    XmlTreeBuilder() = default;
    XmlTreeBuilder(const XmlTreeBuilder&) = delete;
    XmlTreeBuilder& operator=(const XmlTreeBuilder&) = delete;

    // Opens an element as the last child of the innermost open one (or of the
    // holder). `attributes` are sorted by qualified name; namespace
    // declarations among them are left out.
    void open(std::string_view qualified_name, std::vector<XmlRawAttribute> attributes);
    // Closes the innermost open element; nothing happens when none is open.
    void close();
    // Appends to the text of the innermost open element; text outside every
    // element is dropped.
    void append_text(std::string_view text);

    XmlElement& holder() { return holder_; }

  private:
    XmlElement holder_;
    std::vector<XmlElement*> open_;
};

// Reads `document` (UTF-8, a byte order mark allowed) and reports it to
// `builder`. Returns the reason, starting with the line, when the document is
// not well-formed or exceeds the tree's bounds; the builder may then hold part
// of a tree.
std::optional<std::string> read_xml_document(std::string_view document, XmlTreeBuilder& builder);

}  // namespace palomir::io::detail
