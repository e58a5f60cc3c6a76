/*
 * Checks the film simulation from its settings to the finished graph. film_simulation_data checks
 * the settings and builds shared tables, which film_simulation_uniform applies to a single colour
 * and add_film_simulation turns into a chain of nodes: exposure, blurs and sums, development,
 * print and, for a partial amount, a mix with the ordinary rendering. The tests follow that order:
 * tables first, then colours, then the nodes a graph receives, then rendered pixels against
 * reference twins. Tables are compared bit for bit where two ways of asking must give the same
 * film, and the nodes hold the tables by shared pointer.
 */
#include "palomir/operators/film_simulation.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "death_pattern.hpp"
#include "node_harness.hpp"
#include "operator_rig.hpp"
#include "palomir/operators/film_model.hpp"
#include "special_numbers.hpp"

namespace palomir::operators {
namespace {

using pipeline::Graph;
using pipeline::ImageDescriptor;
using pipeline::NodeId;
using pipeline::PixelEncoding;
using pipeline::PixelLayout;

using palomir::testing::k_infinity;
using palomir::testing::k_nan;

// Halation and interimage are set to 1 here so that the tests do not hang on the defaults of those
// two; the remaining fields keep theirs. An empty print name leaves the choice of print to the
// film.
FilmSimulationSettings settings_for(std::string film, std::string print = "") {
    FilmSimulationSettings s;
    s.film = std::move(film);
    s.print = std::move(print);
    s.halation = 1.0;
    s.interimage = 1.0;
    return s;
}

// For settings that are expected to be accepted: the value is moved out of the result, so the
// caller owns it. Tests of refusals call film_simulation_data themselves and read the error.
FilmSimulationData data_for(const FilmSimulationSettings& settings) {
    Result<FilmSimulationData> data = film_simulation_data(settings);
    EXPECT_TRUE(data.ok()) << describe_error(data.error());
    return std::move(data).value();
}

// Settings and graph inputs are refused with the same closing text, so a test names just the
// argument and the reason.
Error refusal(const char* argument, const char* reason) {
    return invalid_argument(argument, reason, "the film simulation cannot be applied");
}

// Any other kind counts as a print stock, which is how the loops over all stocks split them into
// films and prints.
bool camera(const film::StockData& stock) {
    return stock.kind == film::StockKind::negative || stock.kind == film::StockKind::reversal;
}

// ---------------------------------------------------------------------------
// Settings and tables

TEST(FilmSimulationData, RefusesSettingsInTheirOrder) {
    using Change = void (*)(FilmSimulationSettings&);
    // Each case spoils one setting of an otherwise accepted film. The numbers sit just past a
    // limit, such as 9.999 and 500.001 for 10 to 500 mm. NaN compares false with both limits, so a
    // check that asks only whether a value is too small or too large would miss it.
    // "Kodak_Portra_400" shows that the case of the letters counts.
    const struct {
        Change change;
        const char* argument;
        const char* reason;
    } cases[] = {
        {[](auto& s) { s.film = ""; }, "film", "not a camera film"},
        {[](auto& s) { s.film = "kodak_portra_endura"; }, "film", "not a camera film"},
        {[](auto& s) { s.film = "kodak_2383"; }, "film", "not a camera film"},
        {[](auto& s) { s.film = "Kodak_Portra_400"; }, "film", "not a camera film"},
        {[](auto& s) { s.print = "kodak_gold_200"; }, "print", "not a print stock"},
        {[](auto& s) { s.print = "no_such_paper"; }, "print", "not a print stock"},
        {[](auto& s) { s.format = 9.999; }, "format", "the frame is not from 10 mm to 500 mm long"},
        {[](auto& s) { s.format = 500.001; }, "format",
         "the frame is not from 10 mm to 500 mm long"},
        {[](auto& s) { s.format = k_nan; }, "format", "the frame is not from 10 mm to 500 mm long"},
        {[](auto& s) { s.exposure = 3.0001; }, "exposure", "the exposure is not within 3 stops"},
        {[](auto& s) { s.exposure = -k_infinity; }, "exposure",
         "the exposure is not within 3 stops"},
        {[](auto& s) { s.print_exposure = -2.01; }, "print_exposure",
         "the print exposure is not within 2 stops"},
        {[](auto& s) { s.print_warmth = 1.01; }, "print_warmth", "the warmth is not from -1 to 1"},
        {[](auto& s) { s.print_tint = k_nan; }, "print_tint", "the tint is not from -1 to 1"},
        {[](auto& s) { s.halation = -0.001; }, "halation", "the halation is not from 0 to 2"},
        {[](auto& s) { s.halation = 2.001; }, "halation", "the halation is not from 0 to 2"},
        {[](auto& s) { s.interimage = 1.001; }, "interimage",
         "the interimage effect is not from 0 to 1"},
        {[](auto& s) { s.amount = 0.0; }, "amount", "the amount is not above 0 and at most 1"},
        {[](auto& s) { s.amount = 1.0000001; }, "amount",
         "the amount is not above 0 and at most 1"},
        // Earlier settings are judged first.
        {[](auto& s) {
             s.print = "kodak_gold_200";
             s.amount = 0.0;
         },
         "print", "not a print stock"},
    };
    // Settings start afresh in each round, so one case cannot spoil the next.
    for (const auto& c : cases) {
        FilmSimulationSettings s = settings_for("kodak_portra_400");
        c.change(s);
        const Result<FilmSimulationData> data = film_simulation_data(s);
        ASSERT_FALSE(data.ok()) << c.argument << ": " << c.reason;
        EXPECT_EQ(data.error(), refusal(c.argument, c.reason));
    }
}

TEST(FilmSimulationData, AcceptsTheEndsOfEveryRange) {
    using Change = void (*)(FilmSimulationSettings&);
    // The ends belong to their ranges, except that the amount is open at 0: 1e-9 is accepted here
    // while 0 is refused above.
    const Change cases[] = {
        [](auto& s) { s.format = 10.0; },        [](auto& s) { s.format = 500.0; },
        [](auto& s) { s.exposure = 3.0; },       [](auto& s) { s.exposure = -3.0; },
        [](auto& s) { s.print_exposure = 2.0; }, [](auto& s) { s.print_warmth = -1.0; },
        [](auto& s) { s.print_tint = 1.0; },     [](auto& s) { s.halation = 0.0; },
        [](auto& s) { s.halation = 2.0; },       [](auto& s) { s.interimage = 0.0; },
        [](auto& s) { s.amount = 1.0; },         [](auto& s) { s.amount = 1e-9; },
    };
    for (const Change change : cases) {
        FilmSimulationSettings s = settings_for("kodak_portra_400");
        change(s);
        const Result<FilmSimulationData> data = film_simulation_data(s);
        EXPECT_TRUE(data.ok()) << describe_error(data.error());
    }
}

TEST(FilmSimulationData, EveryCameraFilmPrintsOnEveryPrintStock) {
    // Every pair of a camera film and a print stock is built, so a stock whose data cannot be
    // balanced is reported with both names. Reversal films take part too, though a print named for
    // them is not used.
    for (const film::StockData& film : film::stocks()) {
        if (!camera(film)) continue;
        for (const film::StockData& print : film::stocks()) {
            if (camera(print)) continue;
            const Result<FilmSimulationData> data =
                film_simulation_data(settings_for(std::string(film.name), std::string(print.name)));
            EXPECT_TRUE(data.ok())
                << film.name << " on " << print.name << ": " << describe_error(data.error());
        }
    }
}

TEST(FilmSimulationData, ANegativeWithoutAPrintUsesItsDefaultPrint) {
    // Leaving the print out must act exactly like naming kodak_2383: the same filtration and the
    // same print tables, bit for bit.
    const FilmSimulationData chosen = data_for(settings_for("kodak_vision3_250d"));
    const FilmSimulationData named = data_for(settings_for("kodak_vision3_250d", "kodak_2383"));
    EXPECT_TRUE(chosen.printed);
    EXPECT_EQ(chosen.magenta, named.magenta);
    EXPECT_EQ(chosen.yellow, named.yellow);
    // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison): float tables, bit for bit
    EXPECT_EQ(std::memcmp(&chosen.tables->print, &named.tables->print,
                          sizeof(kernels::shared::FilmPrintTables)),
              0);
    // Another print needs another magenta filtration, which shows that the equality above does
    // depend on the print.
    const FilmSimulationData other = data_for(settings_for("kodak_vision3_250d", "kodak_2393"));
    EXPECT_NE(other.magenta, named.magenta);
}

TEST(FilmSimulationData, AReversalFilmIsSeenDirectly) {
    // Its print settings are checked but not looked up.
    const FilmSimulationData data = data_for(settings_for("fujifilm_velvia_100", "kodak_gold_200"));
    // Without a print there is nothing to filter, so all three filter values are zero.
    EXPECT_FALSE(data.printed);
    EXPECT_EQ(data.cyan, 0.0);
    EXPECT_EQ(data.magenta, 0.0);
    EXPECT_EQ(data.yellow, 0.0);
    EXPECT_EQ(data.tables->develop.reversal, 1u);
    const kernels::shared::FilmPrintTables& t = data.tables->print;
    // The tables keep their full size for a reversal film, and the printer light and print dyes
    // are filled with zeros in every sample.
    for (std::size_t k = 0; k < kernels::k_film_samples; ++k) {
        for (std::size_t c = 0; c < 3; ++c) {
            EXPECT_EQ(t.printer[k][c], 0.0f);
            EXPECT_EQ(t.print_dye[k][c], 0.0f);
        }
    }
    // The viewer weights are the film's own under its viewing light.
    const film::StockData& velvia = *film::find_stock("fujifilm_velvia_100");
    const auto weights =
        film::viewer_weights(velvia, film::illuminant_spectrum(velvia.viewing_illuminant));
    // One entry, sample 40 of the second channel, stands for the whole table. The weights are
    // computed in double and stored rounded to float, so the same rounding makes the comparison
    // exact.
    EXPECT_EQ(t.viewer[40][1], static_cast<float>(weights[40][1]));
}

TEST(FilmSimulationData, WarmthAndTintMoveTheBalancedFiltration) {
    const FilmSimulationData neutral = data_for(settings_for("kodak_portra_400"));
    EXPECT_EQ(neutral.cyan, 0.0);
    // Both settings move their filter against their own sign: warmth of +1 takes 25 off the
    // yellow, and tint of -1 adds 25 to the magenta. The shifts are added to the filtration
    // balanced for this film and print, so the test compares with the neutral data and not with
    // fixed numbers.
    FilmSimulationSettings warm = settings_for("kodak_portra_400");
    warm.print_warmth = 1.0;
    warm.print_tint = -1.0;
    const FilmSimulationData shifted = data_for(warm);
    EXPECT_DOUBLE_EQ(shifted.yellow, neutral.yellow - 25.0);
    EXPECT_DOUBLE_EQ(shifted.magenta, neutral.magenta + 25.0);
}

TEST(FilmSimulationData, PrintExposureScalesOnlyThePrinterLight) {
    const FilmSimulationData normal = data_for(settings_for("kodak_gold_200"));
    FilmSimulationSettings brighter = settings_for("kodak_gold_200");
    // One stop down doubles the printer light, 2^1 = 2, in every sample and layer. The filtration
    // must stay as balanced and the print curves must keep every bit; otherwise this setting would
    // shift the colour as well.
    brighter.print_exposure = -1.0;
    const FilmSimulationData data = data_for(brighter);
    EXPECT_EQ(data.magenta, normal.magenta);
    EXPECT_EQ(data.yellow, normal.yellow);
    for (std::size_t k = 0; k < kernels::k_film_samples; ++k) {
        for (std::size_t l = 0; l < 3; ++l) {
            EXPECT_FLOAT_EQ(data.tables->print.printer[k][l],
                            2.0f * normal.tables->print.printer[k][l]);
        }
    }
    // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison): float tables, bit for bit
    EXPECT_EQ(std::memcmp(data.tables->print.curves, normal.tables->print.curves,
                          sizeof normal.tables->print.curves),
              0);
}

TEST(FilmSimulationData, WithoutInterimageTheDevelopCurvesAreEqual) {
    FilmSimulationSettings s = settings_for("kodak_ektar_100");
    s.interimage = 0.0;
    const FilmSimulationData data = data_for(s);
    // With the strength at 0 the matrix vanishes, so no layer holds another back and the inhibited
    // curves have to be the plain develop curves exactly.
    for (const float m : data.tables->develop.interimage) EXPECT_EQ(m, 0.0f);
    // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison): float tables, bit for bit
    EXPECT_EQ(std::memcmp(data.tables->curves.develop, data.tables->curves.inhibited,
                          sizeof data.tables->curves.develop),
              0);
    // With it, the interimage matrix is 0.3 x the pattern for a negative.
    const FilmSimulationData full = data_for(settings_for("kodak_ektar_100"));
    // At full strength the first three entries are 0.3, 0.8 * 0.3 = 0.24 and 0.5 * 0.3 = 0.15. The
    // products are formed in double before rounding, as in the expected values.
    EXPECT_EQ(full.tables->develop.interimage[0], 0.3f);
    EXPECT_EQ(full.tables->develop.interimage[1], static_cast<float>(0.8 * 0.3));
    EXPECT_EQ(full.tables->develop.interimage[2], static_cast<float>(0.5 * 0.3));
}

TEST(FilmSimulationData, TheHalationOfTheFilmsClass) {
    const FilmSimulationData c200 = data_for(settings_for("fujifilm_c200"));  // class 1
    // The halation setting is 1 here, so these are the unscaled strengths of the film's class.
    // They fall from the first channel to the third, from 0.06 to 0.003.
    EXPECT_EQ(c200.tables->halation[0], 0.06);
    EXPECT_DOUBLE_EQ(c200.tables->halation[1], 0.018);
    EXPECT_DOUBLE_EQ(c200.tables->halation[2], 0.003);
    const FilmSimulationData portra = data_for(settings_for("kodak_portra_400"));  // class 0
    // A fifth of the strength of the other class.
    EXPECT_EQ(portra.tables->halation[0], 0.012);
}

TEST(FilmDevelopTables, TooStrongAnInterimageEffectCannotBeBuilt) {
    // find_stock gives access to the shared stock, so the film is copied before its curves are
    // bent. The lift runs from entry 128 to the end, which puts the whole jump between entries 127
    // and 128.
    film::StockData steep = *film::find_stock("kodak_portra_400");
    // A layer whose density jumps by 3 within one step of log exposure.
    for (std::size_t i = 128; i < film::k_curve_entries; ++i) steep.curves[i][1] += 3.0;
    const color::Matrix3 m = film::detail::interimage_matrix(false, 1.0);
    // The builder answers with an empty optional and no tables. The same steep film does build
    // with the strength at 0, so it is the interimage effect that cannot be met, and not the curve
    // by itself.
    EXPECT_FALSE(film::detail::develop_tables(steep, m, false).has_value());
    EXPECT_TRUE(
        film::detail::develop_tables(steep, film::detail::interimage_matrix(false, 0.0), false)
            .has_value());
}

// ---------------------------------------------------------------------------
// Colour

// Luminance of linear Rec.2020.
double luminance(const color::Vector3& c) { return 0.2627 * c[0] + 0.678 * c[1] + 0.0593 * c[2]; }

TEST(FilmSimulationUniform, EveryFilmRendersAGreyRampMonotonically) {
    for (const film::StockData& stock : film::stocks()) {
        if (!camera(stock)) continue;
        const FilmSimulationData data = data_for(settings_for(std::string(stock.name)));
        color::Vector3 previous = film_simulation_uniform(data, color::Vector3{});
        // Tenths of a stop from -8 to +5 around the grey 0.184, which is from about 0.0007 to 5.9.
        // The ramp starts from black, so the first grey is already compared with something.
        for (int stop = -80; stop <= 50; ++stop) {
            const double g = 0.184 * std::exp2(stop / 10.0);
            const color::Vector3 out = film_simulation_uniform(data, color::Vector3{{g, g, g}});
            for (std::size_t c = 0; c < 3; ++c) {
                ASSERT_TRUE(std::isfinite(out[c])) << stock.name;
                // A single channel may stay level where a curve is flat, so equality is allowed
                // here; the luminance below has to rise at every step.
                EXPECT_GE(out[c], previous[c]) << stock.name << " channel " << c << " at " << g;
            }
            EXPECT_GT(luminance(out), luminance(previous)) << stock.name << " at " << g;
            previous = out;
        }
    }
}

TEST(FilmSimulationUniform, MiddleGreyPrintsNeutral) {
    for (const film::StockData& stock : film::stocks()) {
        // Reversal films are left out because no printer balances them.
        if (stock.kind != film::StockKind::negative) continue;
        const FilmSimulationData data = data_for(settings_for(std::string(stock.name)));
        // The grey whose layers are exposed at 1 is the one the printer is balanced on.
        const color::Vector3 out =
            film_simulation_uniform(data, color::Vector3{{0.184, 0.184, 0.184}});
        // Red and blue are divided by green, so the test is about colour and not brightness: each
        // may differ from green by 0.2 percent.
        EXPECT_NEAR(out[0] / out[1], 1.0, 2e-3) << stock.name;
        EXPECT_NEAR(out[2] / out[1], 1.0, 2e-3) << stock.name;
        // A grey that came out almost black or almost white could still be neutral, so its level
        // is bounded too.
        EXPECT_GT(out[1], 0.05) << stock.name;
        EXPECT_LT(out[1], 0.5) << stock.name;
    }
}

TEST(FilmSimulationUniform, BlackDevelopsToTheFirstCurveEntries) {
    const FilmSimulationData data = data_for(settings_for("kodak_portra_160"));
    const color::Vector3 black = film_simulation_uniform(data, color::Vector3{});
    // Zero has no logarithm and 1e-9 lies far below the film's range. Both take the first curve
    // entries, so the colours are equal and not just close.
    const color::Vector3 deep = film_simulation_uniform(data, color::Vector3{{1e-9, 1e-9, 1e-9}});
    EXPECT_EQ(black, deep);
}

// ---------------------------------------------------------------------------
// Graph

TEST(AddFilmSimulation, RefusesInputsAndBasesItCannotUse) {
    palomir::testing::OperatorRig rig;
    // Two versions of the same film: one at the default amount, which takes no rendering, and one
    // at 0.5, which has to be mixed with one.
    const FilmSimulationData whole = data_for(settings_for("kodak_gold_200"));
    FilmSimulationSettings half_settings = settings_for("kodak_gold_200");
    half_settings.amount = 0.5;
    const FilmSimulationData half = data_for(half_settings);
    for (const ImageDescriptor& refused :
         {palomir::testing::image_descriptor(8, 8, PixelLayout::single_channel,
                                             PixelEncoding::data),
          palomir::testing::image_descriptor(8, 8, PixelLayout::four_channel,
                                             PixelEncoding::camera_rgb),
          palomir::testing::image_descriptor(8, 8, PixelLayout::four_channel,
                                             PixelEncoding::display_linear)}) {
        Graph graph;
        const NodeId input = rig.add_source(graph, refused);
        EXPECT_EQ(add_film_simulation(graph, input, std::nullopt, whole).error(),
                  refusal("input", "expected four-channel linear Rec.2020"));
        // A refused call leaves the graph as it was, with the source as its only node and no
        // stages half built.
        EXPECT_EQ(graph.size(), 1u);
    }
    Graph graph;
    const NodeId input = rig.add_source(graph, palomir::testing::image_descriptor(8, 6));
    const NodeId rendering =
        rig.add_source(graph, palomir::testing::image_descriptor(8, 6, PixelLayout::four_channel,
                                                                 PixelEncoding::display_linear));
    // 6 x 8 has as many pixels as 8 x 6, so comparing pixel counts would not catch this rendering.
    const NodeId smaller =
        rig.add_source(graph, palomir::testing::image_descriptor(6, 8, PixelLayout::four_channel,
                                                                 PixelEncoding::display_linear));
    // The base and the amount must agree in both directions: a base without mixing is refused,
    // mixing without a base is refused, and a base of another size is refused.
    EXPECT_EQ(add_film_simulation(graph, input, rendering, whole).error(),
              refusal("base", "only a film simulation mixed with the rendering takes it"));
    EXPECT_EQ(add_film_simulation(graph, input, std::nullopt, half).error(),
              refusal("base", "a film simulation mixed with the rendering needs the rendering"));
    EXPECT_EQ(add_film_simulation(graph, input, smaller, half).error(),
              refusal("base", "the rendering to mix with is not the image rendered"));
    EXPECT_EQ(graph.size(), 3u);
}

// Ids count up from 0 in the order nodes are added, so starting after the sources lists just what
// add_film_simulation added, in its order of building.
std::vector<std::string> node_names(const Graph& graph, NodeId from) {
    std::vector<std::string> names;
    for (std::uint32_t id = from.value; id < graph.size(); ++id) {
        names.emplace_back(graph.node({id}).name());
    }
    return names;
}

TEST(AddFilmSimulation, ASmallPreviewSkipsTheNarrowBlurs) {
    palomir::testing::OperatorRig rig;
    Graph graph;
    // 100 pixels over 36 mm: far below 0.2 pixels for every spread and the
    // interimage diffusion, but halation's sigmas are 0.35 to 0.6 pixels.
    const NodeId input = rig.add_source(graph, palomir::testing::image_descriptor(100, 60));
    const Result<NodeId> out =
        add_film_simulation(graph, input, std::nullopt, data_for(settings_for("fujifilm_c200")));
    ASSERT_TRUE(out.ok()) << describe_error(out.error());
    // Id 0 is the source. 100 pixels over 36 mm are 2.8 a millimetre, so 0.2 pixels are 72
    // micrometres on the film, and narrower blurs are dropped. What remains is a sum of unblurred
    // parts, three blur pairs for halation with their sum, and the plain develop node, since there
    // is no diffused inhibition to read.
    EXPECT_EQ(
        node_names(graph, {1}),
        (std::vector<std::string>{
            "film_simulation.exposure", "film_simulation.sum", "filters.gaussian_horizontal",
            "filters.gaussian_vertical", "filters.gaussian_horizontal", "filters.gaussian_vertical",
            "filters.gaussian_horizontal", "filters.gaussian_vertical", "film_simulation.sum",
            "film_simulation.develop", "film_simulation.print"}));
    EXPECT_EQ(graph.descriptor(*out).encoding, PixelEncoding::display_linear);
    EXPECT_EQ(graph.descriptor(*out).size, (pipeline::ImageSize{100, 60}));
}

TEST(AddFilmSimulation, FullSizeBuildsEveryStage) {
    palomir::testing::OperatorRig rig;
    Graph graph;
    // 5184 pixels over 36 mm are 144 a millimetre, enough for every blur to matter. The graph is
    // built but not rendered, and 4 rows are enough for that.
    const NodeId input = rig.add_source(graph, palomir::testing::image_descriptor(5184, 4));
    const NodeId rendering =
        rig.add_source(graph, palomir::testing::image_descriptor(5184, 4, PixelLayout::four_channel,
                                                                 PixelEncoding::display_linear));
    FilmSimulationSettings s = settings_for("kodak_portra_400");
    s.amount = 0.25;
    const Result<NodeId> out = add_film_simulation(graph, input, rendering, data_for(s));
    ASSERT_TRUE(out.ok()) << describe_error(out.error());
    const std::vector<std::string> names = node_names(graph, {2});
    auto count = [&](const char* name) { return std::count(names.begin(), names.end(), name); };
    EXPECT_EQ(count("film_simulation.exposure"), 1);
    // Three blurs for the spread, three for halation and one for the diffusion of the interimage
    // effect. Counting the vertical halves counts each blur once.
    EXPECT_EQ(count("filters.gaussian_vertical"), 3 + 3 + 1);
    EXPECT_EQ(count("film_simulation.inhibition"), 1);
    EXPECT_EQ(count("film_simulation.develop_diffused"), 1);
    // One sum joins the spread, one the halation, and the last mixes the film with the rendering,
    // which is why it has to close the chain.
    EXPECT_EQ(count("film_simulation.sum"), 3);
    EXPECT_EQ(names.back(), "film_simulation.sum");
}

TEST(AddFilmSimulation, NoHalationAddsNoHalationStage) {
    palomir::testing::OperatorRig rig;
    Graph graph;
    const NodeId input = rig.add_source(graph, palomir::testing::image_descriptor(5184, 4));
    FilmSimulationSettings s = settings_for("kodak_portra_400");
    // With both effects off, the three spread blurs and their sum remain, and the plain develop
    // node takes the place of the inhibition and diffused pair.
    s.halation = 0.0;
    s.interimage = 0.0;
    ASSERT_TRUE(add_film_simulation(graph, input, std::nullopt, data_for(s)).ok());
    const std::vector<std::string> names = node_names(graph, {1});
    EXPECT_EQ(std::count(names.begin(), names.end(), "film_simulation.sum"), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), "filters.gaussian_vertical"), 3);
    EXPECT_EQ(std::count(names.begin(), names.end(), "film_simulation.develop"), 1);
}

