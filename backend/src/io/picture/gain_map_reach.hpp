#pragma once

// How far a gain map goes as readers apply it: both pictures of the file
// decoded as any reader decodes them, and the map applied in full to each
// channel of the picture. Both are lossy pictures: at edges the decoded
// picture comes out brighter than the map was made for, and the map's own
// values move, so a map held at the rendition's headroom on the picture it
// was made from still passes it there. The map is held at the headroom on
// the picture as it is decoded, and the headroom a file states is the one
// its pictures then reach. Internal to the io module; pure functions, any
// thread.

#include <cstdint>
#include <span>
#include <vector>

#include "palomir/foundation/error.hpp"
#include "picture/gain_map.hpp"

namespace palomir::io::detail {

// The code of each pixel's brightest channel of a JPEG picture of 8-bit red,
// green and blue of `width` x `height` pixels, rows from the top, as libjpeg
// decodes it. Errors: decode_failed "a picture of the file cannot be read
// back" when it cannot be decoded or has another size or layout;
// out_of_memory.
Result<std::vector<std::uint8_t>> brightest_codes_of_jpeg(std::span<const std::uint8_t> jpeg,
                                                          std::uint32_t width,
                                                          std::uint32_t height);

// `map`'s bytes lowered where, applied in full to the pixel whose brightest
// channel decodes to `codes` (one a pixel), they would take it past the
// map's headroom. Contract: one code a pixel.
void hold_at_decoded_picture(GainMap& map, std::span<const std::uint8_t> codes);

// The headroom in stops that the map's decoded bytes `map_bytes` (gains from
// the map's smallest to its largest, gamma 1, offsets 1/64) reach on the
// pixels whose brightest channels decode to `codes`: the largest of
// log2((L + 1/64) 2^g - 1/64), L the light of the code in the map's colour;
// rounded up to a millionth of a stop, so that the number written with nine
// decimals is not passed, and never below the map's own headroom. Contract:
// one code and one byte a pixel.
double stated_headroom(const GainMap& map, std::span<const std::uint8_t> codes,
                       std::span<const std::uint8_t> map_bytes);
// The same of the map's greyscale JPEG picture `map_jpeg` as libjpeg decodes
// it, row by row. Errors: as brightest_codes_of_jpeg.
Result<double> stated_headroom_of_jpeg(const GainMap& map, std::span<const std::uint8_t> codes,
                                       std::span<const std::uint8_t> map_jpeg);

}  // namespace palomir::io::detail
