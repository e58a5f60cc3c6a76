/*
 * Checks the film stock table, the lights its stocks are exposed and viewed under, the spectra
 * derived from them, and the response grids that turn film light into layer exposures. Most tests
 * walk the whole table or every response and hold them to a property, such as a clear base coming
 * out white or a neutral landing on a known exposure. A few others pin single samples or grid
 * nodes to exact numbers. Stocks are reached through find_stock, and response_of then leads from a
 * camera stock to its grid. Tests that need damaged data edit a local copy of a stock, so the
 * shared table stays as it is for the others.
 */
#include "palomir/operators/film_stocks.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <string>

#include "death_pattern.hpp"
#include "palomir/color/spectrum.hpp"
#include "palomir/kernels/film.hpp"
#include "special_numbers.hpp"

namespace palomir::operators::film {
namespace {

using palomir::testing::k_nan;

// Splits the table into stocks exposed in a camera and those exposed by a printer. The table,
// summary and response tests all rely on this split, so a new StockKind has to be placed on one
// side here.
bool camera(const StockData& stock) {
    return stock.kind == StockKind::negative || stock.kind == StockKind::reversal;
}

TEST(FilmStocks, ExtendTheAdjustmentsStockListInItsOrder) {
    const auto identities = adjustments::film_stocks();
    const auto table = stocks();
    ASSERT_EQ(table.size(), 28u);
    int counts[4] = {};
    for (std::size_t s = 0; s < table.size(); ++s) {
        const StockData& stock = table[s];
        EXPECT_EQ(stock.name, identities[s].name);
        EXPECT_EQ(stock.label, identities[s].label);
        EXPECT_EQ(stock.default_print, identities[s].default_print);
        ++counts[static_cast<int>(stock.kind)];
        if (camera(stock)) {
            // The two tungsten films are listed by name, so adding another tungsten-balanced stock
            // to the table means extending this condition and the matching one in the response
            // test.
            const bool tungsten =
                stock.name == "kodak_vision3_200t" || stock.name == "kodak_vision3_500t";
            EXPECT_EQ(stock.exposure_illuminant,
                      tungsten ? StockIlluminant::tungsten_3200 : StockIlluminant::daylight_5503)
                << stock.name;
            EXPECT_EQ(stock.viewing_illuminant, StockIlluminant::daylight_5003) << stock.name;
        } else {
            EXPECT_EQ(stock.exposure_illuminant, StockIlluminant::printer_lamp) << stock.name;
            // Printed stocks differ only in how they are viewed: paper in daylight, the other
            // print kind by projector lamp.
            EXPECT_EQ(stock.viewing_illuminant, stock.kind == StockKind::paper
                                                    ? StockIlluminant::daylight_5003
                                                    : StockIlluminant::projector_lamp)
                << stock.name;
        }
    }
    // The indices are the numeric values of StockKind, so reordering the enumerators breaks these
    // counts even when the table is unchanged. They add up to 16 + 4 + 6 + 2 = 28, and the first
    // two groups are the 20 camera films that the response test expects.
    EXPECT_EQ(counts[0], 16);
    EXPECT_EQ(counts[1], 4);
    EXPECT_EQ(counts[2], 6);
    EXPECT_EQ(counts[3], 2);
}

TEST(FilmStocks, AreFoundByTheirExactName) {
    ASSERT_NE(find_stock("kodak_portra_400"), nullptr);
    EXPECT_EQ(find_stock("kodak_portra_400")->name, "kodak_portra_400");
    // The whole name has to match, case included. A proper prefix such as kodak_portra_40 finds
    // nothing, and neither does an empty name.
    EXPECT_EQ(find_stock("Kodak_Portra_400"), nullptr);
    EXPECT_EQ(find_stock("kodak_portra_40"), nullptr);
    EXPECT_EQ(find_stock(""), nullptr);
}

TEST(FilmStocks, SummariesTellCameraFilmsFromPrintStocks) {
    const std::vector<StockSummary> summaries = stock_summaries();
    ASSERT_EQ(summaries.size(), 28u);
    for (const StockSummary& s : summaries) {
        const StockData& stock = *find_stock(s.name);
        EXPECT_EQ(s.label, stock.label);
        EXPECT_EQ(s.camera, camera(stock)) << s.name;
        EXPECT_EQ(s.reversal, stock.kind == StockKind::reversal) << s.name;
        EXPECT_EQ(s.motion_picture, stock.motion_picture == 1) << s.name;
        // Only a negative names a default print, which must be in the table and be a print stock.
        // Reversal films and the print stocks themselves leave it empty. The ASSERT has to precede
        // the dereference below it.
        if (stock.kind == StockKind::negative) {
            EXPECT_EQ(s.default_print, stock.default_print);
            ASSERT_NE(find_stock(s.default_print), nullptr) << s.name;
            EXPECT_FALSE(camera(*find_stock(s.default_print))) << s.name;
        } else {
            EXPECT_TRUE(s.default_print.empty()) << s.name;
        }
    }
}

TEST(FilmIlluminants, ThePrinterLampIsTungstenThroughKg3) {
    const Spectrum lamp = illuminant_spectrum(StockIlluminant::printer_lamp);
    const Spectrum tungsten = color::planckian_spectrum(3400.0);
    EXPECT_DOUBLE_EQ(lamp[0], tungsten[0] * 0.9509);
    // The glass value here is the mean of two tabulated neighbours, (0.9509 + 0.9379) / 2 =
    // 0.9444. Sample 79 is checked the same way below, halfway between 0.1901 and 0.1584, which
    // gives 0.17425.
    EXPECT_DOUBLE_EQ(lamp[1], tungsten[1] * 0.5 * (0.9509 + 0.9379));
    EXPECT_EQ(kg3_transmittance()[80], 0.1584);
    EXPECT_DOUBLE_EQ(kg3_transmittance()[79], 0.1901 + 0.5 * (0.1584 - 0.1901));
    // These lights pass straight through from the color functions with no further arithmetic, so
    // exact equality is expected rather than a tolerance.
    EXPECT_EQ(illuminant_spectrum(StockIlluminant::projector_lamp), color::lamp_spectrum());
    EXPECT_EQ(illuminant_spectrum(StockIlluminant::daylight_5503),
              color::daylight_spectrum(5503.059805285119));
    EXPECT_EQ(illuminant_spectrum(StockIlluminant::tungsten_3200),
              color::planckian_spectrum(3200.0));
}

using FilmIlluminantsDeathTest = ::testing::Test;

// The cast forges a value that matches no named light, so the call must end in the contract check
// instead of returning a spectrum. The fixture alias exists for the suite name: googletest runs
// suites ending in DeathTest before the others.
TEST_F(FilmIlluminantsDeathTest, AnUnknownLightIsAContractFailure) {
    EXPECT_DEATH((void)illuminant_spectrum(static_cast<StockIlluminant>(5)),
                 palomir::testing::contract_report("false", "every illuminant is handled"));
}

TEST(FilmSpectra, SensitivitiesWithoutDataAreZero) {
    StockData stock = *find_stock("kodak_portra_400");
    // Sensitivities are stored as base 10 logarithms, with NaN marking a missing measurement. The
    // three entries should therefore become 0, 10^-1 = 0.1 and 10^0 = 1.
    stock.log_sensitivity[40] = {k_nan, -1.0, 0.0};
    const std::array<Spectrum, 3> s = layer_sensitivities(stock);
    EXPECT_EQ(s[0][40], 0.0);
    EXPECT_DOUBLE_EQ(s[1][40], 0.1);
    EXPECT_EQ(s[2][40], 1.0);
}

TEST(FilmSpectra, ViewerWeightsTurnTheClearBaseIntoWhite) {
    for (const StockData& stock : stocks()) {
        const Spectrum light = illuminant_spectrum(stock.viewing_illuminant);
        const auto weights = viewer_weights(stock, light);
        // Zero dye amounts leave only the base density. Summing base times weight over the samples
        // must give 1 in every channel, so the weights already carry both the light and the
        // normalisation to the stock's own white.
        const Spectrum base = stock_transmittance(stock, color::Vector3{});
        color::Vector3 white;
        for (std::size_t k = 0; k < k_samples; ++k) {
            for (std::size_t c = 0; c < 3; ++c) white[c] += base[k] * weights[k][c];
        }
        for (std::size_t c = 0; c < 3; ++c) EXPECT_NEAR(white[c], 1.0, 1e-12) << stock.name;
    }
}

TEST(FilmSpectra, SamplesWithoutBaseDataGetNoViewerWeight) {
    StockData stock = *find_stock("kodak_2383");
    for (std::size_t k = 70; k < k_samples; ++k) stock.base_density[k] = k_nan;
    const Spectrum light = illuminant_spectrum(stock.viewing_illuminant);
    const auto weights = viewer_weights(stock, light);
    // The weight must be exactly zero, not NaN, because a single NaN sample would spread through
    // the whole sum.
    for (std::size_t k = 70; k < k_samples; ++k) EXPECT_EQ(weights[k], color::Vector3{}) << k;
    // The white leaves them out too, so the rest still sums to white.
    const Spectrum base = stock_transmittance(stock, color::Vector3{});
    EXPECT_EQ(base[75], 0.0);
    double green = 0.0;
    for (std::size_t k = 0; k < k_samples; ++k) green += base[k] * weights[k][1];
    EXPECT_NEAR(green, 1.0, 1e-12);
}

TEST(FilmSpectra, TransmittanceAndPrintCurves) {
    const StockData& print = *find_stock("kodak_portra_endura");
    const Spectrum t = stock_transmittance(print, color::Vector3{{0.5, 1.0, 0.25}});
    // Densities add: the base plus each dye's density scaled by its amount. Transmittance is then
    // 10 to the minus that total.
    const double density = print.base_density[30] + 0.5 * print.dye_density[30][0] +
                           print.dye_density[30][1] + 0.25 * print.dye_density[30][2];
    EXPECT_DOUBLE_EQ(t[30], std::pow(10.0, -density));
    // Three cumulative normals: 0 far below, the sum of the amplitudes far above.
    for (std::size_t c = 0; c < 3; ++c) {
        const double top = print.curve_amplitudes[c][0] + print.curve_amplitudes[c][1] +
                           print.curve_amplitudes[c][2];
        EXPECT_NEAR(print_density(print, c, -20.0), 0.0, 1e-12);
        EXPECT_NEAR(print_density(print, c, 20.0), top, 1e-12);
        double previous = print_density(print, c, -3.0);
        // The strict increase is only asked for between -3 and 4. Much further out a cumulative
        // normal stops changing in double precision, and neighbouring steps would compare equal.
        for (double x = -2.9; x <= 4.0; x += 0.1) {
            const double d = print_density(print, c, x);
            EXPECT_GT(d, previous) << c << " at " << x;
            previous = d;
        }
    }
}

// ---------------------------------------------------------------------------
// Responses

const float* grid_point(const FilmResponse& r, std::size_t i, std::size_t j) {
    // Rows come first, then columns, with three consecutive floats per node, one for each layer.
    // With 65 nodes a side, node (43, 32) starts at float (43 * 65 + 32) * 3 = 8481.
    return r.grid.data() + (i * k_grid_size + j) * 3;
}

TEST(FilmResponses, OnePerCameraFilmInNameOrder) {
    const auto responses = film_responses();
    ASSERT_EQ(responses.size(), 20u);
    EXPECT_EQ(responses.front().name, "fujifilm_c200");
    EXPECT_EQ(responses.back().name, "kodak_vision3_50d");
    std::set<std::string_view> cameras;
    for (const StockData& stock : stocks()) {
        if (camera(stock)) cameras.insert(stock.name);
    }
    std::set<std::string_view> named;
    for (std::size_t r = 0; r < responses.size(); ++r) {
        if (r > 0) {
            // Strictly increasing names rule out duplicates, so together with the count and the
            // set comparison at the end this proves exactly one response per camera film.
            EXPECT_LT(responses[r - 1].name, responses[r].name);
        }
        named.insert(responses[r].name);
        const bool tungsten =
            responses[r].name == "kodak_vision3_200t" || responses[r].name == "kodak_vision3_500t";
        EXPECT_EQ(responses[r].matrix,
                  tungsten ? k_tungsten_response_matrix : k_daylight_response_matrix);
        EXPECT_EQ(responses[r].weights,
                  tungsten ? k_tungsten_response_weights : k_daylight_response_weights);
        // Addresses are compared, not contents: response_of must hand back the element of the
        // shared table itself rather than a copy.
        EXPECT_EQ(&response_of(*find_stock(responses[r].name)), &responses[r]);
    }
    EXPECT_EQ(named, cameras);
}

TEST(FilmResponses, C200HoldsItsMeasuredPoints) {
    const FilmResponse& c200 = response_of(*find_stock("fujifilm_c200"));
    const struct {
        std::size_t i, j;
        float values[3];
    } points[] = {
        {0, 17, {0.08606701f, 5.48071f, 110.1823f}},
        {64, 0, {26.35279f, 0.03540669f, 0.09649155f}},
        {64, 64, {0.1056042f, 6.81989f, 0.01773109f}},
        {32, 32, {5.217464f, 5.402029f, 10.16226f}},
        {42, 32, {5.424011f, 5.433159f, 5.669104f}},
        {43, 32, {5.440168f, 5.435595f, 5.317622f}},
    };
    // Comparing floats exactly at corners, edges and the centre also catches swapped rows and
    // columns or a changed layer order, since the values there differ widely.
    for (const auto& p : points) {
        for (std::size_t l = 0; l < 3; ++l) {
            EXPECT_EQ(grid_point(c200, p.i, p.j)[l], p.values[l]) << p.i << "," << p.j << " " << l;
        }
    }
}

TEST(FilmResponses, EveryGridIsPositiveConstantOnRowZeroAndNormalisedAtTheNeutral) {
    for (const FilmResponse& r : film_responses()) {
        for (const float v : r.grid) ASSERT_GT(v, 0.0f) << r.name;
        // Row 0 is where the second coordinate has no meaning, so all its columns must agree or
        // the result would depend on an arbitrary column.
        for (std::size_t j = 1; j < k_grid_size; ++j) {
            for (std::size_t l = 0; l < 3; ++l) {
                ASSERT_EQ(grid_point(r, 0, j)[l], grid_point(r, 0, 0)[l]) << r.name;
            }
        }
        // u0 = 2/3 is two thirds of the way from row 42 to row 43.
        const float a = 64.0f * (2.0f / 3.0f) - 42.0f;
        for (std::size_t l = 0; l < 3; ++l) {
            // Column 32 is the middle of 0 to 64. For layer 0 of fujifilm_c200 this gives 5.424011
            // / 3 + 5.440168 * 2 / 3 = 5.434783, which is 1 / 0.184. The tolerance below is a
            // single float step.
            const float v = (1.0f - a) * grid_point(r, 42, 32)[l] + a * grid_point(r, 43, 32)[l];
            const float expected = 1.0f / 0.184f;
            EXPECT_LE(std::abs(v - expected), std::nextafter(expected, 10.0f) - expected)
                << r.name << " layer " << l;
        }
    }
}

TEST(FilmResponses, PushedPortra800SharesItsGrid) {
    const FilmResponse& normal = response_of(*find_stock("kodak_portra_800"));
    for (const char* pushed : {"kodak_portra_800_push1", "kodak_portra_800_push2"}) {
        const FilmResponse& r = response_of(*find_stock(pushed));
        // Bytes are compared, so both a common buffer and identical separate copies pass.
        EXPECT_EQ(std::memcmp(r.grid.data(), normal.grid.data(), r.grid.size_bytes()), 0);
    }
}

// The exposure stage as the kernel computes it, at 0 stops.
std::array<float, 3> exposure_of(const FilmResponse& r, std::array<float, 3> rgb) {
    // Value initialisation zeroes any parameter not set below. The matrix and weights are narrowed
    // from the table's values to the kernel's floats, keeping the same element order.
    kernels::shared::FilmExposureParameters p{};
    for (std::size_t i = 0; i < 9; ++i) p.matrix[i] = static_cast<float>(r.matrix.elements[i]);
    for (std::size_t i = 0; i < 3; ++i) p.weights[i] = static_cast<float>(r.weights[i]);
    p.scale = 1.0f;
    std::array<float, 3> e{};
    kernels::film_exposure_of(p, r.grid.data(), rgb.data(), e.data());
    return e;
}

TEST(FilmResponses, AGreyOfWeight0184ExposesEachLayerAt1) {
    for (const FilmResponse& r : film_responses()) {
        // A neutral has equal film coordinates; its weight is their value.
        for (const float weight : {0.184f, 0.368f}) {
            // The neutral's grid value is 1 / 0.184, and the exposure scales with the weight, so
            // 0.184 gives 1 and 0.368 gives 2 in every layer.
            const std::array<float, 3> e = exposure_of(r, {weight, weight, weight});
            for (std::size_t l = 0; l < 3; ++l) {
                EXPECT_NEAR(e[l], weight / 0.184f, 2e-6f) << r.name << " layer " << l;
            }
        }
        for (const std::array<float, 3> dark :
             {std::array<float, 3>{0.0f, 0.0f, 0.0f}, std::array<float, 3>{-0.2f, -0.1f, -0.3f}}) {
            // Black and wholly negative light must give exact zeros. The equality also excludes
            // NaN, which never compares equal.
            EXPECT_EQ(exposure_of(r, dark), (std::array<float, 3>{0.0f, 0.0f, 0.0f})) << r.name;
        }
    }
}

TEST(FilmResponses, ANegativeCoordinateIsPulledTowardsGrey) {
    const FilmResponse& r = response_of(*find_stock("kodak_ektar_100"));
    const std::array<float, 3> e = exposure_of(r, {0.6f, 0.3f, -0.05f});
    for (const float v : e) {
        EXPECT_TRUE(std::isfinite(v));
        EXPECT_GE(v, 0.0f);
    }
    // Pure blue film light reads row 0, whatever its second coordinate.
    kernels::shared::FilmExposureParameters p{};
    // An identity matrix makes the input the film coordinates directly. With equal weights of 1/3,
    // the light (0, 0, 0.3) weighs 0.1, so each layer should read 0.1 times its row 0 value.
    p.matrix[0] = p.matrix[4] = p.matrix[8] = 1.0f;
    p.weights[0] = p.weights[1] = p.weights[2] = 1.0f / 3.0f;
    p.scale = 1.0f;
    std::array<float, 3> blue{};
    const float in[3] = {0.0f, 0.0f, 0.3f};
    kernels::film_exposure_of(p, r.grid.data(), in, blue.data());
    for (std::size_t l = 0; l < 3; ++l) EXPECT_FLOAT_EQ(blue[l], 0.1f * grid_point(r, 0, 0)[l]);
}

using FilmResponsesDeathTest = ::testing::Test;

TEST_F(FilmResponsesDeathTest, APrintStockHasNoResponse) {
    // The stock itself is in the table, so the abort comes from response_of. The expected report
    // quotes the checked expression, so renaming found or responses there changes the message and
    // fails this test.
    EXPECT_DEATH((void)response_of(*find_stock("kodak_2383")),
                 palomir::testing::contract_report("found != responses.end()",
                                                   "every camera film has a response"));
}

}  // namespace
}  // namespace palomir::operators::film
