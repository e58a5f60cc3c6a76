/*
 * Two routes lead from raw samples to the bytes of a picture file: one encodes in memory through
 * the module's writer, the other has libtiff write to a path and reads that file back. Both take
 * packed, interleaved samples such as the pattern function makes, and the colour reference accepts
 * the same layout, so one buffer can be encoded and also serve to compute the expected colours.
 * The helpers keep no state between calls. They return owned vectors, except for the byte view,
 * which borrows from its argument.
 */
#pragma once

// Pictures for the tests of the picture layer: sample patterns, files in every
// format made through the module's own writers or directly with libtiff, Exif
// blocks made byte by byte, and reference colour transforms computed by
// Little CMS itself. Header-only test support.

#include <lcms2.h>
#include <tiffio.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "palomir/io/picture_color.hpp"
#include "picture/color_conversion.hpp"
#include "picture/picture_writers.hpp"
#include "tiff_builder.hpp"

namespace palomir::io::testing {

// Interleaved RGB samples of a smooth pattern (values vary slowly, as in
// photographs, so lossy formats keep them close). 16-bit samples are
// little-endian.
inline std::vector<std::uint8_t> pattern_samples(std::uint32_t width, std::uint32_t height,
                                                 std::uint32_t bits, std::uint32_t channels = 3) {
    const std::uint32_t maximum = bits == 16 ? 65535 : 255;
    // Rows are packed without padding. `bits` must be 8 or 16: a value other than 16 is filled as
    // 8-bit samples.
    std::vector<std::uint8_t> samples(std::size_t{width} * height * channels * bits / 8);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            for (std::uint32_t c = 0; c < channels; ++c) {
                // Positions are taken at pixel centres. Red grows with x, green with y, and blue
                // with their mean, so a swapped channel or a mirrored picture changes the values.
                // A fourth channel is constant.
                const double fx = (x + 0.5) / width;
                const double fy = (y + 0.5) / height;
                double v = c == 0 ? fx : c == 1 ? fy : c == 2 ? 0.5 * (fx + fy) : 1.0;
                // Keeps values between 0.1 and 0.9 of the maximum, away from clipping at either
                // end. For width 4 and x = 0, fx is 0.125, v becomes 0.2 and the 8-bit red sample
                // is 51.
                v = 0.1 + 0.8 * v;
                const auto value = static_cast<std::uint32_t>(std::lround(v * maximum));
                const std::size_t at = (std::size_t{y} * width + x) * channels + c;
                if (bits == 16) {
                    samples[at * 2] = static_cast<std::uint8_t>(value);
                    samples[at * 2 + 1] = static_cast<std::uint8_t>(value >> 8);
                } else {
                    samples[at] = static_cast<std::uint8_t>(value);
                }
            }
        }
    }
    return samples;
}

// Encodes at quality 0.95 through the module's writer. A failed write comes back as an empty
// vector without its error, so a caller recognises failure by emptiness. `samples` must hold width
// * height * channels * bits / 8 bytes, since only its pointer is passed on.
inline std::vector<std::uint8_t> written(PictureFormat format, std::uint32_t width,
                                         std::uint32_t height, std::uint32_t channels,
                                         std::uint32_t bits,
                                         const std::vector<std::uint8_t>& samples,
                                         std::span<const std::uint8_t> icc = {},
                                         std::span<const std::uint8_t> exif = {}) {
    detail::RasterToWrite raster;
    raster.width = width;
    raster.height = height;
    raster.channels = channels;
    raster.bits = bits;
    raster.samples = samples.data();
    raster.quality = 0.95f;
    raster.icc = icc;
    raster.exif = exif;
    Result<std::vector<std::uint8_t>> bytes = detail::write_picture_bytes(format, raster);
    if (!bytes) return {};
    return std::move(*bytes);
}

// The view does not own the bytes: the vector must outlive it, and a temporary passed here lasts
// only to the end of the full expression.
inline std::span<const std::byte> as_bytes(const std::vector<std::uint8_t>& bytes) {
    return std::as_bytes(std::span(bytes));
}

// Little-endian Exif data holding only IFD0 with the given orientation.
inline std::vector<std::uint8_t> exif_with_orientation(std::uint16_t orientation) {
    TiffBuilder builder;
    // 0x0112 is the Orientation tag, stored as a single 16-bit value.
    builder.shorts(0x0112, {orientation});
    const Bytes bytes = builder.build();
    const auto* begin = reinterpret_cast<const std::uint8_t*>(bytes.data());
    // Two pointers in braces select the vector's range constructor, so the bytes are copied out
    // before `bytes` is destroyed.
    return {begin, begin + bytes.size()};
}

// Linear Rec. 2020 values of stored RGB samples computed by Little CMS from
// the profile (or sRGB when it is empty): three doubles a pixel.
inline std::vector<double> reference_linear_rec2020(std::span<const std::uint8_t> icc,
                                                    const std::vector<std::uint8_t>& samples,
                                                    std::uint32_t bits) {
    const std::vector<std::uint8_t> target = detail::linear_icc_profile(color::k_rec2020_primaries);
    cmsHPROFILE input =
        icc.empty() ? cmsCreate_sRGBProfile()
                    : cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size()));
    cmsHPROFILE output =
        cmsOpenProfileFromMem(target.data(), static_cast<cmsUInt32Number>(target.size()));
    // TYPE_RGB_16 reads words in the machine's own byte order, so little-endian samples fit on a
    // little-endian machine.
    cmsHTRANSFORM transform = cmsCreateTransform(input, bits == 16 ? TYPE_RGB_16 : TYPE_RGB_8,
                                                 output, TYPE_RGB_DBL, INTENT_PERCEPTUAL, 0);
    // A pixel takes 3 bytes at 8 bits and 6 at 16. The transform counts in pixels, not in bytes or
    // samples.
    const std::size_t pixels = samples.size() / (3 * bits / 8);
    std::vector<double> values(pixels * 3);
    cmsDoTransform(transform, samples.data(), values.data(), static_cast<cmsUInt32Number>(pixels));
    // These are plain C handles without destructors, so each one has to be released by hand.
    cmsDeleteTransform(transform);
    cmsCloseProfile(input);
    cmsCloseProfile(output);
    return values;
}