// ---------------------------------------------------------------------------
// Nodes

TEST(FilmNodes, DescribeThemselves) {
    const FilmSimulationData data = data_for(settings_for("kodak_portra_400"));
    const ImageDescriptor scene = palomir::testing::image_descriptor(9, 7);
    ImageDescriptor bright = scene;
    // A peak of 8 on the input shows that the exposure node resets it: its output is plain data
    // with a white of 1, not a scene with highlights.
    bright.white = 8.0f;
    const film::ExposureNode exposure(data.tables);
    EXPECT_EQ(exposure.name(), "film_simulation.exposure");
    EXPECT_EQ(exposure.version(), 1u);
    EXPECT_EQ(exposure.cache_policy(), pipeline::CachePolicy::none);
    const Result<ImageDescriptor> e = exposure.output_descriptor({&bright, 1});
    ASSERT_TRUE(e.ok());
    EXPECT_EQ(e->encoding, PixelEncoding::data);
    EXPECT_EQ(e->white, 1.0f);
    // The stage reads only the pixel it writes. Widening a region is left to the blur nodes.
    EXPECT_EQ(exposure.input_region(0, {1, 2, 3, 4}, {&scene, 1}),
              (pipeline::PixelRegion{1, 2, 3, 4}));

    const ImageDescriptor display = palomir::testing::image_descriptor(
        9, 7, PixelLayout::four_channel, PixelEncoding::display_linear);
    EXPECT_EQ(exposure.output_descriptor({&display, 1}).error().details().at("reason"),
              DetailValue(std::string("expected scene-referred linear Rec.2020")));

    // A sum holds one triple of weights for each input, one weight for each colour channel.
    const film::SumNode sum({{1, 1, 1}, {0, 0, 0}});
    const ImageDescriptor two[] = {display, palomir::testing::image_descriptor(9, 8)};
    EXPECT_EQ(sum.output_descriptor(two).error().details().at("reason"),
              DetailValue(std::string("expected four-channel images of one size")));
    const ImageDescriptor pair[] = {display, scene};
    // The two inputs have different encodings and the sum takes that of the first, so the order of
    // the inputs decides what the result counts as.
    EXPECT_EQ(sum.output_descriptor(pair)->encoding, PixelEncoding::display_linear);

    const film::PrintNode print(data.tables, true);
    EXPECT_EQ(print.output_descriptor(pair)->encoding, PixelEncoding::display_linear);
    // In this mode the node reads the exposures and, as a second input, the blurred inhibition.
    const film::DevelopNode diffused(data.tables, kernels::FilmDevelopMode::diffused);
    EXPECT_EQ(diffused.name(), "film_simulation.develop_diffused");
    EXPECT_EQ(diffused.input_count(), 2u);
}

