#pragma once

// The rules that keep photo metadata consistent wherever it is read or
// written: cleaning lens names, checking GPS positions, turning magnitudes
// with hemisphere letters into signed degrees, and the camera clock's wall time.
//
// Free functions without failure paths; any thread may call them at any time.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "palomir/io/raw_metadata.hpp"

namespace palomir::io {

// The name with runs of spaces made single and no space at either end; empty
// when nothing of it is a letter or digit, or when it names a focal length or
// an aperture of zero (a camera's placeholder for a missing lens).
std::string clean_lens_name(std::string_view name);

// The position when both values are finite, within 90 and 180 degrees, and
// not both 0.
std::optional<CaptureLocation> checked_location(double latitude, double longitude);

// Signed degrees from magnitudes with the references "N" or "S" and "E" or "W";
// nothing when a part is missing or unusable, or both values are 0.
std::optional<CaptureLocation> location_from_references(std::optional<double> latitude,
                                                        std::string_view latitude_reference,
                                                        std::optional<double> longitude,
                                                        std::string_view longitude_reference);

// The local date and time at `instant` (seconds since 1970 UTC) in the
// process's time zone, counted in seconds as if it were UTC.
std::optional<std::int64_t> wall_clock_time(std::int64_t instant);

}  // namespace palomir::io
