/*
 * Turns a model's JSON description into a ModelDescription and decides whether a tensor shape
 * meets an input's constraint. read_model_description_file loads the text under a size cap and
 * passes it to read_model_description, which parses it and hands each listed item to read_input or
 * read_output. The first problem found ends the reading with an error, so a caller gets a complete
 * description or none. In a returned description, inputs and outputs are each sorted by name
 * without duplicates, and each input's default shape has passed accepts_shape.
 */
#include "palomir/ai/model_description.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>

#include "json_reader.hpp"

namespace palomir::ai {
namespace {

using detail::JsonItems;
using detail::JsonMembers;
using detail::JsonValue;

// The reading failures here are built by this one function, so they differ only in their reason.
Error unreadable(std::string reason) {
    return invalid_argument(std::string(k_model_description_file), std::move(reason),
                            "the model description cannot be read");
}

// Every member of `object` is one of `known`.
Status only_members(const JsonMembers& object, std::initializer_list<std::string_view> known,
                    std::string_view where) {
    // Strictness matters because the optional members change meaning by their absence: a misspelt
    // "shape_range" would otherwise be passed over and its limits lost.
    for (const auto& [name, value] : object) {
        if (std::find(known.begin(), known.end(), name) == known.end()) {
            return unreadable(fmt::format("{} has an unknown member \"{}\"", where, name));
        }
    }
    return {};
}

// The pointer leads into `object` and lives no longer than it. If a name occurs twice, the first
// entry wins. A member of the wrong kind is still returned, so callers check the kind before
// std::get.
const JsonValue* member(const JsonMembers& object, std::string_view name) {
    for (const auto& entry : object) {
        if (entry.name == name) return &entry.value;
    }
    return nullptr;
}

Result<std::string> read_name(const JsonMembers& object, std::string_view where) {
    const JsonValue* name = member(object, "name");
    // The kind is tested before std::get, which throws on another alternative; absent, non-string
    // and empty names share one reason.
    if (name == nullptr || !name->is_string() || std::get<std::string>(name->value).empty()) {
        return unreadable(fmt::format("{} has no name", where));
    }
    return std::get<std::string>(name->value);
}

// An empty list is a valid shape of no dimensions, and an extent of 0 passes.
Result<std::vector<std::int64_t>> read_shape(const JsonValue& value, std::string_view where) {
    if (!value.is_array()) {
        return unreadable(
            fmt::format("{} is {}, not a shape", where, detail::json_kind_name(value)));
    }
    std::vector<std::int64_t> shape;
    for (const JsonValue& extent : std::get<JsonItems>(value.value)) {
        // Refusing negative extents also keeps the later subtractions in read_ranges and
        // accepts_shape from overflowing.
        if (!extent.is_integer() || std::get<std::int64_t>(extent.value) < 0) {
            return unreadable(
                fmt::format("{} holds an extent that is not an integer from 0", where));
        }
        shape.push_back(std::get<std::int64_t>(extent.value));
    }
    return shape;
}

Result<std::vector<ShapeRange>> read_ranges(const JsonValue& value, std::string_view where) {
    if (!value.is_array()) {
        return unreadable(
            fmt::format("{} is {}, not a list of ranges", where, detail::json_kind_name(value)));
    }
    std::vector<ShapeRange> ranges;
    for (const JsonValue& item : std::get<JsonItems>(value.value)) {
        // A [lowest, highest] pair has the form of a two-extent shape, so read_shape checks that
        // both ends are integers from 0.
        auto pair = read_shape(item, where);
        if (!pair) return std::move(pair).error();
        if (pair->size() != 2 || (*pair)[0] > (*pair)[1]) {
            return unreadable(fmt::format("{} holds a range that is not [lowest, highest]", where));
        }
        // The length is the distance to the highest extent, not a count: [1, 512] is stored as
        // location 1, length 511, and [64, 64] as length 0, which admits 64 alone.
        ranges.push_back(ShapeRange{.location = (*pair)[0], .length = (*pair)[1] - (*pair)[0]});
    }
    return ranges;
}

Result<InputDescription> read_input(const JsonValue& value) {
    if (!value.is_object()) return unreadable("an input is not an object");
    const auto& object = std::get<JsonMembers>(value.value);
    auto name = read_name(object, "an input");
    if (!name) return std::move(name).error();
    // Built before the name is moved out below, so later messages can still quote it.
    const std::string where = fmt::format("the input \"{}\"", *name);
    if (auto known =
            only_members(object, {"name", "shape", "enumerated_shapes", "shape_ranges"}, where);
        !known) {
        return std::move(known).error();
    }

    InputDescription input{.name = std::move(*name), .constraint = {}};
    ShapeConstraint& constraint = input.constraint;
    const JsonValue* shape = member(object, "shape");
    if (shape == nullptr) return unreadable(where + " has no shape");
    auto default_shape = read_shape(*shape, where + "'s shape");
    if (!default_shape) return std::move(default_shape).error();
    constraint.shape = std::move(*default_shape);

    const JsonValue* enumerated = member(object, "enumerated_shapes");
    const JsonValue* ranges = member(object, "shape_ranges");
    // A constraint has a single kind, so the two lists cannot both apply.
    if (enumerated != nullptr && ranges != nullptr) {
        return unreadable(where + " has both enumerated shapes and shape ranges");
    }
    if (enumerated != nullptr) {
        constraint.kind = ShapeConstraintKind::enumerated;
        // An empty list would leave an input that accepts no shape at all.
        if (!enumerated->is_array() || std::get<JsonItems>(enumerated->value).empty()) {
            return unreadable(where + "'s enumerated shapes are not a list of shapes");
        }
        for (const JsonValue& item : std::get<JsonItems>(enumerated->value)) {
            auto listed = read_shape(item, where + "'s enumerated shapes");
            if (!listed) return std::move(listed).error();
            constraint.enumerated_shapes.push_back(std::move(*listed));
        }
    } else if (ranges != nullptr) {
        constraint.kind = ShapeConstraintKind::range;
        auto read = read_ranges(*ranges, where + "'s shape ranges");
        if (!read) return std::move(read).error();
        constraint.ranges = std::move(*read);
        // accepts_shape pairs range i with dimension i, so the counts must agree.
        if (constraint.ranges.size() != constraint.shape.size()) {
            return unreadable(where + " has not one shape range per dimension");
        }
    }
    // Comes last because it needs the kind and its lists filled in. A default of [1, 3, 256, 256]
    // is refused when the only enumerated shape is [1, 3, 512, 512].
    if (!accepts_shape(constraint, constraint.shape)) {
        return unreadable(where + "'s default shape is not one it accepts");
    }
    return input;
}

Result<std::string> read_output(const JsonValue& value) {
    if (!value.is_object()) return unreadable("an output is not an object");
    const auto& object = std::get<JsonMembers>(value.value);
    auto name = read_name(object, "an output");
    if (!name) return std::move(name).error();
    if (auto known = only_members(object, {"name"}, fmt::format("the output \"{}\"", *name));
        !known) {
        return std::move(known).error();
    }
    return name;
}

// Sorting brings equal names together, so one pass over neighbours finds any duplicate. The order
// in the JSON text is lost.
template <typename T, typename Name>
Status sort_unique(std::vector<T>& entries, Name name, std::string_view kind) {
    std::sort(entries.begin(), entries.end(),
              [&](const T& a, const T& b) { return name(a) < name(b); });
    const auto twice = std::adjacent_find(
        entries.begin(), entries.end(), [&](const T& a, const T& b) { return name(a) == name(b); });
    if (twice != entries.end()) {
        return unreadable(fmt::format("two {}s are named \"{}\"", kind, name(*twice)));
    }
    return {};
}

}  // namespace

// The pointer leads into `inputs`, so changing that vector or destroying the description can
// invalidate it; null means no such input.
const InputDescription* ModelDescription::find_input(std::string_view name) const {
    for (const InputDescription& input : inputs) {
        if (input.name == name) return &input;
    }
    return nullptr;
}

bool ModelDescription::has_output(std::string_view name) const {
    return std::find(outputs.begin(), outputs.end(), name) != outputs.end();
}

Result<ModelDescription> read_model_description(std::string_view text) {
    // Checked here as well as in the file reader, since callers may pass text directly; a text of
    // exactly the limit is accepted.
    if (text.size() > k_model_description_max_bytes) {
        return unreadable(fmt::format("it is larger than {} bytes", k_model_description_max_bytes));
    }
    detail::JsonParse parse = detail::parse_json(text);
    if (!parse.problem.empty()) return unreadable("it is not JSON: " + parse.problem);
    if (!parse.value.is_object()) return unreadable("it is not a JSON object");
    const auto& object = std::get<JsonMembers>(parse.value.value);
    if (auto known = only_members(object, {"inputs", "outputs"}, "the description"); !known) {
        return std::move(known).error();
    }

    ModelDescription description;
    const JsonValue* inputs = member(object, "inputs");
    if (inputs == nullptr || !inputs->is_array() || std::get<JsonItems>(inputs->value).empty()) {
        return unreadable("it lists no inputs");
    }
    for (const JsonValue& value : std::get<JsonItems>(inputs->value)) {
        auto input = read_input(value);
        if (!input) return std::move(input).error();
        description.inputs.push_back(std::move(*input));
    }
    const JsonValue* outputs = member(object, "outputs");
    if (outputs == nullptr || !outputs->is_array() || std::get<JsonItems>(outputs->value).empty()) {
        return unreadable("it lists no outputs");
    }
    for (const JsonValue& value : std::get<JsonItems>(outputs->value)) {
        auto output = read_output(value);
        if (!output) return std::move(output).error();
        description.outputs.push_back(std::move(*output));
    }

    // Each list is checked by itself, so an input and an output may share a name.
    if (auto sorted = sort_unique(
            description.inputs, [](const InputDescription& input) { return input.name; }, "input");
        !sorted) {
        return std::move(sorted).error();
    }
    if (auto sorted = sort_unique(
            description.outputs, [](const std::string& output) { return output; }, "output");
        !sorted) {
        return std::move(sorted).error();
    }
    return description;
}

Result<ModelDescription> read_model_description_file(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    if (!stream) return unreadable(fmt::format("{} cannot be opened", path.string()));
    std::string text;
    std::array<char, 4096> chunk{};
    // The last, short read fails but still leaves its bytes in the chunk, which gcount catches:
    // 5000 bytes arrive as 4096, then 904, then 0, which ends the loop.
    while (stream.read(chunk.data(), chunk.size()) || stream.gcount() > 0) {
        text.append(chunk.data(), static_cast<std::size_t>(stream.gcount()));
        // Checking after each chunk bounds the memory used to about one chunk beyond the limit,
        // however large the file.
        if (text.size() > k_model_description_max_bytes) {
            return unreadable(
                fmt::format("it is larger than {} bytes", k_model_description_max_bytes));
        }
    }
    // Reaching the end sets only the eof and fail bits, so bad() singles out a real read error.
    if (stream.bad()) return unreadable(fmt::format("{} cannot be read", path.string()));
    return read_model_description(text);
}

bool accepts_shape(const ShapeConstraint& constraint, std::span<const std::int64_t> shape) {
    // With both ends given, std::equal also compares lengths, so a shape of another rank is
    // unequal rather than read past its end.
    const auto equal = [&](const std::vector<std::int64_t>& accepted) {
        return std::equal(accepted.begin(), accepted.end(), shape.begin(), shape.end());
    };
    switch (constraint.kind) {
        case ShapeConstraintKind::fixed:
            return equal(constraint.shape);
        case ShapeConstraintKind::enumerated:
            return std::any_of(constraint.enumerated_shapes.begin(),
                               constraint.enumerated_shapes.end(), equal);
        case ShapeConstraintKind::range:
            if (constraint.ranges.size() != shape.size()) return false;
            for (std::size_t i = 0; i < shape.size(); ++i) {
                // With location 1 and length 511, extent 512 gives a difference of 511 and passes,
                // while 513 gives 512 and is refused.
                const ShapeRange& range = constraint.ranges[i];
                // The location is from 0, so the difference of a passing extent cannot overflow.
                if (shape[i] < range.location || shape[i] - range.location > range.length) {
                    return false;
                }
            }
            return true;
    }
    // Reached only when the kind is none of the three enumerators; such a constraint accepts
    // nothing.
    return false;
}

// Gives text such as "[1, 3, 512, 512]", or "[]" for a shape without dimensions.
std::string shape_text(std::span<const std::int64_t> shape) {
    return fmt::format("[{}]", fmt::join(shape, ", "));
}

}  // namespace palomir::ai
