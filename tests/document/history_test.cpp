/*
 * Replays short lists of revision steps through undo_state_of and checks either the undo and redo
 * targets it gives or the exact error it returns. Each row of the table is built by ok or fails,
 * and the single parameterised test picks its branch by whether the row holds a state. The
 * remaining tests take the names of three enumerations through both directions of conversion,
 * refuse near misses, and expect a value outside its enumeration to end the process.
 */
#include "palomir/document/history.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "local_adjustment_fixtures.hpp"

namespace palomir::document {
namespace {

using K = HistoryKind;

struct ReplayCase {
    // Becomes part of the test's name through the function at the end of the table, so it must be
    // unique there and hold just letters, digits and underscores, or GoogleTest refuses the suite.
    std::string name;
    std::vector<HistoryStep> steps;
    // Either the state or the failure's revision and reason.
    std::optional<UndoState> state;
    // Zero is also what an empty list of steps must report, as there is no step to take a revision
    // from.
    std::uint32_t failed_revision = 0;
    std::string reason;
};

// In the table this means that there is nothing to undo, or nothing to redo.
constexpr std::optional<std::uint32_t> none = std::nullopt;

// The two targets are revisions whose state an undo or a redo would bring back. After a creation
// at 1 and changes at 2 and 3, the undo target is 2 and there is no redo target.
ReplayCase ok(std::string name, std::vector<HistoryStep> steps, std::optional<std::uint32_t> undo,
              std::optional<std::uint32_t> redo) {
    return {std::move(name), std::move(steps), UndoState{undo, redo}, 0, ""};
}

// The revision is that of the step at which the replay gives up. In undo_past_creation it is 6,
// because the undos at 4 and 5 have already gone back through 2 to 1.
ReplayCase fails(std::string name, std::vector<HistoryStep> steps, std::uint32_t revision,
                 std::string reason) {
    return {std::move(name), std::move(steps), std::nullopt, revision, std::move(reason)};
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ReplayCase. Without it a failing row is printed as raw bytes.
void PrintTo(const ReplayCase& c, std::ostream* os) { *os << c.name; }

class Replay : public ::testing::TestWithParam<ReplayCase> {};

TEST_P(Replay, GivesTheUndoStateOrTheFirstInconsistency) {
    const ReplayCase& c = GetParam();
    const Result<UndoState> result = undo_state_of(c.steps);
    if (c.state) {
        // An assertion, not an expectation: the next line reads the value, which a failed result
        // does not have.
        ASSERT_TRUE(result.ok()) << describe_error(result.error());
        EXPECT_EQ(*result, *c.state);
    } else {
        ASSERT_FALSE(result.ok());
        // The whole error is compared, so a wrong code, a changed message or a different detail
        // fails the row. The revision is widened because integer details are held as std::int64_t.
        EXPECT_EQ(result.error(),
                  Error(ErrorCode::internal, "the history is inconsistent")
                      .with_detail("revision", static_cast<std::int64_t>(c.failed_revision))
                      .with_detail("reason", c.reason));
    }
}

// Covers both an empty list and a first step of another kind.
const std::string k_no_creation = "it does not begin with its creation";
// Covers a creation at a revision other than 1 and a later revision that repeats or falls. A jump
// upwards right after the creation is accepted, as the trimmed rows show.
const std::string k_not_counting = "its revisions do not count up from 1";

// In one_undo, revision 4 restores the state of 2, so undo leads to 1 and redo to 3. A jump in the
// numbers after the creation means that rows were trimmed: the replay starts again at the first
// kept row, whatever its kind, with no known state before it. In trimmed_stays_partial, 7 returns
// to the state of 5, 8 reaches a state that no earlier kept row holds and so stands for it, and 9
// goes one further back, which leaves 8 to redo and nothing to undo.
INSTANTIATE_TEST_SUITE_P(
    History, Replay,
    ::testing::Values(
        fails("no_steps", {}, 0, k_no_creation),
        fails("first_is_a_change", {{1, K::change}}, 1, k_no_creation),
        fails("creation_at_2", {{2, K::create}}, 2, k_not_counting),
        fails("creation_at_0", {{0, K::create}}, 0, k_not_counting),
        ok("only_created", {{1, K::create}}, none, none),
        ok("two_changes", {{1, K::create}, {2, K::change}, {3, K::change}}, 2, none),
        ok("one_undo", {{1, K::create}, {2, K::change}, {3, K::change}, {4, K::undo}}, 1, 3),
        ok("two_undos",
           {{1, K::create}, {2, K::change}, {3, K::change}, {4, K::undo}, {5, K::undo}}, none, 2),
        fails("undo_past_creation",
              {{1, K::create},
               {2, K::change},
               {3, K::change},
               {4, K::undo},
               {5, K::undo},
               {6, K::undo}},
              6, "it undoes past its creation"),
        ok("undo_then_redo",
           {{1, K::create}, {2, K::change}, {3, K::change}, {4, K::undo}, {5, K::redo}}, 2, none),
        ok("change_drops_the_redo_branch",
           {{1, K::create}, {2, K::change}, {3, K::undo}, {4, K::change}}, 1, none),
        ok("revert_drops_the_redo_branch",
           {{1, K::create}, {2, K::change}, {3, K::undo}, {4, K::revert}}, 1, none),
        ok("copy_drops_the_redo_branch",
           {{1, K::create}, {2, K::change}, {3, K::undo}, {4, K::copy}}, 1, none),
        ok("revert_and_copy_count_as_changes",
           {{1, K::create}, {2, K::revert}, {3, K::copy}, {4, K::undo}}, 1, 3),
        fails("redo_without_undo", {{1, K::create}, {2, K::redo}}, 2,
              "it redoes what was not undone"),
        fails("created_twice", {{1, K::create}, {2, K::create}}, 2, "it is created twice"),
        fails("repeated_revision", {{1, K::create}, {2, K::change}, {2, K::change}}, 2,
              k_not_counting),
        fails("falling_revision", {{1, K::create}, {3, K::change}, {2, K::change}}, 2,
              k_not_counting),
        ok("trimmed_then_undo", {{1, K::create}, {5, K::change}, {6, K::undo}}, none, 5),
        ok("trimmed_undo_then_redo", {{1, K::create}, {5, K::undo}, {6, K::redo}}, 5, none),
        ok("trimmed_row_kind_is_not_read", {{1, K::create}, {5, K::create}, {6, K::change}}, 5,
           none),
        ok("trimmed_many_undos_then_redos",
           {{1, K::create},
            {10, K::change},
            {11, K::undo},
            {12, K::undo},
            {13, K::redo},
            {14, K::redo}},
           11, none),
        ok("trimmed_stays_partial",
           {{1, K::create},
            {5, K::change},
            {6, K::change},
            {7, K::undo},
            {8, K::undo},
            {9, K::undo}},
           none, 8),
        // The revision after the largest one cannot be reached; a repeat of
        // the largest revision must not pass for a trimmed gap.
        fails("largest_revision_repeated",
              {{1, K::create}, {4294967295u, K::change}, {4294967295u, K::change}}, 4294967295u,
              k_not_counting)),
    [](const ::testing::TestParamInfo<ReplayCase>& info) { return info.param.name; });

// The lists are written by hand, so a new enumerator goes untested until it is added here.
TEST(HistoryNames, EveryValueReadsBackFromItsName) {
    const std::vector<std::pair<HistoryKind, std::string>> kinds = {
        {K::create, "create"}, {K::change, "change"}, {K::undo, "undo"},
        {K::redo, "redo"},     {K::revert, "revert"}, {K::copy, "copy"}};
    for (const auto& [kind, name] : kinds) {
        EXPECT_EQ(history_kind_name(kind), name);
        EXPECT_EQ(history_kind_from_name(name), kind);
    }
    const std::vector<std::pair<Actor, std::string>> actors = {
        {Actor::user, "user"}, {Actor::cli, "cli"}, {Actor::mcp, "mcp"}};
    for (const auto& [actor, name] : actors) {
        EXPECT_EQ(actor_name(actor), name);
        EXPECT_EQ(actor_from_name(name), actor);
    }
    const std::vector<std::pair<ChangeOrigin, std::string>> origins = {
        {ChangeOrigin::direct, "direct"}, {ChangeOrigin::preset, "preset"},
        {ChangeOrigin::paste, "paste"},   {ChangeOrigin::batch, "batch"},
        {ChangeOrigin::import, "import"}, {ChangeOrigin::sidecar, "sidecar"}};
    for (const auto& [origin, name] : origins) {
        EXPECT_EQ(change_origin_name(origin), name);
        EXPECT_EQ(change_origin_from_name(name), origin);
    }
}

TEST(HistoryNames, OnlyTheExactNameIsRead) {
    // Each text differs from a real name by case, a space, a missing letter or a line end, so a
    // reader that trims, folds case or accepts prefixes fails.
    for (const std::string text : {"Create", "USER", " direct", "paste ", "", "creat", "undo\n"}) {
        EXPECT_EQ(history_kind_from_name(text), std::nullopt) << text;
        EXPECT_EQ(actor_from_name(text), std::nullopt) << text;
        EXPECT_EQ(change_origin_from_name(text), std::nullopt) << text;
    }
    // A name of one enumeration is no name of another.
    EXPECT_EQ(actor_from_name("create"), std::nullopt);
    EXPECT_EQ(change_origin_from_name("user"), std::nullopt);
}

// EXPECT_DEATH runs the statement in a child process and matches the text against what that child
// writes to standard error, so the abort does not end the test run. The DeathTest suffix makes
// GoogleTest run this suite ahead of the ordinary ones.
TEST(HistoryNamesDeathTest, AValueOutsideItsEnumerationIsAContractFailure) {
    EXPECT_DEATH((void)history_kind_name(static_cast<HistoryKind>(6)),
                 "assertion failed: false: unknown history kind");
    EXPECT_DEATH((void)actor_name(static_cast<Actor>(3)), "assertion failed: false: unknown actor");
    EXPECT_DEATH((void)change_origin_name(static_cast<ChangeOrigin>(200)),
                 "assertion failed: false: unknown change origin");
}

}  // namespace
}  // namespace palomir::document
