#pragma once

// White balance as a correlated colour temperature and a tint, converted to
// and from xy chromaticities along Robertson's isotemperature lines in CIE
// 1960 uv.
//
// The tint is an offset along the unit normal of the isotemperature line, in
// units of 1/3000 of uv distance: uv = locus point + normal * (tint * -1/3000),
// the normal having a positive u component. Positive tints are greener
// (larger v), negative tints more magenta; tint 0 lies on the Planckian locus.
//
// Pure functions, callable from any thread. Unusable arguments are
// invalid-argument errors with the message "invalid colour temperature
// argument".

#include "palomir/color/color_space.hpp"
#include "palomir/color/matrix.hpp"
#include "palomir/foundation/error.hpp"

namespace palomir::color {

struct ColorTemperature {
    double kelvin = 0.0;
    double tint = 0.0;

    friend bool operator==(const ColorTemperature&, const ColorTemperature&) = default;
};

// 10^6 / 600: the table reaches 600 mired. There is no upper bound.
inline constexpr double k_minimum_kelvin = 1e6 / 600.0;

// The locus point and the unit normal of the isotemperature line at a
// reciprocal temperature.
struct Isotherm {
    double u = 0.0;
    double v = 0.0;
    double normal_u = 0.0;
    double normal_v = 0.0;
};

// Fails for a kelvin value that is not finite or below k_minimum_kelvin
// (argument "temperature_k"), then for a tint that is not finite ("tint").
Status check_temperature(double kelvin, double tint);

// No checks: callers pass 10^6 / kelvin of a checked kelvin. Beyond 600 mired
// the last segment of the table is extended.
Isotherm isotherm_at(double mired);

// The strict conversion: fails (argument "tint") when the point is not a
// chromaticity with x > 0, y > 0 and x + y < 1.
Result<Chromaticity> chromaticity_of_temperature(double kelvin, double tint);

// The same conversion with a tint that would leave the real chromaticities
// shortened to their boundary along the isotemperature normal. Fails only
// through check_temperature.
Result<Chromaticity> real_chromaticity_of_temperature(double kelvin, double tint);

// Fails (argument "chromaticity") unless x and y are finite, x > 0, y > 0 and
// x + y < 1. Chromaticities beyond the table's ends give its end temperatures
// (1666.67 K and 100000 K) with the tint against that end's line.
Result<ColorTemperature> temperature_of(const Chromaticity& chromaticity);

// The temperature and tint of the light whose colour this linear Rec.2020
// colour is. Fails (argument "colour") for black or a colour with no
// chromaticity.
Result<ColorTemperature> temperature_of_rec2020(const Vector3& rec2020);

}  // namespace palomir::color
