/*
 * Builds a complete little-endian DNG in memory and writes it to disk in one go. For each site
 * write_mosaic_dng asks the picture callback for camera RGB, and mosaic_level picks the channel
 * named by the pattern and scales it between black and white. ReadNoise is added if the layout
 * asks for it. The directory follows the samples, and its offset is patched into the header last.
 */
#include "mosaic_dng.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <random>
#include <span>
#include <vector>

#include "palomir/foundation/temporary_files.hpp"
#include "palomir/io/lens_opcodes.hpp"
#include "palomir/io/tiff_ifd_writer.hpp"

namespace palomir::testing {
namespace {

using io::CfaColor;
using io::detail::IfdEntry;

void append_long(std::vector<IfdEntry>& e, std::uint16_t tag, std::uint32_t value) {
    const std::array<std::uint32_t, 1> values{value};
    io::detail::append_long_entry(e, tag, values);
}

void append_short(std::vector<IfdEntry>& e, std::uint16_t tag, std::uint16_t value) {
    const std::array<std::uint16_t, 1> values{value};
    io::detail::append_short_entry(e, tag, values);
}

// Normal deviates from a seeded 64-bit Mersenne twister through Box-Muller,
// written out so that the samples do not depend on the standard library's
// distributions.
class ReadNoise {
  public:
    explicit ReadNoise(std::uint64_t seed) : engine_(seed) {}

    // Each pair of uniforms gives two independent deviates: the cosine one is returned at once and
    // the sine one is kept for the next call. Results therefore depend on the number of earlier
    // calls.
    double next() {
        if (spare_) {
            const double value = *spare_;
            spare_.reset();
            return value;
        }
        // uniform() can return 0, whose logarithm is infinite; subtracting from 1 moves the
        // excluded end to 0.
        const double u1 = 1.0 - uniform();  // (0, 1]
        const double u2 = uniform();
        const double radius = std::sqrt(-2.0 * std::log(u1));
        spare_ = radius * std::sin(2.0 * std::numbers::pi * u2);
        return radius * std::cos(2.0 * std::numbers::pi * u2);
    }

  private:
    // The top 53 of 64 bits fit a double exactly, so the result lies in [0, 1) and cannot round up
    // to 1.
    double uniform() { return static_cast<double>(engine_() >> 11) * 0x1.0p-53; }

