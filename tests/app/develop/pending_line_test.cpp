/*
 * Groups pending stages into lines and checks how those lines compare and hash. A table of short
 * stage descriptions is turned into messages, grouped once from a vector and once from a protobuf
 * repeated field, and read back as lists of item names. Stages share a line when adjustment, model
 * and having failed or not all agree; item and progress play no part in that. Equality of whole
 * lines is stricter and looks at everything in their stages, in order.
 */
#include "palomir/develop/pending_line.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <unordered_set>
#include <utility>

namespace palomir::develop {
namespace {

using palomir::v1::PendingStage;

struct Stage {
    // Not explicit, so the tables can write a stage as a plain brace list; the last two values are
    // left out for a stage that runs without known progress.
    Stage(std::string adjustment, std::string item, std::string model, bool failed = false,
          std::optional<double> progress = std::nullopt)
        : adjustment(std::move(adjustment)),
          item(std::move(item)),
          model(std::move(model)),
          failed(failed),
          progress(progress) {}

    std::string adjustment;
    std::string item;
    std::string model;
    bool failed;
    // None leaves the field unset in the message, which is not the same as a progress of 0.
    std::optional<double> progress;
};

PendingStage stage(const Stage& s) {
    PendingStage result;
    result.set_adjustment(s.adjustment);
    result.set_item(s.item);
    result.set_model_id(s.model);
    // The failure is touched only for a failed stage, because `mutable_failure()` alone would
    // already mark it as present.
    if (s.failed) {
        result.mutable_failure()->set_code(palomir::v1::ERROR_CODE_INTERNAL);
        result.mutable_failure()->set_message("model crashed");
    }
    // Tests whether there is a value, not whether it is nonzero, so 0 and -0 are set as well.
    if (s.progress) result.set_progress(*s.progress);
    return result;
}

// Each line as the items of its stages, which the cases keep distinct.
std::vector<std::vector<std::string>> items(const std::vector<PendingLine>& lines) {
    std::vector<std::vector<std::string>> result;
    for (const PendingLine& line : lines) {
        auto& shown = result.emplace_back();
        for (const PendingStage& s : line.stages) shown.push_back(s.item());
    }
    return result;
}

struct GroupingCase {
    const char* name;
    std::vector<Stage> stages;
    std::vector<std::vector<std::string>> lines;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// `GroupingCase`; otherwise a failure would print the case's raw bytes.
void PrintTo(const GroupingCase& c, std::ostream* out) { *out << c.name; }

class GroupingTest : public ::testing::TestWithParam<GroupingCase> {};

TEST_P(GroupingTest, LinesOfLikeStages) {
    const GroupingCase& c = GetParam();
    std::vector<PendingStage> stages;
    google::protobuf::RepeatedPtrField<PendingStage> wire;
    for (const Stage& s : c.stages) {
        stages.push_back(stage(s));
        *wire.Add() = stage(s);
    }
    const std::vector<PendingLine> lines = PendingLine::lines(stages);
    EXPECT_EQ(items(lines), c.lines);
    // Both overloads must give equal lines, down to the contents of each stage and not just the
    // item names.
    EXPECT_EQ(PendingLine::lines(wire), lines);
    // Compares addresses: `first()` refers to the stage stored in the line, so the reference is
    // good only while that line and its stages stay in place.
    for (const PendingLine& line : lines) EXPECT_EQ(&line.first(), &line.stages.front());
}

// Lines keep the order of their first stage: A1, B1, A2 become {A1, A2}, {B1}. The case names
// become test names, which may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Stages, GroupingTest,
    ::testing::Values(
        GroupingCase{"none", {}, {}},
        GroupingCase{
            "failureApart", {{"denoise", "a", "m1"}, {"denoise", "b", "m1", true}}, {{"a"}, {"b"}}},
        GroupingCase{"laterStagesJoinTheirFirstLine",
                     {{"local_adjustments", "A1", "m1"},
                      {"retouch", "B1", "m2"},
                      {"local_adjustments", "A2", "m1"}},
                     {{"A1", "A2"}, {"B1"}}},
        GroupingCase{"itemAndProgressDoNotCount",
                     {{"retouch", "s1", "m2", false, 0.25},
                      {"retouch", "s2", "m2"},
                      {"retouch", "s3", "m2", false, 1}},
                     {{"s1", "s2", "s3"}}},
        GroupingCase{"otherModelApart",
                     {{"super_resolution", "x", "m1"}, {"super_resolution", "y", "m2"}},
                     {{"x"}, {"y"}}},
        GroupingCase{"otherAdjustmentApart",
                     {{"denoise", "x", "m1"}, {"super_resolution", "y", "m1"}},
                     {{"x"}, {"y"}}},
        GroupingCase{
            "failedStagesShareALine",
            {{"denoise", "p", "m1", true}, {"denoise", "q", "m1"}, {"denoise", "r", "m1", true}},
            {{"p", "r"}, {"q"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PendingLineTest, EqualAndHashedByItsStages) {
    // The two stages differ only in progress, 0.5 and unset, which is enough to make the swapped
    // order below a different line.
    const PendingLine line{
        {stage({"denoise", "", "m1", false, 0.5}), stage({"denoise", "", "m1"})}};
    PendingLine same = line;
    EXPECT_TRUE(line == same);
    EXPECT_EQ(hashValue(line), hashValue(same));

    // -0 and 0 are equal progress, so their hashes agree.
    PendingLine negativeZero{{stage({"denoise", "", "m1", false, -0.0})}};
    PendingLine zero{{stage({"denoise", "", "m1", false, 0.0})}};
    EXPECT_TRUE(negativeZero == zero);
    EXPECT_EQ(hashValue(negativeZero), hashValue(zero));

    PendingLine progressed = line;
    // Progress does not split a line when grouping, yet it does make two lines unequal.
    progressed.stages[1].set_progress(0.1);
    EXPECT_FALSE(line == progressed);
    PendingLine failed = line;
    failed.stages[0].mutable_failure()->set_message("out of memory");
    EXPECT_FALSE(line == failed);
    // Copied from `failed`, so the one entry in the details is the only difference and equality
    // has to reach that deep.
    PendingLine details = failed;
    (*details.stages[0].mutable_failure()->mutable_details())["bytes"].set_integer_value(4);
    EXPECT_FALSE(failed == details);
    PendingLine shorter{{line.stages[0]}};
    EXPECT_FALSE(line == shorter);
    PendingLine reordered{{line.stages[1], line.stages[0]}};
    EXPECT_FALSE(line == reordered);

    // Five lines go in and four remain, because `same` equals `line`.
    const std::unordered_set<PendingLine> set{line, same, progressed, shorter, reordered};
    EXPECT_EQ(set.size(), 4u);
    // A line built anew from the same stages is found, so lookup goes by content and not by
    // object.
    EXPECT_EQ(set.count(PendingLine{line.stages}), 1u);
}

}  // namespace
}  // namespace palomir::develop
