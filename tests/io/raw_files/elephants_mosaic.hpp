#pragma once

// Camera mosaics made from the 5640 × 3172 "Elephants" photograph of Debian's
// mate-backgrounds package: the photograph in linear light, reduced with
// Lanczos-3 to the width asked for, taken through a camera's colour matrix and
// written as a 14-bit Bayer or X-Trans DNG with a fixed read noise. The same
// width and pattern give the same bytes on every run. The synthetic RAW
// fixtures of the tests (1200 pixels wide) and the full-size benchmark files
// come from here.
//
// Free functions without state; any thread.

#include <cstdint>
#include <filesystem>

#include "palomir/foundation/error.hpp"
#include "palomir/io/picture_decoder.hpp"
#include "palomir/io/raw_metadata.hpp"

namespace palomir::testing {

inline constexpr const char* k_elephants_photograph =
    "/usr/share/backgrounds/mate/abstract/Elephants_5640x3172.jpg";

enum class ElephantsPattern { bayer_rggb, xtrans };

// The photograph's sRGB values, three floats a pixel; an error when it is
// missing or unreadable.
Result<io::RgbSamples> read_elephants_photograph();

// Writes `photograph` (sRGB, as read above) `width` pixels wide as a mosaic
// DNG at `path`: rows in the photograph's proportion, cut to whole pattern
// repeats; black 512, white 16383, read noise σ = 2 DN, ColorMatrix1 with
// its AsShotNeutral under D65.
Status write_elephants_mosaic(const std::filesystem::path& path, const io::RgbSamples& photograph,
                              ElephantsPattern pattern, std::uint32_t width,
                              const io::CameraNames& camera);

// The two fixtures the tests read, written into `folder` under their own
// names ("synthetic_bayer_rggb_1200.dng", "synthetic_xtrans_1200.dng").
Status write_synthetic_raw_fixtures(const std::filesystem::path& folder);

}  // namespace palomir::testing
