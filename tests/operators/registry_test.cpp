/*
 * Pins the operator table that stored documents depend on, by comparing it row by row with the
 * copy written out in k_expected. The order of the rows is part of the check, and the lookup tests
 * build on it: they expect find_operator to return a pointer into the same table, at an index
 * counted from k_expected. Adding or moving an operator therefore means changing k_expected and
 * the indices 4, 23, 26 and 34 together where they shift. The last tests cover the stage names and
 * a stage value that has none.
 */
#include "palomir/operators/registry.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace palomir::operators {
namespace {

// One expected record. The views point at string literals, which live as long as the process, so
// rows can be copied without care for ownership. An empty adjustment_ids is a statement too: the
// operator must name no adjustment at all.
struct Row {
    std::string_view id;
    std::uint32_t version;
    PipelineStage stage;
    std::vector<std::string_view> adjustment_ids;
};

using S = PipelineStage;

// The registry as documents have pinned it; a change here is a change of what
// stored documents mean.
const std::vector<Row> k_expected = {
    {"decode", 1, S::source, {}},
    {"raw_prepare", 4, S::raw, {}},
    {"hot_pixels", 4, S::raw, {"hot_pixels"}},
    {"highlight_reconstruction", 4, S::raw, {"highlight_recovery"}},
    {"demosaic", 3, S::raw, {}},
    {"orientation", 1, S::raw, {}},
    {"input_color", 1, S::scene_input, {}},
    {"chromatic_adaptation", 1, S::scene_input, {"white_balance"}},
    {"resample", 1, S::scene_input, {}},
    {"denoise", 2, S::restoration, {"denoise"}},
    {"super_resolution", 1, S::restoration, {"super_resolution"}},
    {"lens_vignetting", 1, S::restoration, {"lens_correction"}},
    {"retouch", 2, S::retouch, {}},
    {"warp", 3, S::geometry, {"lens_correction", "orientation", "crop_rotate", "perspective"}},
    {"exposure", 1, S::global_adjustments, {"exposure"}},
    {"local_tone", 3, S::global_adjustments, {"tone"}},
    {"dehaze", 2, S::global_adjustments, {"dehaze"}},
    {"local_contrast", 2, S::global_adjustments, {"detail"}},
    {"sharpen", 2, S::global_adjustments, {"detail"}},
    {"hsl", 2, S::global_adjustments, {"hsl"}},
    {"color_balance", 4, S::global_adjustments, {"color_adjust", "color_grading"}},
    {"curves", 2, S::global_adjustments, {"tone_curve", "rgb_curves"}},
    {"local_adjustments", 1, S::local_adjustments, {}},
    {"lut_scene", 1, S::look, {"lut"}},
    {"film_simulation", 2, S::look, {"film_simulation"}},
    {"tone_mapping", 3, S::look, {"rendering"}},
    {"lut_display", 1, S::look, {"lut"}},
    {"vignette", 1, S::look, {"vignette"}},
    {"grain", 1, S::look, {"grain"}},
    {"crop_window", 1, S::output, {}},
    {"output_sharpen", 1, S::output, {}},
    {"watermark", 1, S::output, {}},
    {"mask_display", 1, S::output, {}},
    {"output_transform", 2, S::output, {}},
    {"dither", 1, S::output, {}},
};

TEST(OperatorRegistry, HoldsEveryOperatorInPipelineOrderWithItsVersionStageAndAdjustments) {
    const auto registry = operator_registry();
    // Ends the test on a length mismatch, because the loop runs to the registry's length and would
    // read past the end of k_expected if the registry had grown.
    ASSERT_EQ(registry.size(), k_expected.size());
    for (std::size_t i = 0; i < registry.size(); ++i) {
        const OperatorRecord& record = registry[i];
        const Row& row = k_expected[i];
        SCOPED_TRACE(std::string(row.id));
        EXPECT_EQ(record.id, row.id);
        EXPECT_EQ(record.version, row.version);
        EXPECT_EQ(record.stage, row.stage);
        // Copied into a vector so that one comparison covers length, content and order: the four
        // ids of warp must come in the order listed above.
        EXPECT_EQ(std::vector<std::string_view>(record.adjustment_ids.begin(),
                                                record.adjustment_ids.end()),
                  row.adjustment_ids);
    }
}

// Compares addresses, not contents: two calls that each built an equal table would fail here, and
// the pointer comparisons in the FindOperator tests would lose their meaning.
TEST(OperatorRegistry, IsOneSpanForTheLifeOfTheProcess) {
    const auto first = operator_registry();
    const auto second = operator_registry();
    EXPECT_EQ(first.data(), second.data());
    EXPECT_EQ(first.size(), second.size());
}

// An adjustment id is no key to a single operator: "detail" is listed by local_contrast and
// sharpen, "lut" by lut_scene and lut_display, "lens_correction" by lens_vignetting and warp.
TEST(OperatorRegistry, SomeAdjustmentsDriveTwoOperators) {
    for (const std::string_view adjustment : {"detail", "lut", "lens_correction"}) {
        int records = 0;
        for (const OperatorRecord& record : operator_registry()) {
            for (const std::string_view id : record.adjustment_ids) {
                // Counts mentions, so an id listed twice within one record would also add two.
                if (id == adjustment) ++records;
            }
        }
        EXPECT_EQ(records, 2) << adjustment;
    }
}

TEST(FindOperator, ReturnsTheRecordOfTheRegistryItself) {
    const OperatorRecord* demosaic = find_operator("demosaic");
    ASSERT_NE(demosaic, nullptr);
    // Equal addresses show that the result is no copy. Index 4 counts decode as 0.
    EXPECT_EQ(demosaic, &operator_registry()[4]);
    EXPECT_EQ(demosaic->version, 3u);
    EXPECT_EQ(demosaic->stage, PipelineStage::raw);

    // Both lookup-table operators name the adjustment "lut"; the id decides.
    EXPECT_EQ(find_operator("lut_display"), &operator_registry()[26]);
    EXPECT_EQ(find_operator("lut_scene"), &operator_registry()[23]);
    EXPECT_EQ(find_operator("dither"), &operator_registry()[34]);
}

TEST(FindOperator, MatchesByteForByteOnly) {
    // The explicit length 9 keeps the trailing NUL; built from the literal alone, the string would
    // stop after 8 characters and equal the real id.
    const std::string with_nul("demosaic\0", 9);
    // Near misses: a view with a null data pointer, an empty one with a valid pointer, a wrong
    // case, a letter short, a trailing space, a trailing NUL, an adjustment id and a stage name.
    for (const std::string_view id :
         {std::string_view(), std::string_view(""), std::string_view("Demosaic"),
          std::string_view("demosai"), std::string_view("demosaic "), std::string_view(with_nul),
          std::string_view("lut"), std::string_view("source")}) {
        EXPECT_EQ(find_operator(id), nullptr) << '"' << id << '"';
    }
}

TEST(PipelineStageName, NamesEveryStage) {
    const std::vector<std::pair<PipelineStage, std::string_view>> names = {
        {S::source, "source"},
        {S::raw, "raw"},
        {S::scene_input, "scene_input"},
        {S::restoration, "restoration"},
        {S::retouch, "retouch"},
        {S::geometry, "geometry"},
        {S::global_adjustments, "global_adjustments"},
        {S::local_adjustments, "local_adjustments"},
        {S::look, "look"},
        {S::output, "output"},
    };
    for (const auto& [stage, name] : names) {
        EXPECT_EQ(pipeline_stage_name(stage), name);
    }
}

TEST(PipelineStageName, OfAValueOutsideTheEnumerationIsAContractFailure) {
    // Ten stages are named above, so 10 is the first value past them. EXPECT_DEATH matches the
    // error output against a regular expression, hence the escaped parentheses.
    EXPECT_DEATH(pipeline_stage_name(static_cast<PipelineStage>(10)),
                 "assertion failed: index < std::size\\(k_stage_names\\): unknown pipeline stage");
}

}  // namespace
}  // namespace palomir::operators
