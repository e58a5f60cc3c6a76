// The model description "model.json": its three kinds of shape constraint,
// the names it lists, and the texts it refuses.

#include "palomir/ai/model_description.hpp"

#include <gtest/gtest.h>

#include "json_reader.hpp"
#include "temp_dir.hpp"

namespace palomir::ai {
namespace {

using palomir::testing::TempDir;
using palomir::testing::write_text_file;

std::string reason_of(const Error& error) {
    return std::get<std::string>(error.details().at("reason"));
}

TEST(ModelDescription, ReadsTheThreeKindsOfShapeConstraintAndSortsTheNames) {
    const auto description = read_model_description(R"({
        "inputs": [
            {"name": "mask", "shape": [1, 1, 512, 512],
             "shape_ranges": [[1, 1], [1, 1], [64, 1024], [64, 1024]]},
            {"name": "image", "shape": [1, 3, 512, 512],
             "enumerated_shapes": [[1, 3, 256, 256], [1, 3, 512, 512]]},
            {"name": "strength", "shape": [1]}
        ],
        "outputs": [{"name": "fill"}, {"name": "confidence"}]
    })");
    ASSERT_TRUE(description.ok()) << describe_error(description.error());

    ASSERT_EQ(description->inputs.size(), 3u);
    EXPECT_EQ(
        description->inputs[0],
        (InputDescription{.name = "image",
                          .constraint = {.kind = ShapeConstraintKind::enumerated,
                                         .shape = {1, 3, 512, 512},
                                         .enumerated_shapes = {{1, 3, 256, 256}, {1, 3, 512, 512}},
                                         .ranges = {}}}));
    EXPECT_EQ(description->inputs[1],
              (InputDescription{.name = "mask",
                                .constraint = {.kind = ShapeConstraintKind::range,
                                               .shape = {1, 1, 512, 512},
                                               .enumerated_shapes = {},
                                               .ranges = {{1, 0}, {1, 0}, {64, 960}, {64, 960}}}}));
    EXPECT_EQ(description->inputs[2],
              (InputDescription{.name = "strength",
                                .constraint = {.kind = ShapeConstraintKind::fixed,
                                               .shape = {1},
                                               .enumerated_shapes = {},
                                               .ranges = {}}}));
    EXPECT_EQ(description->outputs, (std::vector<std::string>{"confidence", "fill"}));
    EXPECT_NE(description->find_input("mask"), nullptr);
    EXPECT_EQ(description->find_input("masks"), nullptr);
    EXPECT_TRUE(description->has_output("fill"));
    EXPECT_FALSE(description->has_output("fil"));
}

TEST(ModelDescription, NamesSortInByteOrderAndKeepTheirUtf8) {
    const auto description = read_model_description(
        R"({"inputs": [{"name": "\u00e9t\u00e9", "shape": []}, {"name": "ab", "shape": []},)"
        R"( {"name": "a", "shape": []}, {"name": "\ud83d\ude00", "shape": []}],)"
        R"( "outputs": [{"name": "Z"}, {"name": "a"}]})");
    ASSERT_TRUE(description.ok()) << describe_error(description.error());
    std::vector<std::string> names;
    for (const auto& input : description->inputs) names.push_back(input.name);
    EXPECT_EQ(names,
              (std::vector<std::string>{"a", "ab", "\xC3\xA9t\xC3\xA9", "\xF0\x9F\x98\x80"}));
    EXPECT_EQ(description->outputs, (std::vector<std::string>{"Z", "a"}));
}

TEST(ModelDescription, RefusesWhatDoesNotDescribeAModel) {
    const std::string input = R"({"name": "image", "shape": [1, 3, 4, 4]})";
    const std::string outputs = R"("outputs": [{"name": "out"}])";
    struct Case {
        std::string text;
        std::string reason;
    };
    const Case cases[] = {
        {"", "it is not JSON: the text ends where a value is due at byte 0"},
        {"{} {}", "it is not JSON: text follows the value at byte 3"},
        {"[]", "it is not a JSON object"},
        {R"({"inputs": [], )" + outputs + "}", "it lists no inputs"},
        {R"({"inputs": [)" + input + "]}", "it lists no outputs"},
        {R"({"inputs": [)" + input + R"(], "outputs": [{"name": "out"}], "version": 2})",
         "the description has an unknown member \"version\""},
        {R"({"inputs": [)" + input + R"(], "outputs": [{"name": "out"}], "outputs": []})",
         "it is not JSON: a member name occurs twice at byte 85"},
        {R"({"inputs": [{"shape": [1]}], )" + outputs + "}", "an input has no name"},
        {R"({"inputs": [{"name": "", "shape": [1]}], )" + outputs + "}", "an input has no name"},
        {R"({"inputs": [{"name": "image"}], )" + outputs + "}", "the input \"image\" has no shape"},
        {R"({"inputs": [{"name": "image", "shape": [1, -3]}], )" + outputs + "}",
         "the input \"image\"'s shape holds an extent that is not an integer from 0"},
        {R"({"inputs": [{"name": "image", "shape": [1, 3.0]}], )" + outputs + "}",
         "the input \"image\"'s shape holds an extent that is not an integer from 0"},
        {R"({"inputs": [{"name": "image", "shape": [1, 9223372036854775808]}], )" + outputs + "}",
         "the input \"image\"'s shape holds an extent that is not an integer from 0"},
        {R"({"inputs": [{"name": "image", "shape": "1x3"}], )" + outputs + "}",
         "the input \"image\"'s shape is a string, not a shape"},
        {R"({"inputs": [{"name": "image", "shape": [1], "type": "float16"}], )" + outputs + "}",
         "the input \"image\" has an unknown member \"type\""},
        {R"({"inputs": [{"name": "image", "shape": [2], "enumerated_shapes": [[1], [3]]}], )" +
             outputs + "}",
         "the input \"image\"'s default shape is not one it accepts"},
        {R"({"inputs": [{"name": "image", "shape": [2], "enumerated_shapes": []}], )" + outputs +
             "}",
         "the input \"image\"'s enumerated shapes are not a list of shapes"},
        {R"({"inputs": [{"name": "image", "shape": [2], "shape_ranges": [[3, 1]]}], )" + outputs +
             "}",
         "the input \"image\"'s shape ranges holds a range that is not [lowest, highest]"},
        {R"({"inputs": [{"name": "image", "shape": [2], "shape_ranges": [[1, 2, 3]]}], )" +
             outputs + "}",
         "the input \"image\"'s shape ranges holds a range that is not [lowest, highest]"},
        {R"({"inputs": [{"name": "image", "shape": [2, 2], "shape_ranges": [[1, 4]]}], )" +
             outputs + "}",
         "the input \"image\" has not one shape range per dimension"},
        {R"({"inputs": [{"name": "image", "shape": [2], "shape_ranges": [[3, 4]]}], )" + outputs +
             "}",
         "the input \"image\"'s default shape is not one it accepts"},
        {R"({"inputs": [{"name": "image", "shape": [2], "shape_ranges": [[1, 4]],)"
         R"( "enumerated_shapes": [[2]]}], )" +
             outputs + "}",
         "the input \"image\" has both enumerated shapes and shape ranges"},
        {R"({"inputs": [)" + input + ", " + input + "], " + outputs + "}",
         "two inputs are named \"image\""},
        {R"({"inputs": [)" + input + R"(], "outputs": [{"name": "a"}, {"name": "a"}]})",
         "two outputs are named \"a\""},
        {R"({"inputs": [)" + input + R"(], "outputs": ["out"]})", "an output is not an object"},
        {R"({"inputs": [)" + input + R"(], "outputs": [{"name": "out", "shape": [1]}]})",
         "the output \"out\" has an unknown member \"shape\""},
        {"{\"inputs\": [{\"name\": \"\xC3\x28\", \"shape\": [1]}], " + outputs + "}",
         "it is not JSON: a string is not UTF-8 at byte 22"},
        {"{\"inputs\": [{\"name\": \"\xED\xA0\x80\", \"shape\": [1]}], " + outputs + "}",
         "it is not JSON: a string is not UTF-8 at byte 22"},
        {R"({"inputs": [{"name": "\ud800", "shape": [1]}], )" + outputs + "}",
         "it is not JSON: a high surrogate without its pair at byte 28"},
        {R"({"inputs": [{"name": "a
", "shape": [1]}], )" +
             outputs + "}",
         "it is not JSON: a control character inside a string at byte 23"},
        {R"({"inputs": [{"name": "a", "shape": [01]}], )" + outputs + "}",
         "it is not JSON: ',' or ']' is due in an array at byte 37"},
        {std::string(40, '[') + std::string(40, ']'),
         "it is not JSON: the values nest too deeply at byte 32"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto description = read_model_description(c.text);
        ASSERT_FALSE(description.ok());
        EXPECT_EQ(description.error().code(), ErrorCode::invalid_argument);
        EXPECT_EQ(description.error().message(), "the model description cannot be read");
        EXPECT_EQ(std::get<std::string>(description.error().details().at("argument")),
                  "model.json");
        EXPECT_EQ(reason_of(description.error()), c.reason);
    }
}

TEST(ModelDescription, AFileLargerThanTheLimitIsRefusedUnread) {
    const TempDir dir;
    const std::string small =
        R"({"inputs": [{"name": "a", "shape": [1]}], "outputs": [{"name": "b"}]})";
    write_text_file(dir / "model.json", small + std::string(k_model_description_max_bytes, ' '));
    const auto large = read_model_description_file(dir / "model.json");
    ASSERT_FALSE(large.ok());
    EXPECT_EQ(reason_of(large.error()), "it is larger than 1048576 bytes");

    write_text_file(dir / "model.json", small);
    EXPECT_TRUE(read_model_description_file(dir / "model.json").ok());
    const auto missing = read_model_description_file(dir / "none.json");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(reason_of(missing.error()), (dir / "none.json").string() + " cannot be opened");
}

TEST(ModelDescription, ShapeConstraintsAcceptWhatTheyDescribe) {
    const ShapeConstraint enumerated{.kind = ShapeConstraintKind::enumerated,
                                     .shape = {1, 3, 512, 512},
                                     .enumerated_shapes = {{1, 3, 256, 256}, {1, 3, 512, 512}},
                                     .ranges = {}};
    const ShapeConstraint range{.kind = ShapeConstraintKind::range,
                                .shape = {512},
                                .enumerated_shapes = {},
                                .ranges = {{.location = 64, .length = 960}}};
    const ShapeConstraint fixed{
        .kind = ShapeConstraintKind::fixed, .shape = {2, 3}, .enumerated_shapes = {}, .ranges = {}};
    struct Case {
        const ShapeConstraint* constraint;
        std::vector<std::int64_t> shape;
        bool accepted;
    };
    const Case cases[] = {
        {&enumerated, {1, 3, 256, 256}, true},
        {&enumerated, {1, 3, 512, 512}, true},
        {&enumerated, {1, 3, 300, 300}, false},
        {&enumerated, {1, 3, 256}, false},
        {&range, {64}, true},
        {&range, {1024}, true},
        {&range, {63}, false},
        {&range, {1025}, false},
        {&range, {-1}, false},
        {&range, {64, 64}, false},
        {&range, {}, false},
        {&fixed, {2, 3}, true},
        {&fixed, {3, 2}, false},
        {&fixed, {2, 3, 1}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(shape_text(c.shape));
        EXPECT_EQ(accepts_shape(*c.constraint, c.shape), c.accepted);
    }
}

TEST(ModelDescription, ShapeTexts) {
    EXPECT_EQ(shape_text(std::vector<std::int64_t>{}), "[]");
    EXPECT_EQ(shape_text(std::vector<std::int64_t>{7}), "[7]");
    EXPECT_EQ(shape_text(std::vector<std::int64_t>{1, 3, 300, 300}), "[1, 3, 300, 300]");
}

TEST(JsonReader, ReadsValuesEscapesAndTheLimitsOfIntegers) {
    using detail::JsonItems;
    using detail::JsonMembers;
    using detail::JsonOtherNumber;
    using detail::JsonValue;
    const auto parse = detail::parse_json(
        " {\"a\": [true, false, null, 0, -0, 9223372036854775807, -9223372036854775808,"
        " 9223372036854775808, 1.5, 2e3, -1E-2],"
        " \"\\\"\\\\\\/\\b\\f\\n\\r\\t\": \"\\u0041\\u00e9\\u20ac\\ud834\\udd1e\"} ");
    ASSERT_EQ(parse.problem, "");
    const JsonValue expected{JsonMembers{
        {"a",
         JsonValue{JsonItems{JsonValue{true}, JsonValue{false}, JsonValue{nullptr},
                             JsonValue{std::int64_t{0}}, JsonValue{std::int64_t{0}},
                             JsonValue{std::int64_t{INT64_MAX}}, JsonValue{std::int64_t{INT64_MIN}},
                             JsonValue{JsonOtherNumber{}}, JsonValue{JsonOtherNumber{}},
                             JsonValue{JsonOtherNumber{}}, JsonValue{JsonOtherNumber{}}}}},
        {"\"\\/\b\f\n\r\t", JsonValue{std::string("A\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E")}},
    }};
    EXPECT_EQ(parse.value, expected);
}

TEST(JsonReader, RefusesMalformedText) {
    const std::pair<std::string, std::string> cases[] = {
        {"tru", "not a JSON value at byte 0"},
        {"-", "not a JSON value at byte 1"},
        {"1.", "a digit is due after '.' at byte 2"},
        {"1e+", "a digit is due in an exponent at byte 3"},
        {"\"abc", "the text ends inside a string at byte 4"},
        {"\"\\x\"", "an unknown escape at byte 2"},
        {"\"\\u12G4\"", "four hexadecimal digits are due after \\u at byte 3"},
        {"\"\\udc00\"", "a lone low surrogate at byte 7"},
        {"\"\\ud800\\u0041\"", "a high surrogate without its pair at byte 13"},
        {"[1 2]", "',' or ']' is due in an array at byte 3"},
        {"[1,]", "not a JSON value at byte 3"},
        {"{\"a\" 1}", "':' is due after a member name at byte 5"},
        {"{\"a\": 1,}", "a member name is due at byte 8"},
        {"{\"a\": 1", "the text ends inside an object at byte 7"},
        {"\"\xF4\x90\x80\x80\"", "a string is not UTF-8 at byte 1"},
        {"\"\xC0\xAF\"", "a string is not UTF-8 at byte 1"},
        {"\"\xE2\x82\"", "a string is not UTF-8 at byte 1"},
    };
    for (const auto& [text, problem] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(detail::parse_json(text).problem, problem);
    }
    EXPECT_EQ(detail::parse_json(std::string(32, '[') + std::string(32, ']')).problem, "");
}

}  // namespace
}  // namespace palomir::ai
