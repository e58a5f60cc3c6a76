// The module service's method table and its constant tables: the pipeline's
// operators and the parameters of local adjustments.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "palomir/v1/module_service.pb.h"
#include "schema_support.hpp"

namespace palomir {
namespace {

// Reads the schema back through its descriptors and JSON tables and compares it with values
// written out here. The method check looks the service up by name; the other two tests load a
// table into the response message of a List method and walk its rows in order. The tests share no
// state, so they can run in any order. A change to a table needs the matching change to the
// literals here.
TEST(ModuleService, DeclaresItsMethodsInOrderWithTheirAccess) {
    const testing::MethodRow expected[] = {
        {"ListAdjustments", v1::METHOD_ACCESS_READ},
        {"ListLocalParameters", v1::METHOD_ACCESS_READ},
        {"ListOperators", v1::METHOD_ACCESS_READ},
    };
    const auto* service = testing::service("ModuleService");
    ASSERT_NE(service, nullptr);
    testing::expect_methods(*service, expected);
}

TEST(ModuleService, OperatorTableRunsInPipelineOrder) {
    const auto table = testing::data_table<v1::ListOperatorsResponse>("operators.json");
    // Stops the test on a wrong count, because operators(34) below must exist: 35 rows have the
    // indexes 0 to 34.
    ASSERT_EQ(table.operators_size(), 35);

    const auto& first = table.operators(0);
    EXPECT_EQ(first.id(), "decode");
    EXPECT_EQ(first.version(), 1u);
    EXPECT_EQ(first.stage(), v1::PIPELINE_STAGE_SOURCE);
    const auto& last = table.operators(34);
    EXPECT_EQ(last.id(), "dither");
    EXPECT_EQ(last.version(), 1u);
    EXPECT_EQ(last.stage(), v1::PIPELINE_STAGE_OUTPUT);

    // Stages follow the order the pipeline runs them, which puts retouch (6)
    // before geometry (5); each stage's operators stand together.
    const std::vector<v1::PipelineStage> stages = {
        v1::PIPELINE_STAGE_SOURCE,
        v1::PIPELINE_STAGE_RAW,
        v1::PIPELINE_STAGE_SCENE_INPUT,
        v1::PIPELINE_STAGE_RESTORATION,
        v1::PIPELINE_STAGE_RETOUCH,
        v1::PIPELINE_STAGE_GEOMETRY,
        v1::PIPELINE_STAGE_GLOBAL_ADJUSTMENTS,
        v1::PIPELINE_STAGE_LOCAL_ADJUSTMENTS,
        v1::PIPELINE_STAGE_LOOK,
        v1::PIPELINE_STAGE_OUTPUT,
    };
    std::vector<v1::PipelineStage> seen;
    std::set<std::string> ids;
    for (const auto& op : table.operators()) {
        // Adds a stage only when it differs from the one before, so seen gets one entry per run of
        // rows. Source, source, raw gives {source, raw}; source, raw, source gives three entries,
        // so a stage split in two fails the comparison after the loop.
        if (seen.empty() || seen.back() != op.stage()) seen.push_back(op.stage());
        EXPECT_TRUE(ids.insert(op.id()).second) << op.id() << " is listed twice";
        // An unset number reads as 0, so this also catches a row that leaves its version out.
        EXPECT_GE(op.version(), 1u) << op.id();
    }
    EXPECT_EQ(seen, stages);
}

TEST(ModuleService, LocalParameterTableListsFourteenInGroups) {
    const auto table =
        testing::data_table<v1::ListLocalParametersResponse>("local_parameters.json");
    const std::vector<std::pair<std::string, v1::UiGroup>> expected = {
        {"exposure", v1::UI_GROUP_LIGHT},    {"contrast", v1::UI_GROUP_LIGHT},
        {"highlights", v1::UI_GROUP_LIGHT},  {"shadows", v1::UI_GROUP_LIGHT},
        {"whites", v1::UI_GROUP_LIGHT},      {"blacks", v1::UI_GROUP_LIGHT},
        {"temperature", v1::UI_GROUP_COLOR}, {"tint", v1::UI_GROUP_COLOR},
        {"hue", v1::UI_GROUP_COLOR},         {"saturation", v1::UI_GROUP_COLOR},
        {"clarity", v1::UI_GROUP_DETAIL},    {"texture", v1::UI_GROUP_DETAIL},
        {"sharpness", v1::UI_GROUP_DETAIL},  {"dehaze", v1::UI_GROUP_DETAIL},
    };
    // Must hold before the loop: expected[i] has no bounds check, and a longer table would index
    // past its end.
    ASSERT_EQ(table.parameters_size(), static_cast<int>(expected.size()));
    for (int i = 0; i < table.parameters_size(); ++i) {
        EXPECT_EQ(table.parameters(i).parameter().id(), expected[i].first);
        EXPECT_EQ(table.parameters(i).ui_group(), expected[i].second) << expected[i].first;
    }
}

}  // namespace
}  // namespace palomir
