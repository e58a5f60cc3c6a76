/*
 * Describes the lookup table adjustment as constant data: a reference to a table in the library,
 * an amount, and a test for having no effect, joined in one descriptor that the accessor returns
 * by reference. The descriptor is at version 1 and therefore lists no migrations.
 */
#include "palomir/adjustments/descriptor.hpp"

namespace palomir::adjustments {
namespace {

constexpr ParameterDescriptor k_parameters[] = {
    {.id = "lut",
     .label_key = "adjustment.lut.lut.label",
     .label_en = "Table",
     .description_key = "adjustment.lut.lut.description",
     .description_en = "The lookup table of the library the photo is looked through.",
     .schema = ReferenceSchema{.kind = ReferenceKind::lut}},
    {.id = "amount",
     .label_key = "adjustment.lut.amount.label",
     .label_en = "Amount",
     .description_key = "adjustment.lut.amount.description",
     .description_en = "How much of the table's look is applied.",
     .schema = NumberSchema{.hard_minimum = 0,
                            .hard_maximum = 100,
                            .soft_minimum = 0,
                            .soft_maximum = 100,
                            .default_value = 100,
                            .step = 1,
                            .unit = Unit::percent,
                            .display_scale = DisplayScale::linear}},
};

// Either condition suffices. The first covers a fresh edit, whose amount is already 100 but which
// has no table to apply; the second covers a chosen table turned down to 0 %. With a table chosen,
// an amount of 1 is enough to make it count.
bool is_neutral(const AdjustmentValues& values) {
    return values.reference("lut").empty() || values.number("amount") == 0;
}

constexpr AdjustmentDescriptor k_descriptor{
    .id = "lut",
    .version = 1,
    .label_key = "adjustment.lut.label",
    .label_en = "Lookup table",
    .description_key = "adjustment.lut.description",
    .description_en =
        "Gives the photo the look of a lookup table, such as a film emulation or a camera's "
        "rendering.",
    .ui_group = UiGroup::color,
    .ui_hint = "custom:lut",
    .badge_category = BadgeCategory::look,
    .parameters = k_parameters,
    .presettable = true,
    .enabled_by_default = true,
    .raw_only = false,
    .is_neutral = &is_neutral,
};

}  // namespace

const AdjustmentDescriptor& lut_descriptor() { return k_descriptor; }

}  // namespace palomir::adjustments
