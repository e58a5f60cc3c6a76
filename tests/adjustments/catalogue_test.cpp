/*
 * Checks the built-in adjustments from two sides: against a literal table of expected rows, and
 * against rules that hold for each descriptor whatever its content. Both start from
 * adjustment_catalogue(), a span of pointers to descriptors. The signature overloads flatten a
 * descriptor's parameters into one line of text, so that ids, kinds, defaults and hard ranges are
 * compared as a single string. Later tests cover lookup by id, the required adjustments,
 * concurrent calls and a few exact texts.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "palomir/adjustments/descriptor.hpp"

namespace palomir::adjustments {
namespace {

// One expected descriptor. The views point at string literals, so a row owns nothing.
// Descriptions, migrations and soft ranges have no column; the tests below check them by rule.
struct CatalogueRow {
    std::string_view id;
    std::uint32_t version;
    std::string_view label;
    UiGroup group;
    std::string_view hint;
    BadgeCategory badge;
    bool presettable;
    bool enabled_by_default;
    bool raw_only;
    // Each parameter in declaration order: id, kind, default and hard range.
    std::string_view parameters;
};

// Rows stand in catalogue order, because the first test pairs row i with catalogue entry i. A new
// adjustment needs its row at the same position, and the count of 23 in the concurrency test has
// to follow. The parameters text must match signature() to the character: one space between
// parameters, none inside the brackets, whole numbers without a decimal point.
const CatalogueRow k_catalogue[] = {
    {"white_balance", 1, "White balance", UiGroup::color, "custom:white_balance",
     BadgeCategory::basic, true, true, true,
     "mode:enumeration=as_shot temperature_k:number=5500[2000,50000] tint:number=0[-150,150]"},
    {"highlight_recovery", 1, "Highlight recovery", UiGroup::light, "sliders", BadgeCategory::basic,
     true, true, true, "clipping_threshold:number=98.7[50,100]"},
    {"hot_pixels", 1, "Hot pixels", UiGroup::quality, "sliders", BadgeCategory::retouch, true,
     false, false, "ratio:number=8[1.5,64] threshold:number=5[0,100] detection:enumeration=single"},
    {"denoise", 1, "Noise reduction", UiGroup::quality, "sliders", BadgeCategory::detail, true,
     true, true,
     "method:enumeration=classical ai_amount:number=100[0,100] luminance:number=0[0,100] "
     "luminance_detail:number=50[0,100] color:number=25[0,100] color_detail:number=50[0,100]"},
    {"super_resolution", 2, "Super Resolution", UiGroup::quality, "sliders", BadgeCategory::ai,
     true, false, false, "model:enumeration=realesrgan_x2 amount:number=100[0,100]"},
    {"lens_correction", 2, "Lens corrections", UiGroup::optics, "custom:lens_correction",
     BadgeCategory::geometry, true, true, false,
     "profile:reference/lens_profile distortion:number=100[0,200] "
     "chromatic_aberration:number=100[0,200] vignetting:number=100[0,200] "
     "manual_distortion:number=0[-100,100] manual_vignetting:number=0[-100,100] "
     "manual_vignetting_midpoint:number=50[0,100] manual_red:number=0[-100,100] "
     "manual_blue:number=0[-100,100]"},
    {"orientation", 1, "Orientation", UiGroup::geometry, "custom:crop", BadgeCategory::geometry,
     false, true, false, "turn:enumeration=none mirror:enumeration=none"},
    {"crop_rotate", 1, "Crop and rotate", UiGroup::geometry, "custom:crop", BadgeCategory::geometry,
     false, true, false,
     "angle:number=0[-45,45] crop_left:number=0[0,100] crop_top:number=0[0,100] "
     "crop_right:number=100[0,100] crop_bottom:number=100[0,100] fit:enumeration=inside_image"},
    {"perspective", 1, "Perspective", UiGroup::geometry, "sliders", BadgeCategory::geometry, false,
     true, false,
     "vertical:number=0[-100,100] horizontal:number=0[-100,100] aspect:number=0[-100,100]"},
    {"exposure", 1, "Exposure", UiGroup::light, "sliders", BadgeCategory::basic, true, true, false,
     "exposure_ev:number=0[-18,18]"},
    {"tone", 1, "Tone", UiGroup::light, "sliders", BadgeCategory::basic, true, true, false,
     "contrast:number=0[-100,100] highlights:number=0[-100,100] shadows:number=0[-100,100] "
     "whites:number=0[-100,100] blacks:number=0[-100,100] mask_diameter:number=5[0.5,50] "
     "edge_refinement:number=1[0.01,1000]"},
    {"dehaze", 1, "Dehaze", UiGroup::detail, "sliders", BadgeCategory::detail, true, true, false,
     "amount:number=0[-100,100]"},
    {"detail", 1, "Detail", UiGroup::detail, "sliders", BadgeCategory::detail, true, true, false,
     "texture:number=0[-100,100] clarity:number=0[-100,100] sharpen_amount:number=0[0,300] "
     "sharpen_radius:number=1[0.3,8] sharpen_threshold:number=0.5[0,10]"},
    {"hsl", 1, "HSL", UiGroup::color, "custom:hsl", BadgeCategory::basic, true, true, false,
     "hue_red:number=0[-180,180] hue_orange:number=0[-180,180] hue_yellow:number=0[-180,180] "
     "hue_green:number=0[-180,180] hue_cyan:number=0[-180,180] hue_blue:number=0[-180,180] "
     "hue_purple:number=0[-180,180] hue_magenta:number=0[-180,180] "
     "saturation_red:number=0[-100,100] saturation_orange:number=0[-100,100] "
     "saturation_yellow:number=0[-100,100] saturation_green:number=0[-100,100] "
     "saturation_cyan:number=0[-100,100] saturation_blue:number=0[-100,100] "
     "saturation_purple:number=0[-100,100] saturation_magenta:number=0[-100,100] "
     "brightness_red:number=0[-100,100] brightness_orange:number=0[-100,100] "
     "brightness_yellow:number=0[-100,100] brightness_green:number=0[-100,100] "
     "brightness_cyan:number=0[-100,100] brightness_blue:number=0[-100,100] "
     "brightness_purple:number=0[-100,100] brightness_magenta:number=0[-100,100]"},
    {"color_adjust", 1, "Colour", UiGroup::color, "sliders", BadgeCategory::basic, true, true,
     false,
     "vibrance:number=0[-100,100] saturation:number=0[-100,100] brilliance:number=0[-100,100]"},
    {"color_grading", 1, "Colour grading", UiGroup::color, "custom:color_grading",
     BadgeCategory::basic, true, true, false,
     "global_hue:number=0[0,360] global_saturation:number=0[0,100] "
     "global_luminance:number=0[-100,100] shadows_hue:number=0[0,360] "
     "shadows_saturation:number=0[0,100] shadows_luminance:number=0[-100,100] "
     "midtones_hue:number=0[0,360] midtones_saturation:number=0[0,100] "
     "midtones_luminance:number=0[-100,100] highlights_hue:number=0[0,360] "
     "highlights_saturation:number=0[0,100] highlights_luminance:number=0[-100,100] "
     "blending:number=50[0,100] balance:number=0[-100,100]"},
    {"tone_curve", 1, "Tone curve", UiGroup::light, "custom:curves", BadgeCategory::basic, true,
     true, false, "curve:curve=2 preserve_colors:enumeration=luminance"},
    {"rgb_curves", 1, "RGB curves", UiGroup::color, "custom:curves", BadgeCategory::basic, true,
     true, false, "red:curve=2 green:curve=2 blue:curve=2"},
    {"lut", 1, "Lookup table", UiGroup::color, "custom:lut", BadgeCategory::look, true, true, false,
     "lut:reference/lut amount:number=100[0,100]"},
    {"film_simulation", 1, "Film Simulation", UiGroup::effects, "sliders", BadgeCategory::look,
     true, true, false,
     "film:enumeration=none print:enumeration=matched format:enumeration=35mm "
     "exposure:number=0[-3,3] print_exposure:number=0[-2,2] print_warmth:number=0[-100,100] "
     "print_tint:number=0[-100,100] halation:number=100[0,200] interimage:number=100[0,100] "
     "amount:number=100[0,100]"},
    {"rendering", 1, "Rendering", UiGroup::light, "sliders", BadgeCategory::basic, true, true, true,
     "contrast:number=1.2[0.5,3] balance:number=0[-100,100] black_level:number=0[0,15]"},
    {"vignette", 1, "Vignette", UiGroup::effects, "sliders", BadgeCategory::look, true, true, false,
     "amount:number=0[-100,100] midpoint:number=50[0,100] roundness:number=0[-100,100] "
     "feather:number=50[0,100] highlights:number=0[0,100]"},
    {"grain", 1, "Grain", UiGroup::effects, "sliders", BadgeCategory::look, true, true, false,
     "amount:number=0[0,100] size:number=25[0,100] roughness:number=50[0,100]"},
};

// Writes one parameter as the table spells it, for example tint:number=0[-150,150] for default 0
// and hard range -150 to 150. The switch goes by the position of the alternative in the variant,
// so number, enumeration, curve and reference must keep the indices 0 to 3; after a reorder
// std::get would throw std::bad_variant_access.
std::string signature(const ParameterDescriptor& parameter) {
    switch (parameter.schema.index()) {
        case 0: {
            const auto& number = std::get<NumberSchema>(parameter.schema);
            return fmt::format("{}:number={}[{},{}]", parameter.id, number.default_value,
                               number.hard_minimum, number.hard_maximum);
        }
        case 1:
            return fmt::format("{}:enumeration={}", parameter.id,
                               std::get<EnumerationSchema>(parameter.schema).default_value);
        // Just the number of default points goes into the text, so curve=2 says nothing about
        // where they lie.
        case 2:
            return fmt::format("{}:curve={}", parameter.id,
                               std::get<CurveSchema>(parameter.schema).default_points.size());
        default:
            return fmt::format(
                "{}:reference/{}", parameter.id,
                reference_kind_name(std::get<ReferenceSchema>(parameter.schema).kind));
    }
}

// Joins the parameters in declaration order, so swapping two of them fails the comparison although
// each is unchanged. No parameters give an empty string.
std::string signature(const AdjustmentDescriptor& descriptor) {
    std::string text;
    for (const ParameterDescriptor& parameter : descriptor.parameters) {
        // The separator is chosen while text still holds just the earlier parameters, so the first
        // one gets no leading space. For orientation, text grows from turn:enumeration=none to
        // turn:enumeration=none mirror:enumeration=none.
        text += (text.empty() ? "" : " ") + signature(parameter);
    }
    return text;
}

TEST(Catalogue, ListsTheAdjustmentsInOrderWithTheirFlagsAndParameters) {
    const auto catalogue = adjustment_catalogue();
    // A size mismatch has to stop the test, since the loop runs to the catalogue's size and would
    // read past the end of a shorter k_catalogue.
    ASSERT_EQ(catalogue.size(), std::size(k_catalogue));
    for (std::size_t i = 0; i < catalogue.size(); ++i) {
        const AdjustmentDescriptor& d = *catalogue[i];
        const CatalogueRow& row = k_catalogue[i];
        SCOPED_TRACE(row.id);
        EXPECT_EQ(d.id, row.id);
        EXPECT_EQ(d.version, row.version);
        EXPECT_EQ(d.label_en, row.label);
        EXPECT_EQ(d.ui_group, row.group);
        EXPECT_EQ(d.ui_hint, row.hint);
        EXPECT_EQ(d.badge_category, row.badge);
        EXPECT_EQ(d.presettable, row.presettable);
        EXPECT_EQ(d.enabled_by_default, row.enabled_by_default);
        EXPECT_EQ(d.raw_only, row.raw_only);
        EXPECT_EQ(signature(d), row.parameters);
        // One migration per step up from version 1: version 1 has none, and lens_correction at
        // version 2 has one. Raising a version without adding a migration fails here.
        EXPECT_EQ(d.migrations.size(), d.version - 1);
        EXPECT_NE(d.is_neutral, nullptr);
    }
}

// Rebuilds each key from the ids, so renaming an id without its keys is caught. For tone the chain
// is adjustment.tone.label, then adjustment.tone.contrast.label for one of its parameters. The
// English texts follow no pattern and are merely required to be non-empty.
TEST(Catalogue, KeysFollowTheirPatternsAndEveryTextIsThere) {
    for (const AdjustmentDescriptor* d : adjustment_catalogue()) {
        const std::string stem = fmt::format("adjustment.{}", d->id);
        EXPECT_EQ(d->label_key, stem + ".label");
        EXPECT_EQ(d->description_key, stem + ".description");
        EXPECT_FALSE(d->description_en.empty()) << d->id;
        for (const ParameterDescriptor& p : d->parameters) {
            const std::string parameter_stem = fmt::format("{}.{}", stem, p.id);
            EXPECT_EQ(p.label_key, parameter_stem + ".label");
            EXPECT_EQ(p.description_key, parameter_stem + ".description");
            EXPECT_FALSE(p.label_en.empty()) << parameter_stem;
            EXPECT_FALSE(p.description_en.empty()) << parameter_stem;
            if (const auto* e = std::get_if<EnumerationSchema>(&p.schema)) {
                for (const EnumerationValue& v : e->values) {
                    // A value's label key ends with the value's id and has no .label after it,
                    // unlike the keys above.
                    EXPECT_EQ(v.label_key, fmt::format("{}.{}", parameter_stem, v.id));
                    EXPECT_FALSE(v.label_en.empty()) << v.label_key;
                    // Notes and sections are optional, but key and English text come together:
                    // both empty or both filled.
                    EXPECT_EQ(v.note_key.empty(), v.note_en.empty()) << v.label_key;
                    EXPECT_EQ(v.section_key.empty(), v.section_en.empty()) << v.label_key;
                }
            }
        }
    }
}

// The invariants that clients and validation rely on, over every schema.
TEST(Catalogue, SchemasAreConsistent) {
    for (const AdjustmentDescriptor* d : adjustment_catalogue()) {
        // A fresh set for each adjustment, because ids must be unique within one adjustment but
        // may recur across them, as amount does in dehaze, vignette and grain.
        std::set<std::string_view> ids;
        for (const ParameterDescriptor& p : d->parameters) {
            SCOPED_TRACE(fmt::format("{}.{}", d->id, p.id));
            EXPECT_TRUE(ids.insert(p.id).second) << "duplicate id";
            if (const auto* n = std::get_if<NumberSchema>(&p.schema)) {
                // The four comparisons chain hard minimum, soft minimum, default, soft maximum and
                // hard maximum in rising order. Equality is allowed and sometimes forced:
                // sharpen_amount has default 0 and hard minimum 0, so its soft minimum can be
                // nothing but 0. A NaN in the chain fails as well, since it compares false.
                EXPECT_LE(n->hard_minimum, n->soft_minimum);
                EXPECT_LE(n->soft_minimum, n->default_value);
                EXPECT_LE(n->default_value, n->soft_maximum);
                EXPECT_LE(n->soft_maximum, n->hard_maximum);
                EXPECT_GT(n->step, 0);
            }
            if (const auto* e = std::get_if<EnumerationSchema>(&p.schema)) {
                EXPECT_TRUE(std::any_of(e->values.begin(), e->values.end(),
                                        [&](const auto& v) { return v.id == e->default_value; }));
                for (const EnumerationValue& v : e->values) {
                    for (const ImpliedValue& implied : v.implies) {
                        // An implied value must name a number parameter of the same adjustment, as
                        // the white balance mode does with temperature_k.
                        const ParameterDescriptor* target = find_parameter(*d, implied.parameter);
                        // ASSERT, because the next line dereferences target. A failure ends the
                        // whole test, so later descriptors go unchecked in that run.
                        ASSERT_NE(target, nullptr);
                        EXPECT_TRUE(std::holds_alternative<NumberSchema>(target->schema));
                    }
                }
            }
            // The display of a parameter may depend on another one. That one must belong to the
            // same adjustment and be an enumeration, and each value listed must exist there, since
            // a misspelt one could never match.
            if (p.visibility) {
                const ParameterDescriptor* control = find_parameter(*d, p.visibility->parameter);
                ASSERT_NE(control, nullptr);
                const auto* e = std::get_if<EnumerationSchema>(&control->schema);
                ASSERT_NE(e, nullptr);
                for (std::string_view shown : p.visibility->values) {
                    EXPECT_TRUE(std::any_of(e->values.begin(), e->values.end(), [&](const auto& v) {
                        return v.id == shown;
                    })) << shown;
                }
            }
        }
    }
}

// Eight threads ask for the catalogue. They must all get the same storage and not just equal
// content, which is why the data pointers are compared.
TEST(Catalogue, ReturnsTheSameSpanToConcurrentFirstCallers) {
    // Sized up front: the threads hold references to the slots, which a growing vector would
    // invalidate. Each thread writes its own slot, so no lock is needed.
    std::vector<std::span<const AdjustmentDescriptor* const>> seen(8);
    std::vector<std::thread> threads;
    for (auto& slot : seen) {
        threads.emplace_back([&slot] { slot = adjustment_catalogue(); });
    }
    // The joins must come before the reads below, or reading a slot would race with the thread
    // that writes it.
    for (auto& thread : threads) {
        thread.join();
    }
    for (const auto& span : seen) {
        EXPECT_EQ(span.data(), adjustment_catalogue().data());
        EXPECT_EQ(span.size(), 23u);
    }
}

// The pointer comparison demands the catalogue's own descriptor, not an equal copy. The misses
// cover letter case, the empty id, a trailing space and a mere prefix, so the lookup may neither
// trim nor match by prefix.
TEST(FindAdjustment, FindsExactIdsOnly) {
    for (const AdjustmentDescriptor* d : adjustment_catalogue()) {
        EXPECT_EQ(find_adjustment(d->id), d);
    }
    for (std::string_view id : {"Exposure", "", "exposure ", "exposur"}) {
        EXPECT_EQ(find_adjustment(id), nullptr) << '"' << id << '"';
    }
}

// Collects the ids by walking the catalogue, so the expected list is in catalogue order: the
// first, tenth and twenty-first entries. An extra required adjustment fails the test just as a
// missing one does.
TEST(IsRequiredAdjustment, NamesExposureRenderingAndWhiteBalance) {
    std::vector<std::string_view> required;
    for (const AdjustmentDescriptor* d : adjustment_catalogue()) {
        if (is_required_adjustment(d->id)) {
            required.push_back(d->id);
        }
    }
    EXPECT_EQ(required, (std::vector<std::string_view>{"white_balance", "exposure", "rendering"}));
}

TEST(Descriptions, KeepTheirTypography) {
    // Dereferences the lookup without a check, so the id passed must exist in the descriptor.
    const auto parameter_text = [](const AdjustmentDescriptor& d, std::string_view id) {
        return find_parameter(d, id)->description_en;
    };
    // The texts are compared to the character, spacing included: this one has a space before its
    // percent sign, the next has none.
    EXPECT_EQ(parameter_text(color_adjust_descriptor(), "saturation"),
              "Makes every colour more or less saturated as the eye perceives it; +100 % "
              "doubles saturation.");
    EXPECT_EQ(parameter_text(detail_descriptor(), "sharpen_amount"),
              "How much the fine detail around each pixel is strengthened: 100% adds the detail "
              "once more.");
    EXPECT_EQ(white_balance_descriptor().description_en,
              "The colour of the light the photo was taken in, which the engine renders as "
              "neutral.");
    // Values are picked by position here and below, so inserting one ahead of them shifts the
    // index. The label uses the multiplication sign, not the letter x.
    const auto& format =
        std::get<EnumerationSchema>(find_parameter(film_simulation_descriptor(), "format")->schema);
    EXPECT_EQ(format.values[1].label_en, "Medium format 6 × 7");
    const auto& model =
        std::get<EnumerationSchema>(find_parameter(super_resolution_descriptor(), "model")->schema);
    EXPECT_EQ(model.values[2].note_key, "adjustment.super_resolution.model.swinir_real_x2.note");
    EXPECT_EQ(model.values[2].note_en, "Can take several minutes. Please be patient.");
}

}  // namespace
}  // namespace palomir::adjustments
