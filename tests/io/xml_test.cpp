/*
 * Checks the XML parser on short documents: which tree it builds from well-formed text, and with
 * which reason it refuses the rest. Accepted documents go through parsed, which fails the test if
 * there is an error, while refused ones form a table that a single parameterised test runs
 * through. The limits on depth, size and node count are each tested right at the edge, with
 * documents generated from the parser's own constants.
 */
#include "palomir/io/xml.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace palomir::io {
namespace {

// Gives a view of the caller's text without copying it, so the text has to outlive the parse. The
// length is passed along, which keeps zero bytes inside a document.
std::span<const std::byte> xml_bytes_of(std::string_view text) {
    return std::as_bytes(std::span<const char>(text.data(), text.size()));
}

XmlElement parsed(std::string_view text) {
    Result<XmlElement> tree = parse_xml(xml_bytes_of(text));
    EXPECT_TRUE(tree.ok()) << describe_error(tree.error());
    // An empty element is returned after a failure so that the calling test can go on. The result
    // is not const because its tree is moved out.
    return tree.ok() ? std::move(tree).value() : XmlElement{};
}

// A depth of 2 gives <e><e></e></e>.
std::string nested(std::size_t depth) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += "<e>";
    for (std::size_t i = 0; i < depth; ++i) text += "</e>";
    return text;
}

TEST(XmlReader, KeepsLocalNamesAndSortsAttributesByQualifiedName) {
    const XmlElement root =
        parsed(R"(<x:e xmlns:x="urn:x" xmlns="urn:default" x:b="1" c="2"><a:b:c/></x:e>)");
    EXPECT_EQ(root.name, "e");
    // Sorting uses the names as written, so "c" comes before "x:b" although the stored local name
    // "b" would come first. The two namespace declarations are not kept as attributes.
    const std::vector<XmlAttribute> expected = {{"c", "2"}, {"b", "1"}};
    EXPECT_EQ(root.attributes, expected);
    ASSERT_EQ(root.children.size(), 1u);
    EXPECT_EQ(root.children[0].name, "c");  // only the part after the last colon
}

TEST(XmlReader, KeepsBothAttributesWhoseLocalNamesCoincide) {
    const XmlElement root = parsed(R"(<e xmlns:p="urn:p" xmlns:q="urn:q" q:n="2" p:n="1"/>)");
    // p:n sorts before q:n, which reverses the order in the document. The stored names no longer
    // tell the two apart; only their order does.
    const std::vector<XmlAttribute> expected = {{"n", "1"}, {"n", "2"}};
    EXPECT_EQ(root.attributes, expected);
}

TEST(XmlReader, TextRunsTogetherAroundChildren) {
    const XmlElement root = parsed("<p>x<c/>y<d>z</d> </p>");
    // The pieces "x", "y" and " " are joined, so where the children stood between them is lost.
    // White space is kept, and the "z" belongs to the child alone.
    EXPECT_EQ(root.text, "xy ");
    ASSERT_EQ(root.children.size(), 2u);
    EXPECT_EQ(root.children[0].text, "");
    EXPECT_EQ(root.children[1].text, "z");
}

TEST(XmlReader, AppendsCdataLiterally) {
    const XmlElement root = parsed("<p>a<![CDATA[<b>&amp;</b>]]>c</p>");
    // The reference inside the CDATA section stays as its five characters and the tags in it make
    // no child.
    EXPECT_EQ(root.text, "a<b>&amp;</b>c");
}

TEST(XmlReader, ResolvesReferencesAndNormalisesLineEnds) {
    const XmlElement root = parsed(
        "<p v=\"a\tb\r\nc&#10;&lt;&quot;\" w='&apos;&#x00E9;'>&lt;&gt;&amp;&#65;&#x1F600;\r\n"
        "x\ry</p>");
    // Both a carriage return with a line feed and a lone carriage return become one line feed.
    // &#x1F600; turns into its four UTF-8 bytes.
    EXPECT_EQ(root.text, "<>&A\xF0\x9F\x98\x80\nx\ny");
    // In an attribute a literal tab or line end becomes a space, and the pair \r\n gives one
    // space, not two. The line feed written as &#10; is kept, because references are exempt from
    // this.
    const std::vector<XmlAttribute> expected = {{"v", "a b c\n<\""}, {"w", "'\xC3\xA9"}};
    EXPECT_EQ(root.attributes, expected);
}

