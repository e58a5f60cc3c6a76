/*
 * Checks the adjustments' descriptors and the functions around them: when values change nothing,
 * how stored values are migrated, and whether the film stock table agrees with the film
 * simulation's choices. Most value maps start from a descriptor's defaults with a few entries
 * replaced, so a case states only what matters to it. Migrations are called directly on such maps,
 * and validation is then asked separately. Tables of cases stream their key into the failure
 * message, so a failing row can be found.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "palomir/adjustments/denoise.hpp"
#include "palomir/adjustments/descriptor.hpp"
#include "palomir/adjustments/film_simulation.hpp"
#include "palomir/adjustments/orientation.hpp"
#include "palomir/adjustments/super_resolution.hpp"

namespace palomir::adjustments {
namespace {

using Changes = std::map<std::string, ParameterValue>;

// Does not validate, so a test can also build a map that the descriptor would refuse, as the
// orientation death test does. An id without a default is added rather than ignored.
AdjustmentValues changed_defaults(const AdjustmentDescriptor& descriptor, const Changes& changes) {
    AdjustmentValues values = default_values(descriptor);
    for (const auto& [id, value] : changes) {
        values.insert_or_assign(id, value);
    }
    return values;
}

// The descriptor is held by reference and must outlive the registered cases, which run long after
// they are listed. The name becomes part of the test's name, so it must be unique and made of
// letters, digits and underscores.
struct NeutralCase {
    std::string name;
    const AdjustmentDescriptor& descriptor;
    Changes changes;
    bool neutral;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name; otherwise it
// would fall back to dumping the object's bytes.
void PrintTo(const NeutralCase& c, std::ostream* os) { *os << c.name; }

class Neutral : public ::testing::TestWithParam<NeutralCase> {};

TEST_P(Neutral, TellsWhenTheValuesChangeNothing) {
    const NeutralCase& c = GetParam();
    const AdjustmentValues values = changed_defaults(c.descriptor, c.changes);
    // Stops the case if its values are not valid, so that is_neutral is judged only on maps the
    // descriptor accepts.
    ASSERT_TRUE(validate(c.descriptor, values).ok());
    EXPECT_EQ(c.descriptor.is_neutral(values), c.neutral);
}

// Spares the cases from naming the interpolation; only the diagonal cubic case passes its own, to
// show that a straight diagonal is neutral with that kind too.
CurveValue curve(std::vector<CurvePoint> points,
                 CurveInterpolation interpolation = CurveInterpolation::monotone_spline) {
    return CurveValue{std::move(points), interpolation};
}

// Used both as a lens profile and as a lut. The tests need it only to differ from an empty
// Reference.
const Reference k_some_lut("00112233445566778899aabbccddeeff");

// The cases whose names end in "never" expect false even where an amount is 0. Others show which
// values count: with the method "ai" and ai_amount 0, a luminance of 40 is ignored, while in the
// default method a luminance of 1 is enough to make a change. Settings that only shape an effect,
// such as a radius, a hue or a mask diameter, stay neutral while the amounts are zero. Negative
// zero must count as zero, so exposure has to be compared by value and not by its bits.
INSTANTIATE_TEST_SUITE_P(
    Adjustments, Neutral,
    ::testing::Values(
        NeutralCase{"white_balance_never", white_balance_descriptor(), {}, false},
        NeutralCase{"highlight_recovery_never", highlight_recovery_descriptor(), {}, false},
        NeutralCase{"hot_pixels_never", hot_pixels_descriptor(), {}, false},
        NeutralCase{
            "super_resolution_never", super_resolution_descriptor(), {{"amount", 0.0}}, false},
        NeutralCase{"rendering_never", rendering_descriptor(), {}, false},
        NeutralCase{"denoise_default", denoise_descriptor(), {}, false},
        NeutralCase{"denoise_classical_zero", denoise_descriptor(), {{"color", 0.0}}, true},
        NeutralCase{"denoise_classical_luminance",
                    denoise_descriptor(),
                    {{"color", 0.0}, {"luminance", 1.0}},
                    false},
        NeutralCase{"denoise_ai_zero",
                    denoise_descriptor(),
                    {{"method", std::string("ai")}, {"ai_amount", 0.0}, {"luminance", 40.0}},
                    true},
        NeutralCase{
            "denoise_ai_amount", denoise_descriptor(), {{"method", std::string("ai")}}, false},
        NeutralCase{"lens_correction_default", lens_correction_descriptor(), {}, false},
        NeutralCase{"lens_correction_all_zero",
                    lens_correction_descriptor(),
                    {{"distortion", 0.0},
                     {"chromatic_aberration", 0.0},
                     {"vignetting", 0.0},
                     {"profile", k_some_lut},
                     {"manual_vignetting_midpoint", 80.0}},
                    true},
        NeutralCase{"lens_correction_manual_blue",
                    lens_correction_descriptor(),
                    {{"distortion", 0.0},
                     {"chromatic_aberration", 0.0},
                     {"vignetting", 0.0},
                     {"manual_blue", -1.0}},
                    false},
        NeutralCase{"orientation_default", orientation_descriptor(), {}, true},
        NeutralCase{"orientation_mirrored",
                    orientation_descriptor(),
                    {{"mirror", std::string("horizontal")}},
                    false},
        NeutralCase{
            "orientation_turned", orientation_descriptor(), {{"turn", std::string("half")}}, false},
        NeutralCase{"crop_rotate_default_free",
                    crop_rotate_descriptor(),
                    {{"fit", std::string("free")}},
                    true},
        NeutralCase{
            "crop_rotate_cropped", crop_rotate_descriptor(), {{"crop_bottom", 99.0}}, false},
        NeutralCase{"crop_rotate_angle", crop_rotate_descriptor(), {{"angle", 0.01}}, false},
        NeutralCase{"perspective_default", perspective_descriptor(), {}, true},
        NeutralCase{"perspective_aspect", perspective_descriptor(), {{"aspect", 5.0}}, false},
        NeutralCase{"exposure_default", exposure_descriptor(), {}, true},
        NeutralCase{"exposure_negative_zero", exposure_descriptor(), {{"exposure_ev", -0.0}}, true},
        NeutralCase{"exposure_changed", exposure_descriptor(), {{"exposure_ev", 0.5}}, false},
        NeutralCase{"tone_area_only", tone_descriptor(), {{"mask_diameter", 20.0}}, true},
        NeutralCase{"tone_blacks", tone_descriptor(), {{"blacks", -10.0}}, false},
        NeutralCase{"dehaze_amount", dehaze_descriptor(), {{"amount", 10.0}}, false},
        NeutralCase{"detail_radius_only", detail_descriptor(), {{"sharpen_radius", 2.0}}, true},
        NeutralCase{"detail_sharpening", detail_descriptor(), {{"sharpen_amount", 40.0}}, false},
        NeutralCase{"hsl_default", hsl_descriptor(), {}, true},
        NeutralCase{"hsl_last_colour", hsl_descriptor(), {{"brightness_magenta", 0.1}}, false},
        NeutralCase{
            "color_adjust_brilliance", color_adjust_descriptor(), {{"brilliance", 3.0}}, false},
        NeutralCase{
            "color_grading_hues_only",
            color_grading_descriptor(),
            {{"global_hue", 40.0}, {"shadows_hue", 200.0}, {"blending", 80.0}, {"balance", -20.0}},
            true},
        NeutralCase{"color_grading_midtones",
                    color_grading_descriptor(),
                    {{"midtones_luminance", -5.0}},
                    false},
        NeutralCase{
            "tone_curve_diagonal_cubic",
            tone_curve_descriptor(),
            {{"curve", curve({{0, 0}, {0.5, 0.5}, {1, 1}}, CurveInterpolation::cubic_spline)},
             {"preserve_colors", std::string("per_channel")}},
            true},
        NeutralCase{"tone_curve_lifted",
                    tone_curve_descriptor(),
                    {{"curve", curve({{0, 0.1}, {1, 1}})}},
                    false},
        NeutralCase{"rgb_curves_default", rgb_curves_descriptor(), {}, true},
        NeutralCase{"rgb_curves_blue",
                    rgb_curves_descriptor(),
                    {{"blue", curve({{0, 0}, {0.5, 0.6}, {1, 1}})}},
                    false},
        NeutralCase{"lut_empty_reference", lut_descriptor(), {{"amount", 100.0}}, true},
        NeutralCase{
            "lut_zero_amount", lut_descriptor(), {{"lut", k_some_lut}, {"amount", 0.0}}, true},
        NeutralCase{"lut_applied", lut_descriptor(), {{"lut", k_some_lut}}, false},
        NeutralCase{"film_none", film_simulation_descriptor(), {{"amount", 100.0}}, true},
        NeutralCase{"film_zero_amount",
                    film_simulation_descriptor(),
                    {{"film", std::string("kodak_portra_400")}, {"amount", 0.0}},
                    true},
        NeutralCase{"film_applied",
                    film_simulation_descriptor(),
                    {{"film", std::string("kodak_portra_400")}},
                    false},
        NeutralCase{"vignette_amount", vignette_descriptor(), {{"amount", -30.0}}, false},
        NeutralCase{"grain_default", grain_descriptor(), {}, true}),
    [](const ::testing::TestParamInfo<NeutralCase>& info) { return info.param.name; });

TEST(Migrations, LensCorrectionGainsAnEmptyProfile) {
    const auto& migrations = lens_correction_descriptor().migrations;
    // Asserted rather than expected, because the first element is called below.
    ASSERT_EQ(migrations.size(), 1u);
    AdjustmentValues version_1 = default_values(lens_correction_descriptor());
    // Gives the map the shape it had before the profile existed. The changed distortion shows that
    // the migration carries other values over.
    version_1.erase("profile");
    version_1.insert_or_assign("distortion", 50.0);
    const AdjustmentValues migrated = migrations[0](version_1);
    EXPECT_EQ(migrated.reference("profile"), Reference());
    EXPECT_EQ(migrated.number("distortion"), 50);
    EXPECT_TRUE(validate(lens_correction_descriptor(), migrated).ok());

    // An existing profile is replaced.
    version_1.insert_or_assign("profile", k_some_lut);
    EXPECT_EQ(migrations[0](version_1).reference("profile"), Reference());
}

// The first two rows are renamed and the other three must come out as they went in.
// "swinir_real_x2" is both a new name and an input, so migrating an already current value changes
// nothing. An unknown name is kept as well, and the amount of 30 must survive in each row.
TEST(Migrations, SuperResolutionRenamesRetiredModels) {
    const auto& migrations = super_resolution_descriptor().migrations;
    ASSERT_EQ(migrations.size(), 1u);
    const std::pair<std::string, std::string> cases[] = {
        {"realplksr_x2", "realesrgan_x2"},
        {"seedvr2_3b", "swinir_real_x2"},
        {"classic", "classic"},
        {"swinir_real_x2", "swinir_real_x2"},
        {"unknown", "unknown"},
    };
    for (const auto& [before, after] : cases) {
        AdjustmentValues values = default_values(super_resolution_descriptor());
        values.insert_or_assign("model", before);
        values.insert_or_assign("amount", 30.0);
        const AdjustmentValues migrated = migrations[0](values);
        EXPECT_EQ(migrated.enumeration("model"), after) << before;
        EXPECT_EQ(migrated.number("amount"), 30) << before;
    }
}

TEST(Migrations, SuperResolutionLeavesAStoredMapWithoutAModelToValidation) {
    // Stored documents come from outside: a damaged map must reach validation,
    // which refuses it, instead of ending the process.
    AdjustmentValues damaged;
    // Holds an amount but no model at all. The migration has to return it unchanged, and it is
    // validation that reports the missing entry.
    damaged.emplace("amount", 30.0);
    const AdjustmentValues migrated = super_resolution_descriptor().migrations[0](damaged);
    EXPECT_EQ(migrated, damaged);
    EXPECT_FALSE(validate(super_resolution_descriptor(), migrated).ok());

    // Now the model is present but holds a number instead of an enumeration's text. Reading it as
    // an enumeration without a check would break here, so the map must again come back untouched.
    damaged.insert_or_assign("model", 2.0);
    EXPECT_EQ(super_resolution_descriptor().migrations[0](damaged), damaged);
}

// Below 6400 there is no amount at all, which differs from an amount of 0. From there it starts at
// 50 and gains 25 with each doubling: 12800 gives 75 and 25600 gives 100. Two more doublings would
// make 150 at 102400, but the result stays at 100.
TEST(DefaultAiDenoiseAmount, RisesWithTheIsoSpeedFromIso6400) {
    const std::pair<std::uint32_t, std::optional<double>> cases[] = {
        {0, std::nullopt}, {3200, std::nullopt}, {6399, std::nullopt}, {6400, 50.0},
        {12800, 75.0},     {25600, 100.0},       {102400, 100.0},
    };
    for (const auto& [iso, amount] : cases) {
        EXPECT_EQ(default_ai_denoise_amount(iso), amount) << iso;
    }
    // Checks a speed between two doublings: 9051 / 6400 is about 1.414, whose base-2 logarithm is
    // about 0.5, so the amount is about 62.5. A step function would pass the table above but fail
    // here.
    EXPECT_DOUBLE_EQ(*default_ai_denoise_amount(9051), 50 + 25 * std::log2(9051.0 / 6400));
}

// Turns are counted in one direction, so "left" is three quarter turns to the right and not -1.
// The mirror keeps its default in the loop, which shows that turning alone does not count as
// mirroring.
TEST(Orientation, CountsQuarterTurnsAndMirroring) {
    const std::pair<std::string, std::uint32_t> turns[] = {
        {"none", 0}, {"right", 1}, {"half", 2}, {"left", 3}};
    for (const auto& [turn, count] : turns) {
        const AdjustmentValues values =
            changed_defaults(orientation_descriptor(), {{"turn", turn}});
        EXPECT_EQ(quarter_turns_of(values), count) << turn;
        EXPECT_FALSE(is_mirrored(values));
    }
    EXPECT_TRUE(is_mirrored(
        changed_defaults(orientation_descriptor(), {{"mirror", std::string("horizontal")}})));
}

// The suffix DeathTest makes GoogleTest run this suite ahead of the ordinary ones, since death
// tests start child processes.
TEST(OrientationDeathTest, ATurnOutsideTheListIsAProgrammingError) {
    const AdjustmentValues values =
        changed_defaults(orientation_descriptor(), {{"turn", std::string("twice")}});
    // The expected text is a regular expression, so the parentheses of the asserted condition are
    // escaped.
    EXPECT_DEATH(quarter_turns_of(values),
                 "assertion failed: turn != k_turns.end\\(\\): a valid orientation names one of "
                 "the turns");
}

// The classic method has no model and gives nullopt. For the others the parameter's value and the
// model's id differ in spelling: underscores in the one, hyphens in the other.
TEST(SuperResolution, NamesTheModelOfEachMethod) {
    EXPECT_EQ(super_resolution_model_id("classic"), std::nullopt);
    EXPECT_EQ(super_resolution_model_id("realesrgan_x2"), "realesrgan-x2");
    EXPECT_EQ(super_resolution_model_id("swinir_real_x2"), "swinir-real-x2");
    // This name is one that the migration replaces, so an unmigrated value must not get this far.
    // It ends the process instead of returning nullopt, which would look like the classic method.
    EXPECT_DEATH(super_resolution_model_id("realplksr_x2"),
                 "assertion failed: value == k_super_resolution_classic: the value is one of the "
                 "super resolution methods");
}

// Needs a parameter that exists and is an enumeration: the pointer from find_parameter is
// dereferenced unchecked, and std::get throws for another kind of schema. The ids are returned as
// views in the schema's order, without copying their text.
std::vector<std::string_view> value_ids(const AdjustmentDescriptor& d, std::string_view p) {
    std::vector<std::string_view> ids;
    for (const auto& v : std::get<EnumerationSchema>(find_parameter(d, p)->schema).values) {
        ids.push_back(v.id);
    }
    return ids;
}

TEST(FilmStocks, HoldOneRecordPerFilmAndPrintStockInNameOrder) {
    const auto stocks = film_stocks();
    ASSERT_EQ(stocks.size(), 28u);
    EXPECT_TRUE(
        std::is_sorted(stocks.begin(), stocks.end(),
                       [](const FilmStock& a, const FilmStock& b) { return a.name < b.name; }));

    // A set, so a stock offered under both parameters counts once. Each id collected must be found
    // in the table, and there must be 28 distinct ones. As the table has 28 records too, it can
    // hold neither a duplicate name nor a stock that no parameter offers.
    std::set<std::string_view> named;
    const auto& film = film_simulation_descriptor();
    for (const char* parameter : {"film", "print"}) {
        for (const auto& v :
             std::get<EnumerationSchema>(find_parameter(film, parameter)->schema).values) {
            // These two are choices of the parameter and not stocks, so they have no record to
            // look up.
            if (v.id == "none" || v.id == "matched") {
                continue;
            }
            named.insert(v.id);
            const auto stock = std::find_if(stocks.begin(), stocks.end(),
                                            [&](const FilmStock& s) { return s.name == v.id; });
            ASSERT_NE(stock, stocks.end()) << v.id;
            EXPECT_EQ(stock->label, v.label_en);
        }
    }
    EXPECT_EQ(named.size(), 28u);

    std::map<StockKind, int> kinds;
    for (const FilmStock& stock : stocks) {
        ++kinds[stock.kind];
        const bool negative = stock.kind == StockKind::negative;
        // Holds in both directions: each negative names a default print, and no other kind does.
        EXPECT_EQ(stock.default_print.empty(), !negative) << stock.name;
        if (negative) {
            const auto print = std::find_if(stocks.begin(), stocks.end(), [&](const FilmStock& s) {
                return s.name == stock.default_print;
            });
            ASSERT_NE(print, stocks.end()) << stock.name;
            // Compares the enumerator's number, so reordering StockKind changes which kinds are
            // accepted as a print.
            EXPECT_GE(static_cast<int>(print->kind), 2) << stock.name;
        }
    }
    // The four counts add up to the 28 records, so no stock can be of a further kind. A kind
    // without stocks reads as 0 from the map and fails the comparison.
    EXPECT_EQ(kinds[StockKind::negative], 16);
    EXPECT_EQ(kinds[StockKind::reversal], 4);
    EXPECT_EQ(kinds[StockKind::paper], 6);
    EXPECT_EQ(kinds[StockKind::print_film], 2);
}

// The columns are the name, the kind, the motion picture flag, the halation class and the default
// print. The two cinema negatives lead to a print film and the two still negatives to papers,
// while the rows that are not negatives have an empty print.
TEST(FilmStocks, MatchCinemaFilmsWithTheirPrintFilm) {
    const std::tuple<std::string_view, StockKind, int, int, std::string_view> expected[] = {
        {"kodak_vision3_250d", StockKind::negative, 1, 0, "kodak_2383"},
        {"kodak_verita_200d", StockKind::negative, 1, 0, "kodak_2383"},
        {"kodak_2393", StockKind::print_film, 1, 0, ""},
        {"fujifilm_pro_400h", StockKind::negative, 0, 0, "fujifilm_crystal_archive_typeii"},
        {"kodak_gold_200", StockKind::negative, 0, 1, "kodak_portra_endura"},
        {"kodak_kodachrome_64", StockKind::reversal, 0, 1, ""},
        {"kodak_supra_endura", StockKind::paper, 0, 0, ""},
    };
    for (const auto& [name, kind, motion_picture, halation, print] : expected) {
        const auto stocks = film_stocks();
        const auto stock =
            std::find_if(stocks.begin(), stocks.end(),
                         // An init-capture: clang 14's tools cannot capture a binding.
                         [&wanted = name](const FilmStock& s) { return s.name == wanted; });
        // Ends the test on a missing stock, because the iterator is dereferenced right after.
        ASSERT_NE(stock, stocks.end()) << name;
        EXPECT_EQ(stock->kind, kind) << name;
        EXPECT_EQ(stock->motion_picture, motion_picture) << name;
        EXPECT_EQ(stock->halation_class, halation) << name;
        EXPECT_EQ(stock->default_print, print) << name;
    }
}

TEST(FilmSimulation, ShowsPrintSettingsOnlyForPrintedFilms) {
    const auto& film = film_simulation_descriptor();
    // Both parameters must exist and carry a visibility rule, since neither is checked before it
    // is dereferenced.
    const auto& print = *find_parameter(film, "print")->visibility;
    const auto& format = *find_parameter(film, "format")->visibility;
    EXPECT_EQ(print.parameter, "film");
    // These numbers follow the stock table: 16 negatives can be printed, and the 4 reversal films
    // join them for the format, giving 20. Adding a film of either kind means changing these
    // counts and the ones in the stock test.
    EXPECT_EQ(print.values.size(), 16u);
    EXPECT_EQ(format.values.size(), 20u);
    EXPECT_TRUE(std::is_sorted(format.values.begin(), format.values.end()));
    EXPECT_TRUE(std::is_sorted(print.values.begin(), print.values.end()));
    // Slide films have a format but no print, so each of them must be absent from the one list and
    // appear exactly once in the other.
    for (std::string_view slide : {"fujifilm_provia_100f", "kodak_kodachrome_64"}) {
        EXPECT_EQ(std::count(print.values.begin(), print.values.end(), slide), 0);
        EXPECT_EQ(std::count(format.values.begin(), format.values.end(), slide), 1);
    }
    // Every film after "none" carries its section, and sections stand together.
    const auto& films = std::get<EnumerationSchema>(find_parameter(film, "film")->schema).values;
    std::vector<std::string_view> sections;
    for (const auto& v : films) {
        if (v.id == "none") {
            EXPECT_TRUE(v.section_key.empty());
            continue;
        }
        // Records a section only when it differs from the previous film's. Films in sections A, A,
        // B, A would give A, B, A, so a section split in two shows up as a repeated name and fails
        // the comparison below.
        if (sections.empty() || sections.back() != v.section_en) {
            sections.push_back(v.section_en);
        }
    }
    EXPECT_EQ(sections, (std::vector<std::string_view>{"Colour negative", "Slide", "Cinema"}));
}

// Vectors compare element by element, so moving a mode fails this test just as adding or removing
// one does.
TEST(WhiteBalance, ListsItsModesInOrder) {
    EXPECT_EQ(value_ids(white_balance_descriptor(), "mode"),
              (std::vector<std::string_view>{"as_shot", "daylight", "cloudy", "shade", "tungsten",
                                             "fluorescent", "flash", "custom"}));
}

}  // namespace
}  // namespace palomir::adjustments