// A TIFF file written directly with libtiff, for layouts the module's writer
// does not produce.
struct TiffLayout {
    // The defaults describe a chunky 8-bit RGB picture, which needs 4 * 3 * 3 = 36 bytes of
    // pixels.
    std::uint32_t width = 4;
    std::uint32_t height = 3;
    std::uint16_t photometric = PHOTOMETRIC_RGB;
    std::uint16_t samples_per_pixel = 3;
    std::uint16_t bits = 8;
    std::uint16_t sample_format = SAMPLEFORMAT_UINT;
    std::uint16_t planar = PLANARCONFIG_CONTIG;
    // TIFF's own codes for extra samples are 0 to 2, so the marker cannot collide with them. When
    // one is set, samples_per_pixel must count it as well.
    std::uint16_t extra_sample = 0xFFFF;  // none
    bool tiled = false;
    std::uint16_t orientation = ORIENTATION_TOPLEFT;
    std::vector<std::uint8_t> icc;
};

// `pixels` holds width × height × samples_per_pixel values of `bits`, in
// native order and interleaved; separate planes are cut from it here.
inline std::vector<std::uint8_t> libtiff_file(const TiffLayout& layout,
                                              const std::vector<std::uint8_t>& pixels,
                                              const std::string& path) {
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, layout.width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, layout.height);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, layout.samples_per_pixel);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, layout.bits);
    TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, layout.sample_format);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, layout.photometric);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, layout.planar);
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, layout.orientation);
    if (layout.extra_sample != 0xFFFF)
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &layout.extra_sample);
    if (!layout.icc.empty()) {
        // TIFFSetField is variadic and converts nothing itself: the count must be passed as
        // exactly 32 bits, hence the cast from size_t.
        TIFFSetField(tiff, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(layout.icc.size()),
                     layout.icc.data());
    }
    // Sizes are worked out in whole bytes, so `bits` must be a multiple of 8.
    const std::size_t sample_bytes = layout.bits / 8;
    const std::size_t pixel_bytes = sample_bytes * layout.samples_per_pixel;
    const std::uint16_t planes =
        layout.planar == PLANARCONFIG_SEPARATE ? layout.samples_per_pixel : 1;
    const std::size_t plane_pixel =
        layout.planar == PLANARCONFIG_SEPARATE ? sample_bytes : pixel_bytes;
    // Copies a whole pixel when there is one plane, or just the plane's sample otherwise. With
    // 8-bit RGB of width 4 in separate planes, x = 1, y = 2, plane 1 reads byte (2 * 4 + 1) * 3 +
    // 1 = 28.
    auto value_at = [&](std::uint32_t x, std::uint32_t y, std::uint16_t plane, std::uint8_t* out) {
        const std::uint8_t* from =
            pixels.data() + (std::size_t{y} * layout.width + x) * pixel_bytes;
        if (planes == 1) {
            std::memcpy(out, from, pixel_bytes);
        } else {
            std::memcpy(out, from + plane * sample_bytes, sample_bytes);
        }
    };
    if (layout.tiled) {
        // TIFF requires tile sides to be multiples of 16, so this is the smallest tile.
        TIFFSetField(tiff, TIFFTAG_TILEWIDTH, 16);
        TIFFSetField(tiff, TIFFTAG_TILELENGTH, 16);
        std::vector<std::uint8_t> tile(16 * 16 * plane_pixel);
        for (std::uint16_t plane = 0; plane < planes; ++plane) {
            for (std::uint32_t ty = 0; ty < layout.height; ty += 16) {
                for (std::uint32_t tx = 0; tx < layout.width; tx += 16) {
                    // Tiles are written at full size even where the picture ends inside them.
                    // Clearing first pads the rest with zeros instead of leftovers from the
                    // previous tile: at width 20, the second tile has only 4 columns of picture.
                    std::fill(tile.begin(), tile.end(), 0);
                    for (std::uint32_t y = ty; y < std::min(ty + 16, layout.height); ++y) {
                        for (std::uint32_t x = tx; x < std::min(tx + 16, layout.width); ++x) {
                            value_at(x, y, plane,
                                     tile.data() + ((y - ty) * 16 + (x - tx)) * plane_pixel);
                        }
                    }
                    TIFFWriteTile(tiff, tile.data(), tx, ty, 0, plane);
                }
            }
        }
    } else {
        // Two rows a strip give even the default 3-row picture two strips, the last one short.
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 2);
        std::vector<std::uint8_t> row(layout.width * plane_pixel);
        for (std::uint16_t plane = 0; plane < planes; ++plane) {
            for (std::uint32_t y = 0; y < layout.height; ++y) {
                for (std::uint32_t x = 0; x < layout.width; ++x)
                    value_at(x, y, plane, row.data() + x * plane_pixel);
                TIFFWriteScanline(tiff, row.data(), y, plane);
            }
        }
    }
    // Closing flushes the data and writes the directory, so it must come before the file is read
    // back.
    TIFFClose(tiff);
    std::FILE* file = std::fopen(path.c_str(), "rb");
    std::vector<std::uint8_t> bytes;
    std::uint8_t buffer[4096];
    std::size_t read = 0;
    while ((read = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + read);
    std::fclose(file);
    return bytes;
}

}  // namespace palomir::io::testing