TEST(FilmNodes, HashTheirTables) {
    const FilmSimulationData a = data_for(settings_for("kodak_portra_400"));
    FilmSimulationSettings other = settings_for("kodak_portra_400");
    other.print_warmth = 0.5;
    const FilmSimulationData b = data_for(other);
    // Hashes a node by itself, without its inputs, so two keys differ only through what the node
    // holds.
    auto key = [](const pipeline::Node& node) {
        Hasher hasher;
        node.hash(hasher);
        return hasher.finish();
    };
    // Warmth moves the printer's filters alone. The exposure node therefore keeps its key although
    // its tables are another object, while the print node's key changes.
    EXPECT_EQ(key(film::ExposureNode(a.tables)), key(film::ExposureNode(b.tables)));
    EXPECT_NE(key(film::PrintNode(a.tables, true)), key(film::PrintNode(b.tables, true)));
    // The same tables with and without the printing step give different pixels, so the flag has to
    // be part of the key.
    EXPECT_NE(key(film::PrintNode(a.tables, true)), key(film::PrintNode(a.tables, false)));
    // A change in one channel's weight for one input is enough to change the key.
    EXPECT_NE(key(film::SumNode({{1, 0, 0}, {0, 1, 1}})),
              key(film::SumNode({{1, 0, 0}, {0, 1, 0.5}})));
}

