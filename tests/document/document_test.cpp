/*
 * Tests how a document is made, taken apart, rebuilt and reduced to a render key. Defaults come
 * from the catalogue and the operator registry, and camera defaults add what the raw metadata
 * says. from_parts and the setters end the process on parts that break an invariant, which death
 * tests check, whereas functions that return a Result report bad input as an error. Two
 * parameterised suites apply one change at a time, either to the parts or to a finished document.
 */
#include "palomir/document/document.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "document_fixtures.hpp"
#include "palomir/adjustments/descriptor.hpp"
#include "palomir/color/temperature.hpp"
#include "palomir/document/difference.hpp"
#include "palomir/document/operation.hpp"
#include "palomir/io/raw_metadata.hpp"
#include "palomir/operators/camera_color.hpp"
#include "palomir/operators/registry.hpp"

namespace palomir::document {
namespace {

using testing::document_with;
using testing::gradient_adjustment;
using testing::heal_spot;
using testing::some_source;

// Collects into a set, so tests can compare the whole group of disabled adjustments without regard
// to order. An adjustment that is wrongly on or off shows up either way.
std::set<std::string> disabled_adjustments(const EditDocument& document) {
    std::set<std::string> disabled;
    for (const auto& [id, state] : document.adjustments()) {
        if (!state.enabled) {
            disabled.insert(id);
        }
    }
    return disabled;
}

TEST(DefaultDocument, HoldsEveryAdjustmentAtItsDefaultsAndEveryOperator) {
    const EditDocument document = default_document(some_source());
    EXPECT_EQ(document.source(), some_source());
    // Equal sizes together with the lookups below prove that the document holds the catalogue and
    // nothing else. The size check alone would miss a renamed entry, and the lookups alone an
    // extra one.
    ASSERT_EQ(document.adjustments().size(), adjustments::adjustment_catalogue().size());
    for (const auto* descriptor : adjustments::adjustment_catalogue()) {
        const AdjustmentState& state = document.adjustment(descriptor->id);
        EXPECT_EQ(state.version, descriptor->version);
        EXPECT_EQ(state.values, adjustments::default_values(*descriptor));
    }
    EXPECT_EQ(disabled_adjustments(document),
              (std::set<std::string>{"white_balance", "highlight_recovery", "denoise", "rendering",
                                     "hot_pixels", "super_resolution"}));
    ASSERT_EQ(document.operator_versions().size(), operators::operator_registry().size());
    for (const auto& record : operators::operator_registry()) {
        // The lookup uses at, which throws for a missing operator, while operator[] would not
        // compile on a const map.
        EXPECT_EQ(document.operator_versions().at(std::string(record.id)), record.version);
    }
    EXPECT_TRUE(document.local_adjustments().empty());
    EXPECT_TRUE(document.retouch_spots().empty());
}

// Fills in just the white and the ISO value. The default of 100 lies below the range where the AI
// method is chosen, so tests on other matters see the classical one.
io::RawMetadata raw_at(color::Chromaticity white, std::uint32_t iso = 100) {
    io::RawMetadata metadata;
    metadata.neutral_chromaticity = white;
    metadata.iso = iso;
    return metadata;
}

// Lies inside the ranges of white_balance, so its temperature and tint reach the document without
// clamping.
const color::Chromaticity k_daylight_white = {0.3324, 0.3474};

TEST(CameraDefaultDocument, EnablesTheRawAdjustmentsWithTheAsShotWhite) {
    const Result<EditDocument> document =
        camera_default_document(some_source(), raw_at(k_daylight_white));
    ASSERT_TRUE(document.ok()) << describe_error(document.error());
    // Six adjustments are off in the plain default document. Camera data switches on four of them,
    // white_balance, highlight_recovery, denoise and rendering, and leaves these two off.
    EXPECT_EQ(disabled_adjustments(*document),
              (std::set<std::string>{"hot_pixels", "super_resolution"}));
    // The expected values come from the same conversion, so the doubles can be compared exactly.
    const auto expected = *color::temperature_of(k_daylight_white);
    const auto& white_balance = document->adjustment("white_balance").values;
    EXPECT_EQ(white_balance.number("temperature_k"), expected.kelvin);
    EXPECT_EQ(white_balance.number("tint"), expected.tint);
    EXPECT_EQ(white_balance.enumeration("mode"), "as_shot");
    EXPECT_EQ(document->adjustment("denoise").values.enumeration("method"), "classical");

    // Rebuilding it from its parts passes every check and gives an equal document.
    EXPECT_EQ(EditDocument::from_parts(document->source(), document->adjustments(),
                                       document->operator_versions(), {}, {}),
              *document);
}

TEST(CameraDefaultDocument, DevelopedSamplesLeaveHighlightRecoveryOff) {
    io::RawMetadata metadata = raw_at(k_daylight_white);
    // The one difference from the previous test's metadata, and it keeps one more adjustment off;
    // the other three are still switched on.
    metadata.developed = true;
    const Result<EditDocument> document = camera_default_document(some_source(), metadata);
    ASSERT_TRUE(document.ok());
    EXPECT_EQ(disabled_adjustments(*document),
              (std::set<std::string>{"hot_pixels", "super_resolution", "highlight_recovery"}));
}

TEST(CameraDefaultDocument, ChoosesAiNoiseReductionFromIso6400) {
    // No amount means that the classical method is expected. ISO 6400 gives the AI method at 50,
    // 12800 gives 75 and 51200 gives 100.
    const std::pair<std::uint32_t, std::optional<double>> cases[] = {
        {3200, std::nullopt}, {6400, 50.0}, {12800, 75.0}, {51200, 100.0}};
    for (const auto& [iso, amount] : cases) {
        const Result<EditDocument> document =
            camera_default_document(some_source(), raw_at(k_daylight_white, iso));
        ASSERT_TRUE(document.ok());
        const auto& denoise = document->adjustment("denoise").values;
        EXPECT_EQ(denoise.enumeration("method"), amount ? "ai" : "classical") << iso;
        // With the classical method ai_amount is still present and reads 100, which value_or
        // supplies for the ISO 3200 row.
        EXPECT_EQ(denoise.number("ai_amount"), amount.value_or(100)) << iso;
    }
}

TEST(CameraDefaultDocument, ClampsTheWhiteIntoTheWhiteBalanceRanges) {
    // One input white and the limits it should be held to. A row states only the limit it is
    // about; the other value is left unchecked.
    struct Case {
        color::Chromaticity white;
        double kelvin;  // NaN: not clamped
        double tint;
    };
    // Marks the value a row does not check. It has to be tested with isnan, as NaN compares
    // unequal even to itself.
    const double free = std::numeric_limits<double>::quiet_NaN();
    // Very warm light on the locus, very cold light near its end, and a purple
    // light far below the locus.
    const Case cases[] = {{{0.5857, 0.3931}, 2000, free},
                          {{0.2420, 0.2380}, 50000, free},
                          {{0.3400, 0.2400}, free, -150}};
    for (const Case& c : cases) {
        const auto temperature = color::temperature_of(c.white);
        ASSERT_TRUE(temperature.ok());
        const Result<EditDocument> document =
            camera_default_document(some_source(), raw_at(c.white));
        ASSERT_TRUE(document.ok()) << describe_error(document.error());
        const auto& values = document->adjustment("white_balance").values;
        if (!std::isnan(c.kelvin)) {
            // Makes sure that the unclamped temperature really lies beyond the limit, below 2000
            // or above 50000. Otherwise the next check could pass without any clamping.
            ASSERT_TRUE(c.kelvin == 2000 ? temperature->kelvin < 2000 : temperature->kelvin > 50000)
                << temperature->kelvin;
            EXPECT_EQ(values.number("temperature_k"), c.kelvin);
        }
        if (!std::isnan(c.tint)) {
            // The same guard for tint: the third white must come out below -150 before the limit
            // of -150 means anything.
            ASSERT_LT(temperature->tint, -150);
            EXPECT_EQ(values.number("tint"), c.tint);
        }
    }
}

// A file without the data of a white balance is one the system cannot read,
// not a bad request: the reason comes through as decode_unsupported.
TEST(CameraDefaultDocument, AMissingWhiteBalanceIsAFileTheSystemCannotRead) {
    const io::RawMetadata metadata;  // no chromaticity, no multipliers, no matrix
    const Result<EditDocument> document = camera_default_document(some_source(), metadata);
    ASSERT_FALSE(document.ok());
    // Asks for the reason directly and keeps a copy, since the Result it comes from is a
    // temporary. Message and details must match it, while the code is checked on its own.
    const Error reason = operators::as_shot_chromaticity(metadata).error();
    EXPECT_EQ(document.error().code(), ErrorCode::decode_unsupported);
    EXPECT_EQ(document.error().message(), reason.message());
    EXPECT_EQ(document.error().details(), reason.details());
}

TEST(FromParts, RebuildsAnEqualDocumentFromItsParts) {
    const EditDocument original = document_with({gradient_adjustment("mask")}, {heal_spot("spot")});
    // Goes through the accessors alone, so a part that they did not expose or that from_parts
    // dropped would make the two documents differ.
    const EditDocument rebuilt = EditDocument::from_parts(
        original.source(), original.adjustments(), original.operator_versions(),
        original.local_adjustments(), original.retouch_spots());
    EXPECT_EQ(rebuilt, original);
}

// One way to break a valid set of parts. damage edits the copies in place, in the order from_parts
// takes them after the source, and report is a regular expression that the output of the dying
// process must match.
struct BrokenParts {
    std::string name;
    std::function<void(AdjustmentStates&, OperatorVersions&, std::vector<LocalAdjustment>&,
                       std::vector<RetouchSpot>&)>
        damage;
    std::string report;
};

// GoogleTest finds this by argument lookup and prints the name of a failing case instead of its
// raw bytes.
void PrintTo(const BrokenParts& c, std::ostream* os) { *os << c.name; }

// The ending DeathTest makes GoogleTest run the suite ahead of the others, before they can start
// threads that a forked process would not carry over.
class FromPartsDeathTest : public ::testing::TestWithParam<BrokenParts> {};

TEST_P(FromPartsDeathTest, RefusesPartsThatBreakAnInvariant) {
    const EditDocument document = default_document(some_source());
    // The parts start as copies of a valid document, so the damage is the only reason for
    // from_parts to fail.
    AdjustmentStates states = document.adjustments();
    OperatorVersions versions = document.operator_versions();
    std::vector<LocalAdjustment> local;
    std::vector<RetouchSpot> spots;
    GetParam().damage(states, versions, local, spots);
    // Runs in a child process, so the assertion ends that one and the remaining cases go on.
    EXPECT_DEATH(EditDocument::from_parts(some_source(), states, versions, local, spots),
                 GetParam().report);
}

// Taking the first registry entry avoids tying the cases to an operator name. The registry must
// not be empty, as front() would then be undefined.
const std::string k_first_operator(operators::operator_registry().front().id);

// Version pins must match exactly: one step below and one step above the registered version both
// fail. The names become parts of test names, so they must be unique and hold only letters, digits
// and underscores. Parentheses in the reports are escaped because the reports are patterns.
INSTANTIATE_TEST_SUITE_P(
    Invariants, FromPartsDeathTest,
    ::testing::Values(
        BrokenParts{"missing_adjustment",
                    [](auto& states, auto&, auto&, auto&) { states.erase("grain"); },
                    "assertion failed: adjustments.size\\(\\) == "
                    "adjustments::adjustment_catalogue\\(\\).size\\(\\): a document has the "
                    "adjustments of the catalogue"},
        BrokenParts{"renamed_adjustment",
                    [](auto& states, auto&, auto&, auto&) {
                        // Adding one name and removing another keeps the count right, so the size
                        // check passes and the check by name has to catch it. The copy must come
                        // before the erase, or at would throw.
                        states.emplace("vibrance", states.at("grain"));
                        states.erase("grain");
                    },
                    "a document has every adjustment of the catalogue"},
        BrokenParts{"missing_operator",
                    [](auto&, auto& versions, auto&, auto&) { versions.erase(k_first_operator); },
                    "a document has the operators of the registry"},
        BrokenParts{"older_pin",
                    [](auto&, auto& versions, auto&, auto&) { --versions[k_first_operator]; },
                    "assertion failed: found->second == descriptor.version: a document pins a "
                    "version the engine implements"},
        BrokenParts{"newer_pin",
                    [](auto&, auto& versions, auto&, auto&) { ++versions[k_first_operator]; },
                    "a document pins a version the engine implements"},
        BrokenParts{"invalid_local_adjustment",
                    [](auto&, auto&, auto& local, auto&) {
                        local.push_back(gradient_adjustment("bad id"));
                    },
                    "assertion failed: "
                    "validate_local_adjustments\\(local_adjustments\\).has_value\\(\\): the local "
                    "adjustments are valid"},
        BrokenParts{"duplicate_spots",
                    [](auto&, auto&, auto&, auto& spots) {
                        // Each spot is valid by itself; sharing the id "a" is what makes the list
                        // invalid.
                        spots = {heal_spot("a"), heal_spot("a")};
                    },
                    "the retouch spots are valid"}),
    [](const ::testing::TestParamInfo<BrokenParts>& info) { return info.param.name; });

TEST(EditDocumentDeathTest, NamesOnlyAdjustmentsItHolds) {
    EditDocument document = default_document(some_source());
    // An unknown id is treated as a mistake in the calling code and ends the process. settings_of,
    // by contrast, returns not_found for the same id.
    EXPECT_DEATH(document.adjustment("vibrance"),
                 "assertion failed: found != adjustments_.end\\(\\): the document has no such "
                 "adjustment");
    EXPECT_DEATH(document.set_adjustment("vibrance", {}), "the document has no such adjustment");
    EXPECT_DEATH(document.set_local_adjustments({gradient_adjustment("")}),
                 "the local adjustments are valid");
}

TEST(BeforeEdits, KeepsTheGeometryOfTheEditedDocument) {
    const EditDocument base = default_document(some_source());
    // Mixes edits to geometry, crop_rotate and lens_correction, with edits that are not geometry,
    // exposure and a local adjustment, so both sides of the split are covered.
    const std::vector<Operation> edits = {
        SetParameter{"crop_rotate", "crop_left", 10.0},
        SetParameter{"exposure", "exposure_ev", 1.5},
        SetEnabled{"lens_correction", false},
        InsertLocalAdjustment{0, gradient_adjustment("mask")},
    };
    const EditDocument edited = *apply_operations(base, edits, base);
    // Takes the geometry from the edited document and the rest from the base, so a before view
    // lines up with the edited picture.
    const EditDocument before = before_edits(edited, base);
    EXPECT_EQ(before.adjustment("crop_rotate"), edited.adjustment("crop_rotate"));
    EXPECT_FALSE(before.adjustment("lens_correction").enabled);
    EXPECT_EQ(before.adjustment("exposure"), base.adjustment("exposure"));
    EXPECT_TRUE(before.local_adjustments().empty());
    // Only the two kept geometry edits still differ from the base. They come in catalogue order,
    // not in the order of the edits, where the crop was first.
    EXPECT_EQ(changed_adjustments(before, base),
              (std::vector<std::string>{"lens_correction", "crop_rotate"}));
}

TEST(PresettableAdjustmentIds, LeaveOutTheGeometryThatBelongsToOnePhoto) {
    const std::vector<std::string> ids = presettable_adjustment_ids();
    // Adding an adjustment to the catalogue that presets may hold changes this count, and the one
    // expected from settings_of below.
    EXPECT_EQ(ids.size(), 20u);
    for (const char* geometry : {"orientation", "crop_rotate", "perspective"}) {
        EXPECT_EQ(std::count(ids.begin(), ids.end(), geometry), 0) << geometry;
    }
    EXPECT_EQ(ids.front(), "white_balance");
    EXPECT_EQ(ids.back(), "grain");
}

TEST(SettingsOf, CopiesTheNamedSettings) {
    const EditDocument document = document_with({gradient_adjustment("mask")});

    // An empty list of ids asks for the presettable adjustments, not for nothing. The two lists
    // are left out and have to be named.
    const Result<Settings> presettable = settings_of(document, {});
    ASSERT_TRUE(presettable.ok());
    EXPECT_EQ(presettable->adjustments.size(), 20u);
    EXPECT_FALSE(presettable->local_adjustments.has_value());
    EXPECT_FALSE(presettable->retouch_spots.has_value());

    // A repeated id is copied once. "retouch" names a list, so it fills retouch_spots and adds no
    // entry to the adjustments.
    const std::vector<std::string> ids = {"retouch", "exposure", "exposure"};
    const Result<Settings> named = settings_of(document, ids);
    ASSERT_TRUE(named.ok());
    ASSERT_EQ(named->adjustments.size(), 1u);
    EXPECT_EQ(named->adjustments.at("exposure"), document.adjustment("exposure"));
    // The document has no spots, yet the list is present and empty, because it was asked for. An
    // absent list means that it was not.
    EXPECT_EQ(named->retouch_spots, std::vector<RetouchSpot>{});
    EXPECT_FALSE(named->local_adjustments.has_value());

    const std::vector<std::string> lists = {"local_adjustments"};
    EXPECT_EQ(settings_of(document, lists)->local_adjustments, document.local_adjustments());
}

TEST(SettingsOf, FailsAtTheFirstUnknownId) {
    // Two of the ids are unknown, and the error names the earlier one, "vibrance". The valid id
    // before it does not lead to a partial result.
    const std::vector<std::string> ids = {"exposure", "vibrance", "Grain"};
    const Result<Settings> settings = settings_of(default_document(some_source()), ids);
    ASSERT_FALSE(settings.ok());
    EXPECT_EQ(settings.error(), Error(ErrorCode::not_found, "the engine has no such adjustment")
                                    .with_detail("entity", std::string("adjustment"))
                                    .with_detail("id", std::string("vibrance")));
}

// One change to a document, and whether the render key must move because of it.
struct KeyChange {
    std::string name;
    std::function<void(EditDocument&)> change;
    bool changes_key;
};

void PrintTo(const KeyChange& c, std::ostream* os) { *os << c.name; }

class RenderKey : public ::testing::TestWithParam<KeyChange> {};

// Holds one local adjustment and one spot, so cases can alter or rename an existing entry instead
// of adding the first.
EditDocument keyed_document() {
    return document_with({gradient_adjustment("mask")}, {heal_spot("spot")});
}

TEST_P(RenderKey, CoversWhatAffectsTheRendering) {
    const EditDocument original = keyed_document();
    EditDocument changed = keyed_document();
    GetParam().change(changed);
    // Works in both directions: a key that misses a visible change fails, and so does one that
    // moves for a mere rename.
    EXPECT_EQ(render_key(changed) != render_key(original), GetParam().changes_key);
}

// The document hands out its state for reading only, so this copies the state, replaces one value
// and sets it back. The adjustment must exist, or the lookup ends the process.
void set_value(EditDocument& document, std::string_view adjustment, std::string_view parameter,
               adjustments::ParameterValue value) {
    AdjustmentState state = document.adjustment(adjustment);
    state.values.insert_or_assign(std::string(parameter), std::move(value));
    document.set_adjustment(adjustment, std::move(state));
}

// The false rows matter as much as the true ones: renaming an adjustment or a spot leaves the
// picture as it is, so the key must stay. Negative zero does move the key, although it equals zero
// by value.
INSTANTIATE_TEST_SUITE_P(
    Changes, RenderKey,
    ::testing::Values(
        KeyChange{"nothing", [](EditDocument&) {}, false},
        KeyChange{"number", [](EditDocument& d) { set_value(d, "exposure", "exposure_ev", 0.1); },
                  true},
        KeyChange{"zero_to_negative_zero",
                  [](EditDocument& d) { set_value(d, "exposure", "exposure_ev", -0.0); }, true},
        KeyChange{"enumeration",
                  [](EditDocument& d) { set_value(d, "orientation", "turn", std::string("half")); },
                  true},
        KeyChange{"curve_interpolation",
                  [](EditDocument& d) {
                      set_value(
                          d, "tone_curve", "curve",
                          adjustments::CurveValue{{{0, 0}, {1, 1}},
                                                  adjustments::CurveInterpolation::cubic_spline});
                  },
                  true},
        KeyChange{"reference",
                  [](EditDocument& d) {
                      set_value(d, "lut", "lut",
                                adjustments::Reference("00112233445566778899aabbccddeeff"));
                  },
                  true},
        KeyChange{"enabled_flag",
                  [](EditDocument& d) {
                      // Grain is on in the default document, so switching it off is a real change
                      // while its values stay the same.
                      AdjustmentState state = d.adjustment("grain");
                      state.enabled = false;
                      d.set_adjustment("grain", state);
                  },
                  true},
        KeyChange{
            "local_adjustment_setting",
            [](EditDocument& d) { d.set_local_adjustments({gradient_adjustment("mask", 2)}); },
            true},
        KeyChange{"local_adjustment_renamed",
                  [](EditDocument& d) {
                      LocalAdjustment renamed = gradient_adjustment("other-id");
                      renamed.name = "a new name";
                      d.set_local_adjustments({renamed});
                  },
                  false},
        KeyChange{"spot_opacity",
                  [](EditDocument& d) { d.set_retouch_spots({heal_spot("spot", 50)}); }, true},
        KeyChange{"spot_id", [](EditDocument& d) { d.set_retouch_spots({heal_spot("renamed")}); },
                  false},
        KeyChange{"source",
                  [](EditDocument& d) {
                      // There is no setter in use for the source, so the document is rebuilt from
                      // its own parts with another hash. The new document is complete before it is
                      // assigned over the one it reads from.
                      d = EditDocument::from_parts(DocumentSource{Hash128{.high = 1, .low = 2}},
                                                   d.adjustments(), d.operator_versions(),
                                                   d.local_adjustments(), d.retouch_spots());
                  },
                  true}),
    [](const ::testing::TestParamInfo<KeyChange>& info) { return info.param.name; });

}  // namespace
}  // namespace palomir::document
