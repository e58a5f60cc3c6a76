#pragma once

// The description of a model package, "model.json": the names of the model's
// inputs and outputs, and for each input the shapes it accepts. The runtime
// checks every prediction against it before the model runs.
//
//   {
//     "inputs": [
//       {"name": "image", "shape": [1, 3, 512, 512],
//        "enumerated_shapes": [[1, 3, 256, 256], [1, 3, 512, 512]]}
//     ],
//     "outputs": [{"name": "regions"}]
//   }
//
// "shape" is the input's default shape. Without more, it is the only shape
// accepted; "enumerated_shapes" lists the accepted shapes (the default among
// them); "shape_ranges" gives one [lowest, highest] pair of extents per
// dimension (the default within them). An input has at most one of the two.
// Every input takes a float32 tensor and every output is one. Names are
// unique, non-empty, UTF-8; extents are integers from 0. Any other member, or
// a text that is not JSON, makes the description unreadable.
//
// Plain values and pure functions; any thread.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "palomir/foundation/error.hpp"

namespace palomir::ai {

enum class ShapeConstraintKind : std::uint8_t {
    // Only the default shape.
    fixed = 1,
    // One of `enumerated_shapes`.
    enumerated = 2,
    // Each extent within its dimension's range.
    range = 3,
};

// Extents from `location` to `location` + `length`.
struct ShapeRange {
    std::int64_t location = 0;
    std::int64_t length = 0;

    friend bool operator==(const ShapeRange&, const ShapeRange&) = default;
};

struct ShapeConstraint {
    ShapeConstraintKind kind = ShapeConstraintKind::fixed;
    std::vector<std::int64_t> shape;  // the default shape
    std::vector<std::vector<std::int64_t>> enumerated_shapes;
    std::vector<ShapeRange> ranges;  // one per dimension

    friend bool operator==(const ShapeConstraint&, const ShapeConstraint&) = default;
};

struct InputDescription {
    std::string name;
    ShapeConstraint constraint;

    friend bool operator==(const InputDescription&, const InputDescription&) = default;
};

struct ModelDescription {
    std::vector<InputDescription> inputs;  // sorted by name, in byte order
    std::vector<std::string> outputs;      // sorted in byte order

    const InputDescription* find_input(std::string_view name) const;
    bool has_output(std::string_view name) const;

    friend bool operator==(const ModelDescription&, const ModelDescription&) = default;
};

// The description file of a package.
inline constexpr std::string_view k_model_description_file = "model.json";

// A description longer than this is refused unread.
inline constexpr std::size_t k_model_description_max_bytes = 1 << 20;

// The description in `text`, or INVALID_ARGUMENT "the model description cannot
// be read" with the details "argument" = "model.json" and "reason" (what is
// wrong and where).
Result<ModelDescription> read_model_description(std::string_view text);

// Reads the file first; a file that cannot be read, or a larger one than
// k_model_description_max_bytes, fails the same way.
Result<ModelDescription> read_model_description_file(const std::filesystem::path& path);

// Whether `constraint` accepts a tensor of `shape`.
bool accepts_shape(const ShapeConstraint& constraint, std::span<const std::int64_t> shape);

// "[1, 3, 512, 512]"; "[]" without dimensions.
std::string shape_text(std::span<const std::int64_t> shape);

}  // namespace palomir::ai
