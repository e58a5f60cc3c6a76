// Reads each input as an XML document. Beyond not crashing: a tree it hands
// out keeps within the reader's bounds and holds UTF-8 text only, a second
// reading gives the same tree, and the tree written out again as XML reads
// back to itself.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "palomir/io/xml.hpp"

namespace {

using namespace palomir;
using namespace palomir::io;

// Aborting is what makes the fuzzer record the input as a finding; the message tells which rule
// was broken.
[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// Walks the text sequence by sequence: the lead byte gives the length, and each byte after it must
// be a continuation byte. Empty text passes.
bool is_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        // C3 A9 has a lead of at least C2, so the length is 2, and A9 passes as its top bits are
        // 10. Leads from 80 to C1 give 0, which is refused: they are continuation bytes or could
        // only start an overlong form.
        const std::size_t length = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
        // Compares with what is left, so a sequence cut off at the end is refused before the loop
        // below could read past the text.
        if (length == 0 || text.size() - i < length) return false;
        for (std::size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        }
        i += length;
    }
    return true;
}

// Serves both text and attribute values. Tab, line feed and carriage return go out as character
// references because an XML reader turns them into spaces in an attribute value, and a bare
// carriage return in text into a line feed; the tree would then not read back to itself.
void escape(std::string& out, std::string_view text) {
    for (const char c : text) {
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
            case '\t':
                out += "&#9;";
                break;
            case '\n':
                out += "&#10;";
                break;
            case '\r':
                out += "&#13;";
                break;
            default:
                out.push_back(c);
        }
    }
}

// Every name gets a prefix so that any local name, even an empty one, is
// written as a valid qualified name; attributes are numbered so that they
// sort back into their order.
void write(std::string& out, const XmlElement& element) {
    // The name itself holds no colon, as check has made sure by now, so the prefix is the only
    // one. The comparison at the end holds only if the reader drops it again.
    out += "<p:" + element.name;
    for (std::size_t i = 0; i < element.attributes.size(); ++i) {
        char number[16];
        // Padding makes text order the same as number order: a000002 sorts before a000010, while
        // a10 would sort before a2. Distinct prefixes also keep two attributes of the same local
        // name from counting as a duplicate.
        std::snprintf(number, sizeof number, "a%06zu:", i);
        out += std::string(" ") + number + element.attributes[i].name + "=\"";
        escape(out, element.attributes[i].value);
        out += "\"";
    }
    out += ">";
    // An element keeps its text as one string without its place among the children, so it is
    // written in one piece ahead of them.
    escape(out, element.text);
    for (const XmlElement& child : element.children) write(out, child);
    out += "</p:" + element.name + ">";
}

// Walks the tree depth first, with the root at depth 1. The count in nodes runs on through the
// whole recursion, and attributes count too: an element with two attributes adds 3. The caller
// sets it to 0 and compares the total with the limit.
void check(const XmlElement& element, std::size_t depth, std::size_t& nodes) {
    if (depth > k_xml_max_depth) fail("a tree is deeper than the limit");
    nodes += 1 + element.attributes.size();
    if (!is_utf8(element.name) || !is_utf8(element.text)) fail("a name or text is not UTF-8");
    if (element.name.find(':') != std::string::npos) fail("an element name holds a colon");
    for (const XmlAttribute& attribute : element.attributes) {
        if (!is_utf8(attribute.value)) fail("an attribute value is not UTF-8");
        if (attribute.name.find(':') != std::string::npos) fail("an attribute name holds a colon");
    }
    for (const XmlElement& child : element.children) check(child, depth + 1, nodes);
}

// A view, not a copy: the text has to outlive its use.
std::span<const std::byte> bytes_of(std::string_view text) {
    return std::as_bytes(std::span<const char>(text.data(), text.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::span<const std::byte> document(reinterpret_cast<const std::byte*>(bytes), size);
    const Result<XmlElement> tree = parse_xml(document);
    if (!tree) {
        const Error& error = tree.error();
        // Any refusal has to be this one code with this opening of the message, so a new kind of
        // failure in the reader shows up here.
        if (error.code() != ErrorCode::decode_failed) fail("a failure is not decode_failed");
        if (!error.message().starts_with("the file is not well-formed XML: ")) {
            fail("a failure has another message");
        }
        return 0;
    }
    std::size_t nodes = 0;
    check(*tree, 1, nodes);
    if (nodes > k_xml_max_nodes) fail("a tree holds more nodes than the limit");

    // Comes before the writing, so that a reader whose result varies is not mistaken for a fault
    // in the round trip.
    const Result<XmlElement> again = parse_xml(document);
    if (!again || *again != *tree) fail("a reading is not repeatable");

    std::string written;
    write(written, *tree);
    const Result<XmlElement> reread = parse_xml(bytes_of(written));
    if (!reread) {
        // The written document is printed as well, since it differs from the fuzz input and the
        // failure could not be followed from that alone.
        std::fprintf(stderr, "%s\n%s\n", written.c_str(), describe_error(reread.error()).c_str());
        fail("a tree written out does not read back");
    }
    if (*reread != *tree) fail("a tree written out reads back to another tree");
    return 0;
}