    std::mt19937_64 engine_;
    std::optional<double> spare_;
};

}  // namespace

io::CfaPattern bayer_rggb() {
    const std::array<CfaColor, 4> colors{CfaColor::red, CfaColor::green, CfaColor::green,
                                         CfaColor::blue};
    return io::CfaPattern(2, 2, colors);
}

// The 6 × 6 repeat holds 20 green, 8 red and 8 blue sites, with all three colours in each row and
// column.
io::CfaPattern xtrans() {
    constexpr CfaColor r = CfaColor::red, g = CfaColor::green, b = CfaColor::blue;
    const std::array<CfaColor, 36> colors{
        g, g, r, g, g, b,  //
        g, g, b, g, g, r,  //
        b, r, g, r, b, g,  //
        g, g, b, g, g, r,  //
        g, g, r, g, g, b,  //
        r, b, g, b, r, g,
    };
    return io::CfaPattern(6, 6, colors);
}

namespace {

// The site's level before rounding, between the black and the white level.
double mosaic_level(const MosaicDng& layout, const LinearPicture& picture, std::uint32_t x,
                    std::uint32_t y) {
    const std::array<float, 3> rgb = picture(x, y);
    // The colour's number serves as the channel index, so red, green and blue have to be 0, 1 and
    // 2; the min below keeps a larger number inside the array.
    const auto colour = static_cast<std::size_t>(layout.cfa.at(x, y));
    const double value =
        std::clamp(static_cast<double>(rgb[std::min<std::size_t>(colour, 2)]), 0.0, 1.0);
    // With black 512 and white 16383 the span is 15871, so a value of 0.5 gives 8447.5.
    const double span = static_cast<double>(layout.white_level) - layout.black_level;
    return layout.black_level + value * span;
}

}  // namespace

// The noise-free sample, exactly what write_mosaic_dng stores when read_noise is zero. Halves
// round away from zero: 8447.5 becomes 8448.
std::uint16_t mosaic_sample(const MosaicDng& layout, const LinearPicture& picture, std::uint32_t x,
                            std::uint32_t y) {
    return static_cast<std::uint16_t>(std::lround(mosaic_level(layout, picture, x, y)));
}

Status write_mosaic_dng(const std::filesystem::path& path, const MosaicDng& layout,
                        const LinearPicture& picture) {
    // Header, then the one strip of samples, then IFD0 with its values.
    std::vector<std::byte> file{std::byte{'I'}, std::byte{'I'}, std::byte{42}, std::byte{0},
                                std::byte{0},   std::byte{0},   std::byte{0},  std::byte{0}};
    const std::uint32_t strip_offset = 8;
    file.reserve(strip_offset + std::size_t{layout.width} * layout.height * 2 + 4096);
    ReadNoise noise(layout.noise_seed);
    // Sites are visited row by row, which decides the deviate each one receives; another order
    // would change the file's bytes.
    for (std::uint32_t y = 0; y < layout.height; ++y) {
        for (std::uint32_t x = 0; x < layout.width; ++x) {
            std::uint16_t sample = 0;
            if (layout.read_noise > 0.0) {
                const double noisy =
                    mosaic_level(layout, picture, x, y) + layout.read_noise * noise.next();
                // The lower limit is 0, not the black level, so noise in dark areas can fall on
                // both sides of black, as in 510 for a black of 512. Rounding comes after the
                // noise.
                sample = static_cast<std::uint16_t>(
                    std::lround(std::clamp(noisy, 0.0, static_cast<double>(layout.white_level))));
            } else {
                sample = mosaic_sample(layout, picture, x, y);
            }
            // Low byte first, to agree with the "II" mark in the header.
            file.push_back(static_cast<std::byte>(sample & 0xFF));
            file.push_back(static_cast<std::byte>(sample >> 8));
        }
    }
    // Taken before any padding, so the strip's count covers samples only.
    const auto strip_bytes = static_cast<std::uint32_t>(file.size() - strip_offset);
    if (file.size() % 2 != 0) file.push_back(std::byte{0});

    // TIFF wants entries in ascending tag order, and they are appended that way; a new tag belongs
    // at its numeric place.
    std::vector<IfdEntry> e;
    append_long(e, 254, 0);
    append_long(e, 256, layout.width);
    append_long(e, 257, layout.height);
    append_short(e, 258, 16);
    append_short(e, 259, 1);
    append_short(e, 262, 32803);  // colour filter array
    io::detail::append_ascii_entry(e, 271, layout.camera.make);
    io::detail::append_ascii_entry(e, 272, layout.camera.model);
    append_long(e, 273, strip_offset);
    append_short(e, 274, static_cast<std::uint16_t>(layout.orientation));
    append_short(e, 277, 1);
    // Rows per strip equal to the height declares a single strip, which is why one offset and one
    // byte count suffice.
    append_long(e, 278, layout.height);
    append_long(e, 279, strip_bytes);
    append_short(e, 284, 1);
    if (!layout.date_time.empty()) io::detail::append_ascii_entry(e, 306, layout.date_time);
    // Rows come before columns in this tag, the reverse of the usual width and height.
    const std::array<std::uint16_t, 2> repeat{layout.cfa.height(), layout.cfa.width()};
    io::detail::append_short_entry(e, 33421, repeat);
    std::vector<std::uint8_t> pattern;
    for (std::uint32_t y = 0; y < layout.cfa.height(); ++y) {
        for (std::uint32_t x = 0; x < layout.cfa.width(); ++x) {
            pattern.push_back(static_cast<std::uint8_t>(layout.cfa.at(x, y)));
        }
    }
    io::detail::append_byte_entry(e, 33422, pattern);
    // Used both as the DNG version and as the oldest version a reader must support.
    const std::array<std::uint8_t, 4> version{1, 4, 0, 0};
    io::detail::append_byte_entry(e, 50706, version);
    io::detail::append_byte_entry(e, 50707, version);
    io::detail::append_ascii_entry(e, 50708,
                                   fmt::format("{} {}", layout.camera.make, layout.camera.model));
    const std::array<std::uint8_t, 3> plane_colors{0, 1, 2};
    io::detail::append_byte_entry(e, 50710, plane_colors);
    append_short(e, 50711, 1);  // rectangular layout
    // A 1 × 1 repeat means one black level serves all sites.
    const std::array<std::uint16_t, 2> black_repeat{1, 1};
    io::detail::append_short_entry(e, 50713, black_repeat);
    append_long(e, 50714, layout.black_level);
    append_long(e, 50717, layout.white_level);
    // Signed rationals, since a colour matrix has negative elements; the neutral below needs none.
    io::detail::append_srational_entry(e, 50721, layout.color_matrix.elements);
    io::detail::append_rational_entry(e, 50728, layout.as_shot_neutral);
    append_short(e, 50778, 21);  // D65
    if (layout.lens_correction.has_value()) {
        const std::vector<std::byte> opcodes = io::lens_opcodes(*layout.lens_correction);
        // OpcodeList3, the corrections a reader applies after demosaicing.
        io::detail::append_undefined_entry(e, 51022, opcodes);
    }

    // TIFF offsets count from the start of the file, so the directory must be appended at exactly
    // the position given to ifd_bytes. A 1200 × 674 mosaic puts it at 8 + 1617600 = 1617608.
    const auto ifd = static_cast<std::uint32_t>(file.size());
    Result<std::vector<std::byte>> directory = io::detail::ifd_bytes(ifd, std::move(e));
    if (!directory) return std::move(directory).error();
    file.insert(file.end(), directory->begin(), directory->end());
    // Fills the four header bytes left at zero, low byte first, now that the directory's position
    // is known.
    for (int i = 0; i < 4; ++i) file[4 + i] = static_cast<std::byte>((ifd >> (8 * i)) & 0xFF);
    // Nothing touches the disk before this call, so an earlier error leaves an existing file at
    // path as it was.
    return write_file_atomically(path, {std::span<const std::byte>(file)}, ExistingFile::replace);
}

}  // namespace palomir::testing