// Each node class over the region table, against its CPU twin.
TEST(FilmNodes, MatchTheirTwins) {
    palomir::testing::OperatorRig rig;
    // Portra is a negative film and Ektachrome a slide film, so the kernels run with both kinds of
    // tables.
    for (const char* stock : {"kodak_portra_400", "kodak_ektachrome_100"}) {
        const FilmSimulationData data = data_for(settings_for(stock));
        Graph graph;
        const ImageDescriptor scene = palomir::testing::image_descriptor(37, 23);
        const NodeId input = rig.add_source(graph, scene, 5);
        const ImageDescriptor data_image = palomir::testing::image_descriptor(
            37, 23, PixelLayout::four_channel, PixelEncoding::data);
        // Exposures around 1 and densities around the curves' middle.
        std::vector<float> exposures = palomir::testing::pattern_values(data_image, 6);
        // The curves work on the logarithm of exposure, so values are spread evenly in stops: 0
        // becomes 1/32, 0.625 becomes 1 and 1 becomes 8.
        for (float& v : exposures) v = std::exp2(8.0f * v - 5.0f);
        const NodeId exposure_source = rig.add_values(graph, data_image, exposures);
        std::vector<float> inhibition = palomir::testing::pattern_values(data_image, 7);
        // Inhibition is kept small and density is doubled below, so that a pattern value of 0.5
        // stands for an inhibition of 0.25 and a density of 1.
        for (float& v : inhibition) v *= 0.5f;
        const NodeId inhibition_source = rig.add_values(graph, data_image, inhibition);
        std::vector<float> densities = palomir::testing::pattern_values(data_image, 8);
        for (float& v : densities) v *= 2.0f;
        const NodeId density_source = rig.add_values(graph, data_image, densities);

        // Each node comes with its inputs in the order it reads them: exposures before inhibition
        // for the diffused mode, densities before the scene image for the print. The sums have two
        // and three inputs, and one weight is negative.
        const std::vector<std::pair<std::shared_ptr<const pipeline::Node>, std::vector<NodeId>>>
            nodes = {
                {std::make_shared<film::ExposureNode>(data.tables), {input}},
                {std::make_shared<film::DevelopNode>(data.tables,
                                                     kernels::FilmDevelopMode::inhibition),
                 {exposure_source}},
                {std::make_shared<film::DevelopNode>(data.tables,
                                                     kernels::FilmDevelopMode::develop),
                 {exposure_source}},
                {std::make_shared<film::DevelopNode>(data.tables,
                                                     kernels::FilmDevelopMode::diffused),
                 {exposure_source, inhibition_source}},
                {std::make_shared<film::SumNode>(
                     std::vector<std::array<double, 3>>{{0.5, 0.25, 1}, {0.5, 0.75, -1}}),
                 {input, exposure_source}},
                {std::make_shared<film::SumNode>(std::vector<std::array<double, 3>>{
                     {0.2, 0.3, 0.4}, {0.3, 0.3, 0.3}, {0.5, 0.4, 0.3}}),
                 {exposure_source, inhibition_source, density_source}},
                {std::make_shared<film::PrintNode>(data.tables, data.printed),
                 {density_source, input}},
            };
        // The nodes read sources and never each other, so a mismatch points to one kernel and is
        // not handed on by an earlier stage.
        for (const auto& [node, inputs] : nodes) {
            const Result<NodeId> id = graph.add(node, inputs);
            ASSERT_TRUE(id.ok()) << describe_error(id.error());
            EXPECT_TRUE(palomir::testing::matches_reference(rig, graph, *id))
                << stock << " " << node->name();
        }
    }
}

