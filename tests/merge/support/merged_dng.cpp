/*
 * Loads a whole file into memory, looks up tags in its first TIFF directory, joins the strips into
 * one run of bytes and turns each byte pair into a float through float_of_half. Absent text and
 * list tags come back empty, so a test can check for them. Strips that don't fit the file or the
 * picture size give no result.
 */
#include "merged_dng.hpp"

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>

#include "palomir/io/tiff_reader.hpp"

namespace palomir::merge::testing {
namespace {

std::vector<std::byte> read_all(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> chars((std::istreambuf_iterator<char>(in)), {});
    std::vector<std::byte> bytes(chars.size());
    // A missing or empty file has no data, and memcpy takes no null pointer.
    if (!chars.empty()) std::memcpy(bytes.data(), chars.data(), chars.size());
    return bytes;
}

}  // namespace

float float_of_half(std::uint16_t half) {
    // Bit 15 is the sign, the next five bits the exponent and the low ten the mantissa.
    const float sign = (half & 0x8000u) != 0 ? -1.0f : 1.0f;
    const int exponent = (half >> 10) & 0x1F;
    const int mantissa = half & 0x3FF;
    if (exponent == 0x1F) {
        return mantissa == 0 ? sign * std::numeric_limits<float>::infinity()
                             : std::numeric_limits<float>::quiet_NaN();
    }
    // Zero and subnormals have no implied leading bit and count in steps of 2^-24. Multiplying by
    // the sign keeps negative zero.
    if (exponent == 0) {
        return sign * std::ldexp(static_cast<float>(mantissa), -24);
    }
    // Adding 1024 restores the implied leading bit, and 25 is the bias of 15 plus the ten mantissa
    // bits. 0x3C00 has exponent 15 and mantissa 0, giving 1024 * 2^-10 = 1.
    return sign * std::ldexp(static_cast<float>(mantissa + 1024), exponent - 25);
}

std::optional<MergedDng> read_merged_dng(const std::filesystem::path& path) {
    const std::vector<std::byte> bytes = read_all(path);
    // A TIFF header takes 8 bytes, the last four of which hold the first directory's offset read
    // below.
    if (bytes.size() < 8) {
        return std::nullopt;
    }
    const io::TiffData data{bytes, 0, true};
    const auto ifd0 = io::detail::reader_of(data).u32(4);
    if (!ifd0) {
        return std::nullopt;
    }
    const auto numbers = [&](std::uint16_t tag) -> std::vector<double> {
        const auto entry = io::find_tiff_entry(data, *ifd0, tag);
        if (!entry.ok() || !entry->has_value()) {
            return {};
        }
        const auto values = io::read_tiff_numbers(data, **entry);
        return values.ok() ? *values : std::vector<double>{};
    };
    const auto text = [&](std::uint16_t tag) -> std::string {
        const auto entry = io::find_tiff_entry(data, *ifd0, tag);
        if (!entry.ok() || !entry->has_value()) {
            return {};
        }
        const auto value = io::read_tiff_text(data, **entry);
        return value.ok() ? *value : std::string();
    };
    const auto one = [&](std::uint16_t tag) {
        const std::vector<double> values = numbers(tag);
        // NaN sets a missing tag apart from a stored 0.
        return values.empty() ? std::nan("") : values[0];
    };
    MergedDng dng;
    dng.width = static_cast<std::uint32_t>(one(256));
    dng.height = static_cast<std::uint32_t>(one(257));
    dng.bits_per_sample = numbers(258);
    dng.sample_format = numbers(339);
    dng.orientation = one(274);
    dng.illuminant = one(50778);
    dng.color_matrix = numbers(50721);
    dng.as_shot_neutral = numbers(50728);
    dng.baseline_exposure = one(50730);
    // Only the tag's presence is noted; its content is not read.
    const auto opcodes = io::find_tiff_entry(data, *ifd0, 51022);
    dng.has_lens_opcodes = opcodes.ok() && opcodes->has_value();
    dng.make = text(271);
    dng.software = text(305);
    const std::vector<double> offsets = numbers(273);
    const std::vector<double> counts = numbers(279);
    // Offsets and counts describe the same strips pairwise, and the loop below indexes both.
    if (offsets.size() != counts.size()) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> samples;
    for (std::size_t s = 0; s < offsets.size(); ++s) {
        const auto start = static_cast<std::size_t>(offsets[s]);
        const auto count = static_cast<std::size_t>(counts[s]);
        // Subtracting instead of adding start and count avoids wrap-around. In a 100-byte file,
        // start 90 with count 20 fails because 20 > 10.
        if (start > bytes.size() || count > bytes.size() - start) {
            return std::nullopt;
        }
        const auto* first = reinterpret_cast<const std::uint8_t*>(bytes.data() + start);
        samples.insert(samples.end(), first, first + count);
    }
    const std::size_t values = std::size_t{dng.width} * dng.height * 3;
    // The strips must hold exactly two bytes a value, which also keeps the loop below in range: 2
    // x 2 pixels need 12 values and 24 bytes.
    if (samples.size() != values * 2) {
        return std::nullopt;
    }
    dng.halves.resize(values);
    dng.light.resize(values);
    for (std::size_t i = 0; i < values; ++i) {
        // The low byte comes first: 00 3C becomes 0x3C00, which is 1.0.
        dng.halves[i] = static_cast<std::uint16_t>(samples[2 * i] | (samples[2 * i + 1] << 8));
        dng.light[i] = float_of_half(dng.halves[i]);
    }
    return dng;
}

}  // namespace palomir::merge::testing
