/*
 * Applies lists of operations to an EditDocument and checks the resulting document or the exact
 * error. apply_operations takes the document, the list and a reference document that resets read
 * from, and returns a new document. Operations run in list order, each on the result of those
 * before it, and the first failure ends the run with its zero-based position in the details. The
 * helpers applied and applied_error pass the document as its own reference, so a reset that should
 * change something needs a direct call. Further tests follow a turn through crop, perspective and
 * orientation, and check the history label of a list.
 */
#include "palomir/document/operation.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "document_fixtures.hpp"
#include "palomir/adjustments/descriptor.hpp"

namespace palomir::document {
namespace {

using testing::document_with;
using testing::gradient_adjustment;
using testing::heal_spot;
using testing::some_source;

// Error details hold integers as std::int64_t, so a position must have that type to compare equal.
std::int64_t at(std::size_t index) { return static_cast<std::int64_t>(index); }

// Builds the error shared by missing adjustments, parameters, local adjustments and spots; the
// entity detail tells them apart. The position counts from zero.
Error no_entry(std::string entity, std::string id, std::size_t operation) {
    return Error(ErrorCode::not_found, "the document has no such entry")
        .with_detail("entity", std::move(entity))
        .with_detail("id", std::move(id))
        .with_detail("operation", at(operation));
}

// The name of the list goes under the "adjustment" key, as "local_adjustments" or "retouch", since
// this error has the code for invalid parameters.
Error beyond(std::string list, std::string reason, std::size_t operation) {
    return Error(ErrorCode::invalid_parameter, "the index lies beyond the list")
        .with_detail("adjustment", std::move(list))
        .with_detail("reason", std::move(reason))
        .with_detail("operation", at(operation));
}

Error applied_error(const EditDocument& document, const std::vector<Operation>& operations) {
    const Result<EditDocument> result = apply_operations(document, operations, document);
    EXPECT_FALSE(result.ok());
    return result.ok() ? Error(ErrorCode::internal, "applied") : result.error();
}

// On failure the input document comes back, so the test can go on to its remaining checks after
// the error has been reported. The Result is not const, because its document is moved out.
EditDocument applied(const EditDocument& document, const std::vector<Operation>& operations) {
    Result<EditDocument> result = apply_operations(document, operations, document);
    EXPECT_TRUE(result.ok()) << describe_error(result.error());
    return result.ok() ? *std::move(result) : document;
}

// Keeps the order of the list, so one comparison covers both which entries exist and where they
// stand.
std::vector<std::string> local_ids(const EditDocument& document) {
    std::vector<std::string> ids;
    for (const auto& adjustment : document.local_adjustments()) {
        ids.push_back(adjustment.id);
    }
    return ids;
}

std::vector<std::string> spot_ids(const EditDocument& document) {
    std::vector<std::string> ids;
    for (const auto& spot : document.retouch_spots()) {
        ids.push_back(spot.id);
    }
    return ids;
}

// An empty list succeeds, unlike an ApplySettings without content or a turn by zero, which are
// refused for changing nothing.
TEST(ApplyOperations, AnEmptyListReturnsAnEqualCopy) {
    const EditDocument document = document_with({gradient_adjustment("mask")});
    EXPECT_EQ(applied(document, {}), document);
}

// The operations at positions 0 and 1 are valid and the one at 2 fails. No partly changed document
// is returned, and the input still equals the copy taken before.
TEST(ApplyOperations, AFailingOperationLeavesTheDocumentAsItWas) {
    const EditDocument document = default_document(some_source());
    // NOLINTNEXTLINE(performance-unnecessary-copy-initialization): the state to compare with
    const EditDocument copy = document;
    EXPECT_EQ(applied_error(document, {SetParameter{"exposure", "exposure_ev", 1.0},
                                       SetEnabled{"grain", false}, SetEnabled{"vibrance", true},
                                       SetEnabled{"tone", false}}),
              no_entry("adjustment", "vibrance", 2));
    EXPECT_EQ(document, copy);
}

// Setting a parameter does not switch its adjustment on. Two adjustments are changed in one list
// to show that both changes reach the result.
TEST(SetParameter, ChangesOneValueAndKeepsTheEnabledFlag) {
    const EditDocument document = default_document(some_source());
    // Guards the premise: if denoise were enabled by default, the later check of the flag would
    // say nothing about keeping it.
    ASSERT_FALSE(document.adjustment("denoise").enabled);
    const EditDocument changed =
        applied(document, {SetParameter{"denoise", "luminance", 30.0},
                           SetParameter{"white_balance", "mode", std::string("cloudy")}});
    EXPECT_EQ(changed.adjustment("denoise").values.number("luminance"), 30);
    EXPECT_FALSE(changed.adjustment("denoise").enabled);
    EXPECT_EQ(changed.adjustment("white_balance").values.enumeration("mode"), "cloudy");
}

TEST(SetParameter, RefusesUnknownParametersAndInvalidValues) {
    const EditDocument document = default_document(some_source());
    // The adjustment is known here, so the error names the parameter as the missing entry.
    EXPECT_EQ(applied_error(document, {SetParameter{"exposure", "brightness", 1.0}}),
              no_entry("parameter", "brightness", 0));
    // The value 19 lies above the maximum of 18 and is refused, not limited. The limits are given
    // as numbers besides the text, and the position is 1 because the valid SetEnabled comes first.
    EXPECT_EQ(applied_error(document, {SetEnabled{"grain", true},
                                       SetParameter{"exposure", "exposure_ev", 19.0}}),
              Error(ErrorCode::invalid_parameter, "invalid adjustment parameter")
                  .with_detail("adjustment", std::string("exposure"))
                  .with_detail("parameter", std::string("exposure_ev"))
                  .with_detail("reason", std::string("19 is outside [-18, 18]"))
                  .with_detail("minimum", -18.0)
                  .with_detail("maximum", 18.0)
                  .with_detail("operation", at(1)));
    // Names are compared with their case, so "Exposure" is a different, unknown adjustment.
    EXPECT_EQ(applied_error(document, {SetParameter{"Exposure", "exposure_ev", 1.0}}),
              no_entry("adjustment", "Exposure", 0));
}

// A reset takes the state from the reference document, flag included, and not from fixed defaults.
TEST(ResetAdjustment, TakesTheReferenceStateWithItsEnabledFlag) {
    const EditDocument reference = default_document(some_source());
    const EditDocument edited =
        applied(reference, {SetParameter{"grain", "amount", 40.0}, SetEnabled{"grain", false}});
    // Calls apply_operations directly because the reference must differ from the edited document.
    // With the edited one as its own reference, the amount of 40 and the disabled flag would stay.
    const Result<EditDocument> reset =
        apply_operations(edited, std::vector<Operation>{ResetAdjustment{"grain"}}, reference);
    ASSERT_TRUE(reset.ok());
    EXPECT_EQ(reset->adjustment("grain"), reference.adjustment("grain"));
}

// Leaves the adjustments empty. For either list, std::nullopt means "do not touch" and an empty
// vector means "present, with no entries".
Settings settings_with(std::optional<std::vector<LocalAdjustment>> local,
                       std::optional<std::vector<RetouchSpot>> spots = std::nullopt) {
    Settings settings;
    settings.local_adjustments = std::move(local);
    settings.retouch_spots = std::move(spots);
    return settings;
}

// Default settings have no adjustments and neither list, so there is nothing to apply, and that
// counts as an error rather than as a silent success.
TEST(ApplySettings, RefusesSettingsThatChangeNothing) {
    EXPECT_EQ(applied_error(default_document(some_source()), {ApplySettings{}}),
              Error(ErrorCode::invalid_parameter, "the settings change nothing")
                  .with_detail("reason", std::string("they hold no adjustment, local adjustment, "
                                                     "or retouch spot"))
                  .with_detail("operation", at(0)));
}

// A list that is present but empty counts as a change, so these settings are not refused. The
// local list is absent and therefore stays out of it.
TEST(ApplySettings, AnEmptySpotListRemovesEverySpot) {
    const EditDocument document = document_with({}, {heal_spot("a"), heal_spot("b")});
    const EditDocument changed =
        applied(document, {ApplySettings{settings_with(std::nullopt, std::vector<RetouchSpot>{})}});
    EXPECT_TRUE(changed.retouch_spots().empty());
}

// A state is taken over whole, values and enabled flag together, provided its version matches and
// its values are complete.
TEST(ApplySettings, TakesAdjustmentStatesOfTheSameVersion) {
    const EditDocument document = default_document(some_source());
    AdjustmentState exposure = document.adjustment("exposure");
    exposure.values.insert_or_assign("exposure_ev", 2.0);
    exposure.enabled = false;
    Settings settings;
    settings.adjustments.emplace("exposure", exposure);
    const EditDocument changed = applied(document, {ApplySettings{settings}});
    EXPECT_EQ(changed.adjustment("exposure"), exposure);

    // Applying does not migrate. Older states are raised when settings are read from a message, so
    // a different version at this point is an error.
    exposure.version = 2;
    settings.adjustments.insert_or_assign("exposure", exposure);
    EXPECT_EQ(applied_error(document, {ApplySettings{settings}}),
              Error(ErrorCode::invalid_parameter, "the settings are of another schema version")
                  .with_detail("adjustment", std::string("exposure"))
                  .with_detail("version", std::int64_t{2})
                  .with_detail("operation", at(0)));

    // A state that lacks one of its values is refused; the gap is not filled from the document or
    // from the defaults.
    Settings invalid;
    AdjustmentState grain = document.adjustment("grain");
    grain.values.erase("size");
    invalid.adjustments.emplace("grain", grain);
    const Error error = applied_error(document, {ApplySettings{invalid}});
    EXPECT_EQ(error.details().at("reason"), DetailValue(std::string("the value is missing")));
    EXPECT_EQ(error.details().at("operation"), DetailValue(at(0)));
}

// The incoming "mask" collides, "mask-2" is taken as well, so it becomes "mask-3". "sky" is free
// and keeps its identifier. The new entries follow the existing ones in their own order.
TEST(ApplySettings, AppendingGivesCollidingLocalAdjustmentsFreshIds) {
    const EditDocument document =
        document_with({gradient_adjustment("mask"), gradient_adjustment("mask-2")});
    const EditDocument changed =
        applied(document, {ApplySettings{settings_with(std::vector{gradient_adjustment("mask"),
                                                                   gradient_adjustment("sky")}),
                                         LocalAdjustmentsPolicy::append}});
    EXPECT_EQ(local_ids(changed), (std::vector<std::string>{"mask", "mask-2", "mask-3", "sky"}));

    // Replacing drops both existing entries first, so the result holds just what came in.
    const EditDocument replaced =
        applied(document, {ApplySettings{settings_with(std::vector{gradient_adjustment("sky")}),
                                         LocalAdjustmentsPolicy::replace}});
    EXPECT_EQ(local_ids(replaced), (std::vector<std::string>{"sky"}));
}

// Adding "-2" to 64 characters would give 66. The base is cut to 62 first, so the fresh identifier
// has 64 again.
TEST(ApplySettings, FreshIdsStayWithinTheIdentifierLength) {
    const std::string long_id(64, 'a');
    const EditDocument document = document_with({gradient_adjustment(long_id)});
    const EditDocument changed =
        applied(document, {ApplySettings{settings_with(std::vector{gradient_adjustment(long_id)}),
                                         LocalAdjustmentsPolicy::append}});
    EXPECT_EQ(local_ids(changed), (std::vector<std::string>{long_id, std::string(62, 'a') + "-2"}));
}

// The document has no local adjustments, so neither "sky" collides with an existing entry and
// neither is renamed. Fresh identifiers solve collisions with the document, not duplicates among
// the incoming entries, which the check of the finished list refuses.
TEST(ApplySettings, IncomingDuplicatesAreRefusedByTheListCheck) {
    const EditDocument document = document_with({});
    const Error error = applied_error(
        document, {ApplySettings{settings_with(std::vector{gradient_adjustment("sky"),
                                                           gradient_adjustment("sky")}),
                                 LocalAdjustmentsPolicy::append}});
    EXPECT_EQ(error.details().at("reason"),
              DetailValue(std::string("another local adjustment has the identifier")));
    EXPECT_EQ(error.details().at("operation"), DetailValue(at(0)));
}

// The list goes from a b to a b c, then z a b c, then a b c z after the move. The update changes b
// where it stands, and removing a leaves b c z. Indices thus refer to the list as the earlier
// operations left it.
TEST(ListOperations, InsertUpdateRemoveAndMoveLocalAdjustments) {
    EditDocument document = document_with({gradient_adjustment("a"), gradient_adjustment("b")});
    document =
        applied(document,
                {InsertLocalAdjustment{2, gradient_adjustment("c")},
                 InsertLocalAdjustment{0, gradient_adjustment("z")}, MoveLocalAdjustment{"z", 3},
                 UpdateLocalAdjustment{gradient_adjustment("b", -1)}, RemoveLocalAdjustment{"a"}});
    EXPECT_EQ(local_ids(document), (std::vector<std::string>{"b", "c", "z"}));
    // After a is gone, b stands first and carries the -1 from the update.
    EXPECT_EQ(document.local_adjustments()[0].settings.at("exposure"), -1);
}

// Bounds differ by kind: an insert may use an index equal to the length, which appends, while a
// move must name an existing position.
TEST(ListOperations, RefuseIndicesBeyondTheListAndMissingIds) {
    const EditDocument document =
        document_with({gradient_adjustment("a"), gradient_adjustment("b")},
                      {heal_spot("s1"), heal_spot("s2"), heal_spot("s3")});
    EXPECT_EQ(applied_error(document, {InsertLocalAdjustment{3, gradient_adjustment("c")}}),
              beyond("local_adjustments", "index 3 of 2 items", 0));
    EXPECT_EQ(applied_error(document, {MoveRetouchSpot{"s3", 3}}),
              beyond("retouch", "index 3 of 3 items", 0));
    // Both the identifier and the index are wrong here. The missing entry is reported, so the
    // identifier is looked up before the index is checked.
    EXPECT_EQ(applied_error(document, {MoveRetouchSpot{"s9", 3}}),
              no_entry("retouch_spot", "s9", 0));
    EXPECT_EQ(applied_error(document, {UpdateLocalAdjustment{gradient_adjustment("q")}}),
              no_entry("local_adjustment", "q", 0));
    // The first removal succeeds and the second finds nothing, so the error carries position 1.
    EXPECT_EQ(applied_error(document, {RemoveRetouchSpot{"s1"}, RemoveRetouchSpot{"s1"}}),
              no_entry("retouch_spot", "s1", 1));
    // Inserting an identifier that already exists is refused, not renamed as in an appending
    // ApplySettings.
    const Error duplicate =
        applied_error(document, {InsertLocalAdjustment{0, gradient_adjustment("b")}});
    EXPECT_EQ(duplicate.details().at("local_adjustment"), DetailValue(std::string("b")));
    EXPECT_EQ(duplicate.details().at("operation"), DetailValue(at(0)));
}

// The index of a move is the final position, counted after the entry has been taken out. Moving s1
// to 2 first leaves s2 s3 and then gives s2 s3 s1.
TEST(ListOperations, MoveAndInsertRetouchSpots) {
    const EditDocument document =
        document_with({}, {heal_spot("s1"), heal_spot("s2"), heal_spot("s3")});
    EXPECT_EQ(spot_ids(applied(document, {MoveRetouchSpot{"s3", 0}})),
              (std::vector<std::string>{"s3", "s1", "s2"}));
    EXPECT_EQ(spot_ids(applied(document, {MoveRetouchSpot{"s1", 2}})),
              (std::vector<std::string>{"s2", "s3", "s1"}));
    // Index 3 equals the length and appends s4. The update of s2 keeps its place in the list.
    EXPECT_EQ(spot_ids(applied(document, {InsertRetouchSpot{3, heal_spot("s4")},
                                          UpdateRetouchSpot{heal_spot("s2", 10)}})),
              (std::vector<std::string>{"s1", "s2", "s3", "s4"}));
}

// Reaches the starting geometry through ordinary operations, so the values pass the same checks as
// an edit would.
EditDocument with_geometry(const std::vector<Operation>& operations) {
    const EditDocument document = default_document(some_source());
    return applied(document, operations);
}

// Gathers the values a turn touches, which are spread over three adjustments, so a test can
// compare them by name.
struct Geometry {
    double left, top, right, bottom, angle, vertical, horizontal, aspect;
    std::string turn, mirror;
};

// The result is filled by position, so the order here must match the declaration: eight numbers,
// then two strings. Two exchanged numbers would still compile. The values are copied, which lets
// callers pass a temporary document.
Geometry geometry_of(const EditDocument& document) {
    const auto& c = document.adjustment("crop_rotate").values;
    const auto& p = document.adjustment("perspective").values;
    const auto& o = document.adjustment("orientation").values;
    return {c.number("crop_left"),   c.number("crop_top"), c.number("crop_right"),
            c.number("crop_bottom"), c.number("angle"),    p.number("vertical"),
            p.number("horizontal"),  p.number("aspect"),   o.enumeration("turn"),
            o.enumeration("mirror")};
}

// The crop is not centred, and the perspective values differ in size with one of them negative, so
// exchanged edges or a missing sign change show up in the results. The angle is left at its
// default.
const std::vector<Operation> k_crop_and_perspective = {
    SetParameter{"crop_rotate", "crop_left", 10.0},
    SetParameter{"crop_rotate", "crop_top", 20.0},
    SetParameter{"crop_rotate", "crop_right", 70.0},
    SetParameter{"crop_rotate", "crop_bottom", 90.0},
    SetParameter{"perspective", "vertical", 30.0},
    SetParameter{"perspective", "horizontal", -20.0},
    SetParameter{"perspective", "aspect", 10.0},
};

TEST(TurnPhoto, OneQuarterTurnCarriesTheCropAndPerspective) {
    const EditDocument turned =
        applied(with_geometry(k_crop_and_perspective), {TurnPhoto{.quarter_turns = 1}});
    // On a scale of 0 to 100, a turn to the right makes left 100 - 90 = 10 from the old bottom,
    // top 10 from the old left, right 100 - 20 = 80 from the old top, and bottom 70 from the old
    // right. Vertical becomes the negated horizontal, 20, horizontal takes the old vertical, 30,
    // and the aspect changes its sign.
    const Geometry g = geometry_of(turned);
    EXPECT_EQ(g.left, 10);
    EXPECT_EQ(g.top, 10);
    EXPECT_EQ(g.right, 80);
    EXPECT_EQ(g.bottom, 70);
    EXPECT_EQ(g.vertical, 20);
    EXPECT_EQ(g.horizontal, 30);
    EXPECT_EQ(g.aspect, -10);
    EXPECT_EQ(g.turn, "right");
    EXPECT_EQ(g.mirror, "none");
}

// One turn back equals three forward, and five equal one. In C++ -1 % 4 is -1, so a plain
// remainder would not be enough for negative counts.
TEST(TurnPhoto, CountsTurnsModuloFour) {
    const EditDocument base = with_geometry(k_crop_and_perspective);
    const Geometry minus_one = geometry_of(applied(base, {TurnPhoto{.quarter_turns = -1}}));
    const Geometry three = geometry_of(applied(base, {TurnPhoto{.quarter_turns = 3}}));
    EXPECT_EQ(minus_one.turn, "left");
    EXPECT_EQ(three.turn, "left");
    EXPECT_EQ(minus_one.left, three.left);
    EXPECT_EQ(minus_one.aspect, three.aspect);
    EXPECT_EQ(applied(base, {TurnPhoto{.quarter_turns = 5}}),
              applied(base, {TurnPhoto{.quarter_turns = 1}}));
    // Four single turns come back to the start.
    EXPECT_EQ(applied(base, std::vector<Operation>(4, TurnPhoto{.quarter_turns = 1})), base);
}

// Multiples of four without a mirror leave the photo as it is. Zero turns are accepted once the
// mirror flag is set.
TEST(TurnPhoto, RefusesATurnThatChangesNothing) {
    for (std::int32_t turns : {0, 4, -4, 8}) {
        EXPECT_EQ(
            applied_error(default_document(some_source()), {TurnPhoto{.quarter_turns = turns}}),
            Error(ErrorCode::invalid_parameter, "the turn changes nothing")
                .with_detail("reason", std::string("it neither turns nor mirrors the photo"))
                .with_detail("operation", at(0)))
            << turns;
    }
}

// Mirroring a photo that is turned to the right amounts to mirroring it first and then turning it
// left, so the stored turn changes along with the mirror. The crop is reflected: left becomes 100
// - 100 = 0 and right 100 - 10 = 90.
TEST(TurnPhoto, MirroringATurnedPhotoNegatesWithoutNegativeZero) {
    const EditDocument turned =
        with_geometry({SetParameter{"orientation", "turn", std::string("right")},
                       SetParameter{"crop_rotate", "crop_left", 10.0}});
    const EditDocument mirrored = applied(turned, {TurnPhoto{.mirror = true}});
    Geometry g = geometry_of(mirrored);
    EXPECT_EQ(g.turn, "left");
    EXPECT_EQ(g.mirror, "horizontal");
    EXPECT_EQ(g.angle, 0);
    // Negating 0.0 gives -0.0, which compares equal to 0, so the check above cannot see it. The
    // sign bit has to be tested by itself.
    EXPECT_FALSE(std::signbit(g.angle));
    EXPECT_FALSE(std::signbit(g.horizontal));
    EXPECT_EQ(g.left, 0);
    EXPECT_EQ(g.right, 90);
    // Mirroring twice gives back the whole starting document, including the turn to the right and
    // the mirror setting.
    EXPECT_EQ(applied(mirrored, {TurnPhoto{.mirror = true}}), turned);

    // The default angle of 0 cannot show a sign change, so an angle of 3 is used to prove that the
    // value is negated.
    const EditDocument angled = with_geometry({SetParameter{"crop_rotate", "angle", 3.0}});
    EXPECT_EQ(geometry_of(applied(angled, {TurnPhoto{.mirror = true}})).angle, -3);
}

// While orientation is disabled its stored "half" does not count, so one turn gives "right" and
// not the "left" that would follow from half plus one. The operation also enables the adjustment
// again.
TEST(TurnPhoto, StartsADisabledOrientationFromNoTurn) {
    const EditDocument disabled =
        with_geometry({SetParameter{"orientation", "turn", std::string("half")},
                       SetEnabled{"orientation", false}});
    const EditDocument turned = applied(disabled, {TurnPhoto{.quarter_turns = 1}});
    EXPECT_TRUE(turned.adjustment("orientation").enabled);
    EXPECT_EQ(geometry_of(turned).turn, "right");
}

// The label depends on the kinds alone: an empty or mixed list falls back to "history.edit". The
// names used here belong to no document, and the function needs none to choose a label.
TEST(HistoryLabelKey, NamesTheKindSharedByTheWholeList) {
    EXPECT_EQ(history_label_key({}), "history.edit");
    const std::vector<Operation> same = {SetParameter{"a", "b", 1.0}, SetParameter{"c", "d", 2.0},
                                         SetParameter{"e", "f", 3.0}};
    EXPECT_EQ(history_label_key(same), "history.set_parameter");
    // Both operations concern the same adjustment, but their kinds differ, which is enough for the
    // general label.
    const std::vector<Operation> mixed = {SetParameter{"a", "b", 1.0}, SetEnabled{"a", true}};
    EXPECT_EQ(history_label_key(mixed), "history.edit");
    const std::vector<Operation> turns = {TurnPhoto{.quarter_turns = 1}};
    EXPECT_EQ(history_label_key(turns), "history.turn_photo");
    const std::vector<Operation> moves = {MoveRetouchSpot{"a", 0}};
    EXPECT_EQ(history_label_key(moves), "history.move_retouch_spot");
}

}  // namespace
}  // namespace palomir::document
