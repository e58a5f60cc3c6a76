/*
 * Checks the helpers that tidy capture metadata: lens names, GPS positions and local wall clock
 * times. The lens and position tests are tables of inputs with expected results, where a refused
 * position is an empty optional and a refused lens name an empty string. The time tests depend on
 * the process's time zone, so each holds a LocalZone for its whole body and the conversion runs
 * while that zone is set.
 */
#include "palomir/io/metadata.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "special_numbers.hpp"

namespace palomir::io {
namespace {

using palomir::testing::k_nan;

// Runs of spaces shrink to one and the ends are trimmed, while a tab inside a name stays. A name
// made only of dashes, slashes and spaces comes back empty.
TEST(CleanLensName, NormalisesSpacesOnly) {
    EXPECT_EQ(clean_lens_name("  EF  24-70mm   f/2.8L "), "EF 24-70mm f/2.8L");
    EXPECT_EQ(clean_lens_name("XF\t23mm"), "XF\t23mm");
    EXPECT_EQ(clean_lens_name("   "), "");
    EXPECT_EQ(clean_lens_name("-- / --"), "");
    EXPECT_EQ(clean_lens_name(""), "");
}

TEST(CleanLensName, PlaceholdersForAMissingLensComeBackEmpty) {
    // A zero focal length or aperture empties the whole name, even with words beside it, as in
    // "Lens f/0".
    const char* placeholders[] = {"0mm f/0",    "0.0 mm f/0.0",     "F0", "Lens f/0", "----0mm",
                                  "0.00\t\tmm", "Unknown F/ 0 lens"};
    for (const char* name : placeholders) EXPECT_EQ(clean_lens_name(name), "") << name;
    // These contain the same characters as part of a larger number and must survive: "10mm" ends
    // in "0mm", and "f/0.95" starts with "f/0" but is not zero.
    const char* lenses[] = {"10mm",          "50mm F1.8",    "Noct 58mm f/0.95",
                            "EF100mm f/2.8", "Zoom 10-20mm", "Helios 44-2 f2 58mm"};
    for (const char* name : lenses) EXPECT_EQ(clean_lens_name(name), name) << name;
}

TEST(CleanLensName, LongRunsOfWhiteSpaceOrZerosAreMatchedWithoutExhaustingTheStack) {
    // A matcher that recurses once per character would overflow the stack on a million of them.
    // The inputs come in pairs, one that matches as zero and one that fails late: the 5 after a
    // million zeros makes the aperture non-zero, so that name must come back unchanged.
    EXPECT_EQ(clean_lens_name("0" + std::string(1'000'000, '\t') + "mm"), "");
    const std::string zeros = "f/0." + std::string(1'000'000, '0');
    EXPECT_EQ(clean_lens_name(zeros), "");
    const std::string aperture = "f/0." + std::string(1'000'000, '0') + "5";
    EXPECT_EQ(clean_lens_name(aperture), aperture);
    const std::string tabs = "50" + std::string(1'000'000, '\t') + "mm";
    EXPECT_EQ(clean_lens_name(tabs), tabs);
}

TEST(CleanLensName, IsSafeFromManyThreadsAtOnce) {
    std::vector<std::thread> threads;
    std::vector<std::string> results(8);
    // Each thread writes only its own element, and results has its full size before the first
    // thread starts, so no element moves. The strings are read only after every join.
    for (std::size_t i = 0; i < results.size(); ++i) {
        threads.emplace_back([&results, i] { results[i] = clean_lens_name("24mm  F1.4 "); });
    }
    for (std::thread& thread : threads) thread.join();
    for (const std::string& result : results) EXPECT_EQ(result, "24mm F1.4");
}

TEST(CheckedLocation, AcceptsPositionsOnTheEarthOtherThanZeroZero) {
    struct Case {
        double latitude;
        double longitude;
        bool accepted;
    };
    // The limits themselves, 90 and 180, are accepted. Zero latitude is refused only together with
    // zero longitude, as {0, 10} shows. NaN compares false with everything, so a check written as
    // "refuse if above the limit" would let it through.
    const Case cases[] = {
        {0, 0, false},
        {0, 10, true},
        {90, 180, true},
        {-90, -180, true},
        {90.5, 0, false},
        {10, -180.1, false},
        {k_nan, 10, false},
        {10, k_nan, false},
        {std::numeric_limits<double>::infinity(), 10, false},
    };
    for (const Case& c : cases) {
        const std::optional<CaptureLocation> location = checked_location(c.latitude, c.longitude);
        EXPECT_EQ(location.has_value(), c.accepted) << c.latitude << ", " << c.longitude;
        if (location) {
            EXPECT_EQ(*location, (CaptureLocation{c.latitude, c.longitude}));
        }
    }
}

TEST(LocationFromReferences, SignsMagnitudesByTheirHemisphere) {
    struct Case {
        std::optional<double> latitude;
        const char* north_south;
        std::optional<double> longitude;
        const char* east_west;
        std::optional<CaptureLocation> expected;
    };
    // The hemisphere letter alone decides the sign, so -48.8 with "N" becomes 48.8 and 48.8 with
    // "S" becomes -48.8. The letter must be exactly one capital: "n", "" and "NS" give no
    // location. The result keeps the range and zero-zero rules of the test above.
    const Case cases[] = {
        {48.8, "N", 2.35, "E", CaptureLocation{48.8, 2.35}},
        {48.8, "S", 2.35, "W", CaptureLocation{-48.8, -2.35}},
        {-48.8, "N", -2.35, "E", CaptureLocation{48.8, 2.35}},
        {0, "S", 10, "E", CaptureLocation{0, 10}},
        {48.8, "n", 2.35, "E", std::nullopt},
        {48.8, "", 2.35, "E", std::nullopt},
        {48.8, "NS", 2.35, "E", std::nullopt},
        {48.8, "N", 2.35, "X", std::nullopt},
        {std::nullopt, "N", 2.35, "E", std::nullopt},
        {48.8, "N", std::nullopt, "E", std::nullopt},
        {90.1, "N", 2.35, "E", std::nullopt},
        {48.8, "N", 180.5, "W", std::nullopt},
        {k_nan, "N", 2.35, "E", std::nullopt},
        {0, "N", 0, "E", std::nullopt},
    };
    for (const Case& c : cases) {
        // -999 only labels an absent coordinate in the failure message; the call below still
        // receives the empty optional.
        SCOPED_TRACE(::testing::Message() << c.latitude.value_or(-999) << c.north_south
                                          << c.longitude.value_or(-999) << c.east_west);
        EXPECT_EQ(location_from_references(c.latitude, c.north_south, c.longitude, c.east_west),
                  c.expected);
    }
}

// Sets the process's time zone for one test and restores it afterwards.
class LocalZone {
  public:
    explicit LocalZone(const char* zone) {
        // The old value is copied before setenv runs, because the pointer from getenv may not stay
        // valid after the environment changes. The environment and the zone belong to the whole
        // process, so no other thread should be using them while this object lives.
        if (const char* old = ::getenv("TZ")) saved_ = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    // tzset must follow the change here too, or the C library could go on using the test's zone.
    ~LocalZone() {
        if (saved_) {
            ::setenv("TZ", saved_->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

  private:
    // Empty when TZ was not set at all, which differs from being set to an empty string; the
    // destructor then removes the variable.
    std::optional<std::string> saved_;
};

TEST(WallClockTime, AddsTheLocalOffsetInForceAtTheInstant) {
    // In a POSIX zone string the number is what is added to local time to reach UTC, so -1 means
    // one hour ahead. Summer time runs from the last Sunday of March to the last Sunday of
    // October. Spelling the rule out avoids needing an installed zone database.
    const LocalZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    const std::int64_t summer = 1'751'371'200;  // 2025-07-01 12:00 UTC, two hours ahead
    const std::int64_t winter = 1'736'337'600;  // 2025-01-08 12:00 UTC, one hour ahead
    EXPECT_EQ(wall_clock_time(summer), summer + 7200);
    EXPECT_EQ(wall_clock_time(winter), winter + 3600);
}

TEST(WallClockTime, ZonesBehindUtcSubtract) {
    const LocalZone zone("EST5");
    // Instant 0 is midnight UTC on 1 January 1970, which is 19:00 the day before in this zone, so
    // the result is -18000. It also shows that a negative result is valid.
    EXPECT_EQ(wall_clock_time(0), -5 * 3600);
}

}  // namespace
}  // namespace palomir::io