// The develop and print kernels run rows built for the processor's widest
// vectors; their twins the baseline rows. Both compute the same bits also
// for values far outside what a film holds, in every lane of a group of
// eight and in a short group at a row's end (13 pixels a row).
TEST(FilmNodes, DevelopAndPrintMatchTheirTwinsOnExtremeValues) {
    palomir::testing::OperatorRig rig;
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();
    const float extremes[] = {nan,     inf,  -inf, -1.0f, 0.0f,   -0.0f,  1e-40f,
                              1e-10f,  0.5f, 2.5f, 4.0f,  20.0f,  1e30f,  -1e30f,
                              3.0e-3f, 7.0f, 1e5f, -3.0f, 100.0f, -1e-40f};
    const ImageDescriptor data_image =
        palomir::testing::image_descriptor(13, 5, PixelLayout::four_channel, PixelEncoding::data);
    std::vector<float> values = palomir::testing::pattern_values(data_image, 9);
    for (std::size_t i = 0; i < values.size(); ++i) {
        // 7 shares no factor with the 20 values, so neighbouring samples take entries far apart:
        // samples 0, 1 and 2 take entries 0, 7 and 14. The extra i / 4 shifts the choice from
        // pixel to pixel, and over the 65 pixels each colour channel meets every extreme at least
        // three times. Alpha keeps its pattern value.
        if (i % 4 != 3) values[i] = extremes[(i * 7 + i / 4) % std::size(extremes)];
    }
    for (const char* stock : {"kodak_portra_400", "kodak_ektachrome_100"}) {
        const FilmSimulationData data = data_for(settings_for(stock));
        Graph graph;
        const NodeId input = rig.add_source(graph, palomir::testing::image_descriptor(13, 5), 3);
        const NodeId extreme = rig.add_values(graph, data_image, values);
        // The inhibition carries the same extremes as the exposures but comes from a source of its
        // own, so the diffused mode meets NaN and infinity in both inputs at once.
        const NodeId inhibition = rig.add_values(graph, data_image, values);
        const std::vector<std::pair<std::shared_ptr<const pipeline::Node>, std::vector<NodeId>>>
            nodes = {
                {std::make_shared<film::DevelopNode>(data.tables,
                                                     kernels::FilmDevelopMode::inhibition),
                 {extreme}},
                {std::make_shared<film::DevelopNode>(data.tables,
                                                     kernels::FilmDevelopMode::develop),
                 {extreme}},
                {std::make_shared<film::DevelopNode>(data.tables,
                                                     kernels::FilmDevelopMode::diffused),
                 {extreme, inhibition}},
                {std::make_shared<film::PrintNode>(data.tables, data.printed), {extreme, input}},
            };
        for (const auto& [node, inputs] : nodes) {
            const Result<NodeId> id = graph.add(node, inputs);
            ASSERT_TRUE(id.ok()) << describe_error(id.error());
            EXPECT_TRUE(palomir::testing::matches_reference(rig, graph, *id))
                << stock << " " << node->name();
        }
    }
}