TEST(XmlReader, ReadsAnXmpPacketWithItsDeclarationCommentsAndInstructions) {
    const XmlElement root = parsed(
        "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!-- a comment -->\n"
        "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
        "<x:xmpmeta xmlns:x=\"urn:meta\"><!-- inside --><?pi data?>t</x:xmpmeta>\n"
        "<?xpacket end=\"w\"?>\n");
    // The byte order mark, the declaration, the comments and the instructions leave nothing in the
    // tree, whether they stand before, inside or after the root.
    EXPECT_EQ(root.name, "xmpmeta");
    EXPECT_EQ(root.text, "t");
    EXPECT_TRUE(root.attributes.empty());
}

TEST(XmlReader, ReadsTheDeepestNestingItAllows) {
    const XmlElement root = parsed(nested(k_xml_max_depth));
    const XmlElement* element = &root;
    std::size_t depth = 1;
    while (!element->children.empty()) {
        element = &element->children.front();
        ++depth;
    }
    // The limit itself is still allowed. The too_deep case below goes one level further and is
    // refused.
    EXPECT_EQ(depth, k_xml_max_depth);
}

struct Refusal {
    // Also becomes part of the test's name, so it has to be unique and made of letters, digits and
    // underscores.
    std::string name;
    std::string document;
    std::string reason;  // the reason's end, after its line
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Refusal. It prints the name alone, which keeps huge generated documents out of the output.
void PrintTo(const Refusal& c, std::ostream* out) { *out << c.name; }

class XmlRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(XmlRefusal, FailsWithTheReason) {
    const Refusal& c = GetParam();
    const Result<XmlElement> tree = parse_xml(xml_bytes_of(c.document));
    ASSERT_FALSE(tree.ok());
    const Error& error = tree.error();
    EXPECT_EQ(error.code(), ErrorCode::decode_failed);
    EXPECT_EQ(error.details().at("decoder"), DetailValue(std::string("xml")));
    // std::get throws if the detail holds another type, which also fails the test.
    const std::string reason = std::get<std::string>(error.details().at("reason"));
    EXPECT_EQ(error.message(), "the file is not well-formed XML: " + reason);
    // Only the end is compared because many cases leave out the "line N: " prefix. Those that
    // include it pin down the line count.
    EXPECT_TRUE(reason.ends_with(c.reason)) << reason;
}

// A count of 2 gives <e a0='' a1=''/>. The numbered names keep the check for repeated attributes
// from refusing the document first.
std::string many_attributes(std::size_t count) {
    std::string text = "<e";
    for (std::size_t i = 0; i < count; ++i) text += " a" + std::to_string(i) + "=''";
    return text + "/>";
}

// The UTF-16 document holds zero bytes, so its length of 10 is given explicitly; without it the
// string would end at the first one. In too_many_nodes the element counts as well: 524288
// attributes and the one element make 524289 nodes, one more than allowed.
INSTANTIATE_TEST_SUITE_P(
    Documents, XmlRefusal,
    ::testing::Values(
        Refusal{"empty", "", "it has no root element"},
        Refusal{"only_a_comment", "<?xml version='1.0'?>\n<!-- c -->\n", "it has no root element"},
        Refusal{"two_top_level_elements", "<a/><b/>",
                "line 1: a second element follows the document element"},
        Refusal{"undefined_entity", "<a>&nbsp;</a>", "the entity &nbsp; is not defined"},
        Refusal{"entity_defined_in_a_doctype",
                "<!DOCTYPE a [<!ENTITY e \"eeeeeeee\">]>\n<a>&e;&e;</a>",
                "it has a document type declaration, which is not read"},
        Refusal{"external_doctype", "<!DOCTYPE a SYSTEM \"http://example.invalid/a.dtd\"><a/>",
                "it has a document type declaration, which is not read"},
        Refusal{"mismatched_end_tag", "<a>\n<b>\n</a>",
                "line 3: the end tag </a> does not close <b>"},
        Refusal{"unclosed_element", "<a><b></b>", "the document ends inside the element <a>"},
        Refusal{"unclosed_tag", "<a b='1'", "the tag <a> is not closed"},
        Refusal{"unclosed_comment", "<a><!-- </a>", "a comment is not closed"},
        Refusal{"text_before_the_root", "hello<a/>", "text precedes the document element"},
        Refusal{"text_after_the_root", "<a/>hello", "text follows the document element"},
        Refusal{"repeated_attribute", "<a b='1' b='2'/>", "the attribute b of <a> is repeated"},
        Refusal{"unquoted_attribute", "<a b=1/>", "an attribute value is not quoted"},
        Refusal{"less_than_in_a_value", "<a b='<'/>", "an attribute value holds \"<\""},
        Refusal{"attributes_run_together", "<a b='1'c='2'/>",
                "the attributes of <a> are not separated by white space"},
        Refusal{"invalid_utf8", "<a>\xC3\x28</a>",
                "it is not UTF-8 text made of characters XML allows"},
        Refusal{"utf16_byte_order_mark", std::string("\xFF\xFE<\0a\0/\0>\0", 10),
                "it is not UTF-8 text made of characters XML allows"},
        Refusal{"control_character", std::string("<a>\x01</a>"),
                "it is not UTF-8 text made of characters XML allows"},
        Refusal{"reference_to_nul", "<a>&#0;</a>",
                "the character reference &#0; names no XML character"},
        Refusal{"reference_beyond_unicode", "<a>&#x110000;</a>",
                "the character reference &#x110000; names no XML character"},
        Refusal{"cdata_end_in_text", "<a>\nx ]]> y</a>",
                "line 2: the text holds \"]]>\", which ends only a CDATA section"},
        Refusal{"cdata_end_after_a_cdata_section", "<a><![CDATA[x]]>]]></a>",
                "the text holds \"]]>\", which ends only a CDATA section"},
        Refusal{"unterminated_reference", "<a>&amp</a>", "a reference does not end with \";\""},
        Refusal{"other_encoding", "<?xml version='1.0' encoding='ISO-8859-1'?><a/>",
                "its encoding ISO-8859-1 is not read"},
        Refusal{"late_declaration", "<a><?xml version='1.0'?></a>",
                "an XML declaration stands elsewhere than at the start"},
        Refusal{"too_deep", nested(k_xml_max_depth + 1),
                "elements are nested deeper than 256 levels"},
        Refusal{"too_many_nodes", many_attributes(k_xml_max_nodes),
                "it holds more than 524288 elements and attributes"}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return info.param.name; });

TEST(XmlReader, RefusesDocumentsLargerThanItsLimit) {
    std::string text = "<a>";
    // Leaves room for the four characters of the end tag, so the finished text is one byte over
    // the limit.
    text.resize(k_xml_max_size + 1 - 4, ' ');
    text += "</a>";
    const Result<XmlElement> tree = parse_xml(xml_bytes_of(text));
    ASSERT_FALSE(tree.ok());
    EXPECT_EQ(tree.error().message(),
              "the file is not well-formed XML: it is larger than 67108864 bytes");
    // Takes off the end tag and one space. With the tag put back the text has exactly the allowed
    // size, which shows that the limit is inclusive.
    text.resize(text.size() - 5);
    text += "</a>";
    EXPECT_TRUE(parse_xml(xml_bytes_of(text)).ok());
}

}  // namespace
}  // namespace palomir::io
