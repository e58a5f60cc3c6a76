/*
 * Converts between a colour temperature with tint and an xy chromaticity, using Robertson's
 * isotemperature lines in CIE 1960 uv. Going forward, the temperature becomes mired (1e6 /
 * kelvin), the table gives a locus point and the direction of the line through it, and the tint
 * moves the point along that direction. Going back, the point is placed between two lines, and its
 * offset along the interpolated direction becomes the tint. Unusable input comes back as an error
 * in the result.
 */
#include "palomir/color/temperature.hpp"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <cstddef>

#include "palomir/color/spectral_locus.hpp"

namespace palomir::color {
namespace {

constexpr char k_message[] = "invalid colour temperature argument";

// Robertson's isotemperature lines: reciprocal temperature (mired), the
// Planckian locus point in CIE 1960 uv and the slope of the line there.
struct RobertsonRow {
    double mired;
    double u;
    double v;
    double t;
};

// The 325-mired row's u is 0.24702 where Robertson's table reads 0.24792: white
// balances are converted with exactly these values, so it stays.
constexpr std::array<RobertsonRow, 31> k_robertson{{
    {0, 0.18006, 0.26352, -0.24341},   {10, 0.18066, 0.26589, -0.25479},
    {20, 0.18133, 0.26846, -0.26876},  {30, 0.18208, 0.27119, -0.28539},
    {40, 0.18293, 0.27407, -0.30470},  {50, 0.18388, 0.27709, -0.32675},
    {60, 0.18494, 0.28021, -0.35156},  {70, 0.18611, 0.28342, -0.37915},
    {80, 0.18740, 0.28668, -0.40955},  {90, 0.18880, 0.28997, -0.44278},
    {100, 0.19032, 0.29326, -0.47888}, {125, 0.19462, 0.30141, -0.58204},
    {150, 0.19962, 0.30921, -0.70471}, {175, 0.20525, 0.31647, -0.84901},
    {200, 0.21142, 0.32312, -1.0182},  {225, 0.21807, 0.32909, -1.2168},
    {250, 0.22511, 0.33439, -1.4512},  {275, 0.23247, 0.33904, -1.7298},
    {300, 0.24010, 0.34308, -2.0637},  {325, 0.24702, 0.34655, -2.4681},
    {350, 0.25591, 0.34951, -2.9641},  {375, 0.26400, 0.35200, -3.5814},
    {400, 0.27218, 0.35407, -4.3633},  {425, 0.28039, 0.35577, -5.3762},
    {450, 0.28863, 0.35714, -6.7262},  {475, 0.29685, 0.35823, -8.5955},
    {500, 0.30505, 0.35907, -11.324},  {525, 0.31320, 0.35968, -15.628},
    {550, 0.32129, 0.36011, -23.325},  {575, 0.32931, 0.36038, -40.770},
    {600, 0.33724, 0.36051, -116.45},
}};

// -1/3000: one tint unit in uv distance, negative so that positive tints move
// towards green.
constexpr double k_tint_scale = -0.0003333333333333333;

// A step in uv. It has unit length except for the zero placeholder used in temperature_of.
struct Direction {
    double u;
    double v;
};

// The unit direction (1, t) / sqrt(1 + t^2) of an isotemperature line.
Direction direction_of(double t) {
    // The u part is always positive, so neighbouring directions point to the same side and do not
    // cancel when blended. All slopes in the table are negative, which makes the v part negative:
    // a slope of -0.24341 gives about (0.972, -0.237).
    const double length = std::sqrt(1.0 + t * t);
    return Direction{1.0 / length, t / length};
}

// The vector must not be zero, since its length is the divisor.
Direction normalised(double u, double v) {
    const double length = std::hypot(u, v);
    return Direction{u / length, v / length};
}

}  // namespace

// The tint has no range limit here. How far it may go depends on the temperature, so each caller
// deals with that after finding the isotherm.
Status check_temperature(double kelvin, double tint) {
    if (!std::isfinite(kelvin) || kelvin < k_minimum_kelvin) {
        return invalid_argument("temperature_k",
                                fmt::format("{} K is not a finite temperature of at least {} K",
                                            kelvin, k_minimum_kelvin),
                                k_message);
    }
    if (!std::isfinite(tint)) {
        return invalid_argument("tint", "the tint is not finite", k_message);
    }
    return {};
}

// Picks the last row at or below the given mired, but never the final row, so that row a + 1
// exists. For 6500 K, or 153.85 mired, these are the rows 150 and 175 with f about 0.846, which
// gives u 0.2005 and v 0.3103. Beyond 600 mired f turns negative and the last two rows are
// extrapolated.
Isotherm isotherm_at(double mired) {
    std::size_t a = 0;
    for (std::size_t i = 1; i < k_robertson.size() - 1; ++i) {
        if (k_robertson[i].mired <= mired) {
            a = i;
        }
    }
    const RobertsonRow& p = k_robertson[a];
    const RobertsonRow& q = k_robertson[a + 1];
    const double f = (q.mired - mired) / (q.mired - p.mired);
    const Direction dp = direction_of(p.t);
    const Direction dq = direction_of(q.t);
    // Blending two unit vectors shortens them, so the result is normalised again; otherwise a tint
    // would not correspond to a fixed uv distance.
    const Direction normal = normalised(f * dp.u + (1.0 - f) * dq.u, f * dp.v + (1.0 - f) * dq.v);
    return Isotherm{f * p.u + (1.0 - f) * q.u, f * p.v + (1.0 - f) * q.v, normal.u, normal.v};
}

Result<Chromaticity> chromaticity_of_temperature(double kelvin, double tint) {
    if (Status checked = check_temperature(kelvin, tint); !checked) {
        return std::move(checked).error();
    }
    const Isotherm iso = isotherm_at(1e6 / kelvin);
    // A tint of 30 gives -0.01. As the direction's v part is negative, the product raises v,
    // towards green.
    const double d = tint * k_tint_scale;
    const double u = iso.u + iso.normal_u * d;
    const double v = iso.v + iso.normal_v * d;
    // The uv to xy conversion is written out here so that an extreme tint ends in the error below
    // and not in a failed check, as it could in chromaticity_of_uv.
    const double e = u - 4.0 * v + 2.0;
    const double x = 1.5 * u / e;
    const double y = v / e;
    // This accepts the whole open triangle of positive x, y and 1 - x - y, including points
    // outside the spectral locus. real_chromaticity_of_temperature is the stricter variant.
    if (!std::isfinite(x) || !std::isfinite(y) || !(x > 0.0) || !(y > 0.0) || !(x + y < 1.0)) {
        return invalid_argument(
            "tint",
            fmt::format("temperature {} K with tint {} gives x {} and y {}, which is not a "
                        "chromaticity",
                        kelvin, tint, x, y),
            k_message);
    }
    return Chromaticity{x, y};
}

Result<Chromaticity> real_chromaticity_of_temperature(double kelvin, double tint) {
    if (Status checked = check_temperature(kelvin, tint); !checked) {
        return std::move(checked).error();
    }
    const Isotherm iso = isotherm_at(1e6 / kelvin);
    // A tint that leads too far is no error here: the point stops at the edge of the real
    // chromaticities, so larger tints can give the same result.
    return limit_to_real_chromaticities(UvChromaticity{iso.u, iso.v},
                                        UvChromaticity{iso.normal_u, iso.normal_v},
                                        tint * k_tint_scale);
}

Result<ColorTemperature> temperature_of(const Chromaticity& chromaticity) {
    const double x = chromaticity.x;
    const double y = chromaticity.y;
    if (!std::isfinite(x) || !std::isfinite(y) || !(x > 0.0) || !(y > 0.0) || !(x + y < 1.0)) {
        return invalid_argument(
            "chromaticity",
            fmt::format("x {} and y {} are not finite with x > 0, y > 0, and x + y < 1", x, y),
            k_message);
    }
    // The checks above ensure x < 1 and y > 0, so this divisor exceeds 0.5.
    const double c = 1.5 - x + 6.0 * y;
    const double u = 2.0 * x / c;
    const double v = 3.0 * y / c;

    // The first line (from row 1 on) that the point does not lie above; the
    // signed distances to it and to the line before give the interpolation.
    std::size_t i = 1;
    double dt = 0.0;
    double dt_previous = 0.0;
    for (;; ++i) {
        const Direction d = direction_of(k_robertson[i].t);
        // The cross product with a unit vector is the signed distance from the line. It is
        // positive while the point lies on the side of higher mired, and the search goes on.
        dt = (v - k_robertson[i].v) * d.u - (u - k_robertson[i].u) * d.v;
        if (!(dt > 0.0) || i == k_robertson.size() - 1) {
            break;
        }
        dt_previous = dt;
    }
    // A distance still positive at the last row means a point beyond 600 mired. Zero makes f zero,
    // which holds the result at that row, about 1667 K.
    const double dt_here = dt > 0.0 ? 0.0 : -dt;
    // The weight of the previous row. With distances of 0.003 to the previous line and 0.001 to
    // this one, f is 0.25; between 150 and 175 mired that gives 168.75 mired, about 5926 K. When
    // the search stops at row 1 there is no previous distance, so f is 0 and the result is 100000
    // K.
    const double f = i == 1 ? 0.0 : dt_here / (dt_previous + dt_here);

    const RobertsonRow& previous = k_robertson[i - 1];
    const RobertsonRow& row = k_robertson[i];
    const double kelvin = 1e6 / (previous.mired * f + row.mired * (1.0 - f));

    const double locus_u = previous.u * f + row.u * (1.0 - f);
    const double locus_v = previous.v * f + row.v * (1.0 - f);
    const Direction d_row = direction_of(row.t);
    const Direction d_previous = i == 1 ? Direction{0.0, 0.0} : direction_of(previous.t);
    const Direction direction =
        normalised(d_row.u * (1.0 - f) + d_previous.u * f, d_row.v * (1.0 - f) + d_previous.v * f);
    // Only the offset along the isotherm counts. The factor is the inverse of k_tint_scale, so an
    // offset of -0.01 gives a tint of 30.
    const double tint = ((u - locus_u) * direction.u + (v - locus_v) * direction.v) * -3000.0;
    return ColorTemperature{kelvin, tint};
}

Result<ColorTemperature> temperature_of_rec2020(const Vector3& rec2020) {
    const Vector3 xyz = rec2020_to_xyz() * rec2020;
    const double s = xyz[0] + xyz[1] + xyz[2];
    const double x = xyz[0] / s;
    const double y = xyz[1] / s;
    // The sum is tested on its own because three negative components would still give plausible
    // positive ratios. Black divides zero by zero, and the same test rejects it.
    if (!(s > 0.0) || !std::isfinite(x) || !std::isfinite(y) || !(x > 0.0) || !(y > 0.0) ||
        !(x + y < 1.0)) {
        return invalid_argument(
            "colour", "the colour is black or not a real colour, and names no light", k_message);
    }
    return temperature_of(Chromaticity{x, y});
}

}  // namespace palomir::color