// The whole graph, blurs included, at a size where every stage is built.
TEST(FilmNodes, TheWholeGraphMatchesItsTwins) {
    palomir::testing::OperatorRig rig;
    Graph graph;
    const ImageDescriptor scene = palomir::testing::image_descriptor(1400, 24);
    const NodeId input = rig.add_source(graph, scene, 11);
    const NodeId rendering =
        rig.add_source(graph,
                       palomir::testing::image_descriptor(1400, 24, PixelLayout::four_channel,
                                                          PixelEncoding::display_linear),
                       12);
    FilmSimulationSettings s = settings_for("fujifilm_c200");
    // 1400 pixels over a 10 mm frame are 140 a millimetre, close to the full-size test, so no blur
    // is skipped while the image stays small enough to render.
    s.format = 10.0;
    s.halation = 2.0;
    s.amount = 0.75;
    const Result<NodeId> out = add_film_simulation(graph, input, rendering, data_for(s));
    ASSERT_TRUE(out.ok()) << describe_error(out.error());
    const std::vector<std::string> names = node_names(graph, {2});
    // Confirms that every blur is there; a skipped one would weaken the comparison below without
    // failing it.
    EXPECT_EQ(std::count(names.begin(), names.end(), "filters.gaussian_vertical"), 3 + 3 + 1);
    // The second region starts at (613, 5), on no tile boundary, and ends inside the image, so the
    // blurs have to fetch pixels from outside what was asked for.
    for (const pipeline::PixelRegion region :
         {pipeline::PixelRegion{0, 0, 1400, 24}, pipeline::PixelRegion{613, 5, 91, 13}}) {
        // Each tile size is held against one reference render of the same region, so the sizes
        // must agree with each other as well.
        for (const std::uint32_t tile : {64u, 256u}) {
            Result<pipeline::CpuImage> image = rig.render(graph, *out, region, tile);
            ASSERT_TRUE(image.ok()) << describe_error(image.error());
            EXPECT_TRUE(palomir::testing::same_image(
                *image, palomir::testing::reference_render(graph, *out, region)))
                << tile;
        }
    }
}

