// Reads each input as a model description ("model.json"). Beyond not
// crashing: a failure is the one invalid-argument error with a reason; a
// description that reads keeps the reader's promises (inputs and outputs
// present, named, sorted and unique; each input's constraint of a known kind,
// holding the parts its kind needs and accepting its own default shape); and
// a second reading gives the same description.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "palomir/ai/model_description.hpp"

namespace {

using namespace palomir;
using namespace palomir::ai;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// The parts are checked against the kind before accepts_shape is asked, so a refusal there
// concerns the default shape itself and not a missing list. shape_text is called only to exercise
// it on the same shape, and its result is dropped.
void check_constraint(const ShapeConstraint& constraint) {
    const auto extents_valid = [](const std::vector<std::int64_t>& shape) {
        // Extents of 0 pass, and so does a shape without extents, since all_of is true for an
        // empty range.
        return std::all_of(shape.begin(), shape.end(), [](std::int64_t e) { return e >= 0; });
    };
    if (!extents_valid(constraint.shape)) fail("a default shape holds a negative extent");
    switch (constraint.kind) {
        case ShapeConstraintKind::fixed:
            if (!constraint.enumerated_shapes.empty() || !constraint.ranges.empty()) {
                fail("a fixed shape carries other shapes");
            }
            break;
        case ShapeConstraintKind::enumerated:
            if (constraint.enumerated_shapes.empty() || !constraint.ranges.empty()) {
                fail("enumerated shapes without a list");
            }
            for (const auto& shape : constraint.enumerated_shapes) {
                if (!extents_valid(shape)) fail("an enumerated shape holds a negative extent");
            }
            break;
        case ShapeConstraintKind::range:
            // There is one range for each extent, so a default shape of 1, 3, 512, 512 needs
            // exactly four.
            if (constraint.ranges.size() != constraint.shape.size() ||
                !constraint.enumerated_shapes.empty()) {
                fail("ranges that do not match the default shape");
            }
            for (const ShapeRange& range : constraint.ranges) {
                if (range.location < 0 || range.length < 0) fail("a range runs backwards");
            }
            break;
        // An enum can hold a value outside its enumerators, and such a value ends here.
        default: fail("a constraint of an unknown kind");
    }
    if (!accepts_shape(constraint, constraint.shape)) fail("a default shape is refused");
    (void)shape_text(constraint.shape);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    // The view borrows the fuzzer's bytes, which need not end in a null character, so the length
    // has to travel with them.
    const std::string_view text(reinterpret_cast<const char*>(bytes), size);
    const Result<ModelDescription> description = read_model_description(text);
    if (!description) {
        const Error& error = description.error();
        // All three parts must match, and the message is compared word for word: rewording it in
        // the reader means changing it here too.
        if (error.code() != ErrorCode::invalid_argument ||
            error.message() != "the model description cannot be read" ||
            !error.details().contains("reason")) {
            fail("a failure other than the reader's");
        }
        return 0;
    }
    if (description->inputs.empty() || description->outputs.empty()) fail("no inputs or outputs");
    for (std::size_t i = 0; i < description->inputs.size(); ++i) {
        const InputDescription& input = description->inputs[i];
        if (input.name.empty()) fail("an input without a name");
        // A strict comparison of neighbours proves order and uniqueness at once: "b", "a" fails,
        // and so does "a", "a". The test of i keeps the first pass from reading before the start.
        if (i > 0 && !(description->inputs[i - 1].name < input.name)) {
            fail("inputs not sorted or not unique");
        }
        check_constraint(input.constraint);
    }
    for (std::size_t i = 0; i < description->outputs.size(); ++i) {
        if (description->outputs[i].empty()) fail("an output without a name");
        // Outputs are bare names, so the strings themselves are compared, by the same strict rule.
        if (i > 0 && !(description->outputs[i - 1] < description->outputs[i])) {
            fail("outputs not sorted or not unique");
        }
    }
    // The text is unchanged, so a difference can only come from the reading itself, such as state
    // kept between calls or a field left unset. A failed second reading counts as a difference and
    // is tested first, before the result is dereferenced.
    const Result<ModelDescription> again = read_model_description(text);
    if (!again || !(*again == *description)) fail("a second reading differs");
    return 0;
}
