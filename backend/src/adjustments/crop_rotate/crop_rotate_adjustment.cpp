/*
 * Describes the crop and rotate adjustment as constant data: an angle, four crop edges, a fit
 * choice and a test for settings that leave the photo whole and unturned. The fit values feed the
 * parameter table, which in turn feeds the descriptor that the accessor returns. The edges are
 * percentages, so the same settings apply to a photo of any size.
 */
#include "palomir/adjustments/descriptor.hpp"

namespace palomir::adjustments {
namespace {

// The ids are the values that get chosen, while the labels are only for display. The default in
// the fit parameter below repeats one of these ids and has to change along with it.
constexpr EnumerationValue k_fit_values[] = {
    {.id = "inside_image",
     .label_key = "adjustment.crop_rotate.fit.inside_image",
     .label_en = "Inside the photo"},
    {.id = "free", .label_key = "adjustment.crop_rotate.fit.free", .label_en = "Free"},
};

// All four edges are measured from the photo's left or top, not inwards from their own side. That
// is why right and bottom default to 100 while left and top default to 0. Left 10 and right 90
// keep the middle 80 % of the width. The step of 0.01 % equals 0.4 pixels on a photo 4000 pixels
// wide.
constexpr ParameterDescriptor k_parameters[] = {
    {.id = "angle",
     .label_key = "adjustment.crop_rotate.angle.label",
     .label_en = "Angle",
     .description_key = "adjustment.crop_rotate.angle.description",
     .description_en =
         "Turns the photo clockwise, or counter-clockwise for negative angles, to straighten it.",
     .schema = NumberSchema{.hard_minimum = -45,
                            .hard_maximum = 45,
                            .soft_minimum = -45,
                            .soft_maximum = 45,
                            .default_value = 0,
                            .step = 0.01,
                            .unit = Unit::degrees,
                            .display_scale = DisplayScale::linear}},
    {.id = "crop_left",
     .label_key = "adjustment.crop_rotate.crop_left.label",
     .label_en = "Left edge",
     .description_key = "adjustment.crop_rotate.crop_left.description",
     .description_en = "The left edge of the crop, as a share of the photo's width.",
     .schema = NumberSchema{.hard_minimum = 0,
                            .hard_maximum = 100,
                            .soft_minimum = 0,
                            .soft_maximum = 100,
                            .default_value = 0,
                            .step = 0.01,
                            .unit = Unit::percent,
                            .display_scale = DisplayScale::linear}},
    {.id = "crop_top",
     .label_key = "adjustment.crop_rotate.crop_top.label",
     .label_en = "Top edge",
     .description_key = "adjustment.crop_rotate.crop_top.description",
     .description_en = "The top edge of the crop, as a share of the photo's height.",
     .schema = NumberSchema{.hard_minimum = 0,
                            .hard_maximum = 100,
                            .soft_minimum = 0,
                            .soft_maximum = 100,
                            .default_value = 0,
                            .step = 0.01,
                            .unit = Unit::percent,
                            .display_scale = DisplayScale::linear}},
    {.id = "crop_right",
     .label_key = "adjustment.crop_rotate.crop_right.label",
     .label_en = "Right edge",
     .description_key = "adjustment.crop_rotate.crop_right.description",
     .description_en = "The right edge of the crop, as a share of the photo's width.",
     .schema = NumberSchema{.hard_minimum = 0,
                            .hard_maximum = 100,
                            .soft_minimum = 0,
                            .soft_maximum = 100,
                            .default_value = 100,
                            .step = 0.01,
                            .unit = Unit::percent,
                            .display_scale = DisplayScale::linear}},
    {.id = "crop_bottom",
     .label_key = "adjustment.crop_rotate.crop_bottom.label",
     .label_en = "Bottom edge",
     .description_key = "adjustment.crop_rotate.crop_bottom.description",
     .description_en = "The bottom edge of the crop, as a share of the photo's height.",
     .schema = NumberSchema{.hard_minimum = 0,
                            .hard_maximum = 100,
                            .soft_minimum = 0,
                            .soft_maximum = 100,
                            .default_value = 100,
                            .step = 0.01,
                            .unit = Unit::percent,
                            .display_scale = DisplayScale::linear}},
    {.id = "fit",
     .label_key = "adjustment.crop_rotate.fit.label",
     .label_en = "Fit",
     .description_key = "adjustment.crop_rotate.fit.description",
     .description_en =
         "Whether the crop shrinks about its centre, keeping its shape, until it lies inside the "
         "rotated photo, or keeps its edges and shows the empty canvas beside the photo.",
     .schema = EnumerationSchema{.values = k_fit_values, .default_value = "inside_image"}},
};

// Compares each edge with its own default: 0 for left and top, 100 for right and bottom. The fit
// value is left out on purpose of the result: with no rotation and a full crop, the crop already
// lies inside the photo, so both choices give the same picture. Changing fit alone therefore still
// counts as neutral.
bool is_neutral(const AdjustmentValues& values) {
    return values.number("angle") == 0 && values.number("crop_left") == 0 &&
           values.number("crop_top") == 0 && values.number("crop_right") == 100 &&
           values.number("crop_bottom") == 100;
}

// Differs from the slider adjustments in two settings: presettable is false, and ui_hint asks for
// a custom crop control instead of plain sliders. The group and the badge are both geometry.
constexpr AdjustmentDescriptor k_descriptor{
    .id = "crop_rotate",
    .version = 1,
    .label_key = "adjustment.crop_rotate.label",
    .label_en = "Crop and rotate",
    .description_key = "adjustment.crop_rotate.description",
    .description_en = "Straightens the photo and keeps a rectangle of it.",
    .ui_group = UiGroup::geometry,
    .ui_hint = "custom:crop",
    .badge_category = BadgeCategory::geometry,
    .parameters = k_parameters,
    .presettable = false,
    .enabled_by_default = true,
    .raw_only = false,
    .is_neutral = &is_neutral,
};

}  // namespace

// The reference stays valid for the whole program, because the descriptor has static storage.
const AdjustmentDescriptor& crop_rotate_descriptor() { return k_descriptor; }

}  // namespace palomir::adjustments