TEST(FilmNodes, TheMixTendsToTheRenderingAsTheAmountFalls) {
    palomir::testing::OperatorRig rig;
    Graph graph;
    const NodeId input = rig.add_source(graph, palomir::testing::image_descriptor(16, 8), 3);
    const ImageDescriptor display = palomir::testing::image_descriptor(
        16, 8, PixelLayout::four_channel, PixelEncoding::display_linear);
    const std::vector<float> rendered = palomir::testing::pattern_values(display, 4);
    const NodeId rendering = rig.add_values(graph, display, rendered);
    FilmSimulationSettings s = settings_for("kodak_gold_200");
    // The film adds about a billionth of its own value, so a colour below 10 moves the result by
    // less than 1e-8, the tolerance used further down.
    s.amount = 1e-9;
    const Result<NodeId> out = add_film_simulation(graph, input, rendering, data_for(s));
    ASSERT_TRUE(out.ok());
    Result<pipeline::CpuImage> image = rig.render(graph, *out, {0, 0, 16, 8}, 16);
    ASSERT_TRUE(image.ok());
    for (std::size_t i = 0; i < rendered.size(); ++i) {
        if (i % 4 == 3) {
            // Alpha comes from the film's own input.
            continue;
        }
        EXPECT_NEAR(image->values[i], rendered[i], 1e-8f) << i;
    }
}

using FilmNodesDeathTest = ::testing::Test;

TEST_F(FilmNodesDeathTest, ASumHasTwoToFourInputs) {
    const std::string report = palomir::testing::contract_report(
        "weights_.size() >= 2 && weights_.size() <= 4", "a sum has two to four inputs");
    // One triple and then five, the nearest counts outside two to four. EXPECT_DEATH runs its
    // statement in a child process, so the test goes on after each abort.
    EXPECT_DEATH(film::SumNode({{1, 1, 1}}), report);
    EXPECT_DEATH(film::SumNode(std::vector<std::array<double, 3>>(5)), report);
    // Data made without film_simulation_data have no tables, and the check must stop the call
    // before they are read.
    EXPECT_DEATH(
        (void)film_simulation_uniform(FilmSimulationData{}, color::Vector3{}),
        palomir::testing::contract_report("data.tables != nullptr", "the data were checked"));
}

}  // namespace
}  // namespace palomir::operators
