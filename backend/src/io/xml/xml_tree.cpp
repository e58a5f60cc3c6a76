/*
 * Turns a block of bytes into a tree of elements. parse_xml checks the size, lets
 * read_xml_document drive an XmlTreeBuilder over the bytes, and moves the single top-level element
 * out of the builder's holder. The builder keeps only local names and trusts its caller for
 * well-formedness, so a tree is handed out only after the reader has reported no error.
 */
#include <fmt/format.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "palomir/io/xml.hpp"
#include "xml_parser.hpp"

namespace palomir::io {
namespace detail {
namespace {

// Cuts at the last colon: "a:b" gives "b", and a name without a colon is returned whole.
std::string_view local_name(std::string_view qualified_name) {
    const std::size_t colon = qualified_name.rfind(':');
    return colon == std::string_view::npos ? qualified_name : qualified_name.substr(colon + 1);
}

bool is_namespace_declaration(std::string_view qualified_name) {
    return qualified_name == "xmlns" || qualified_name.starts_with("xmlns:");
}

}  // namespace

void XmlTreeBuilder::open(std::string_view qualified_name,
                          std::vector<XmlRawAttribute> attributes) {
    XmlElement element;
    element.name = std::string(local_name(qualified_name));
    element.attributes.reserve(attributes.size());
    for (XmlRawAttribute& attribute : attributes) {
        if (is_namespace_declaration(attribute.qualified_name)) continue;
        element.attributes.push_back(XmlAttribute{std::string(local_name(attribute.qualified_name)),
                                                  std::move(attribute.value)});
    }
    // With nothing open the element goes to the holder, which is how the root gets there.
    XmlElement& parent = open_.empty() ? holder_ : *open_.back();
    parent.children.push_back(std::move(element));
    open_.push_back(&parent.children.back());
}

void XmlTreeBuilder::close() {
    if (!open_.empty()) open_.pop_back();
}

void XmlTreeBuilder::append_text(std::string_view text) {
    // Pieces split by children or comments join up: "a<b/>c" leaves "ac" as the parent's text.
    if (!open_.empty()) open_.back()->text.append(text);
}

}  // namespace detail

namespace {

Error xml_error(std::string reason) {
    // Built first, because `reason` is moved away below.
    std::string message = "the file is not well-formed XML: " + reason;
    return Error(ErrorCode::decode_failed, std::move(message))
        .with_detail("decoder", std::string("xml"))
        .with_detail("reason", std::move(reason));
}

}  // namespace

Result<XmlElement> parse_xml(std::span<const std::byte> bytes) {
    if (bytes.size() > k_xml_max_size) {
        return xml_error(fmt::format("it is larger than {} bytes", k_xml_max_size));
    }
    const std::string_view document(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    detail::XmlTreeBuilder builder;
    if (std::optional<std::string> reason = detail::read_xml_document(document, builder)) {
        return xml_error(std::move(*reason));
    }
    // The reader already refuses a second root, so this catches documents with none, such as an
    // empty one.
    if (builder.holder().children.size() != 1) return xml_error("it has no root element");
    // front() yields a reference into the builder; without the move the whole tree would be
    // copied.
    return std::move(builder.holder().children.front());
}

}  // namespace palomir::io
