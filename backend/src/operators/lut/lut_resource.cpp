/*
 * Turns a parsed table into an immutable resource that the lookup node can share.
 * make_lut_resource validates the table first, then uploads its entries to a device buffer and
 * keeps the table beside it. lut_data pairs such a resource with an amount. Bad arguments come
 * back as errors that name the argument, not as failed checks.
 */
#include "palomir/operators/lut_resource.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>
#include <utility>

namespace palomir::operators {

namespace {

constexpr std::uint32_t k_curves = 1;
constexpr std::uint32_t k_cube = 3;

Error refusal(std::string argument, std::string reason) {
    return invalid_argument(std::move(argument), std::move(reason),
                            "the lookup table cannot be applied");
}

// A size of 33 means 33 entries for curves and 35937 for a cube. The size is widened first so that
// the product is not computed in 32 bits.
std::size_t entry_count(const io::Lut3D& table) {
    const std::size_t size = table.size;
    return table.dimension == k_curves ? size : size * size * size;
}

}  // namespace

Status validate_lut_table(const io::Lut3D& table, color::LutEncoding input,
                          color::LutEncoding output) {
    if (table.dimension != k_curves && table.dimension != k_cube) {
        return refusal("table", "the table is neither curves nor a cube");
    }
    const std::uint32_t largest =
        table.dimension == k_curves ? k_largest_lut_curves : k_largest_lut_cube;
    // The bounds come before entry_count is called, so an oversized table is refused before its
    // size is cubed.
    if (table.size < 2 || table.size > largest) {
        return refusal("table", fmt::format("the size is not from {} to {}", 2, largest));
    }
    // A cube of size 17 has 4913 entries and so must hold 14739 floats. The upload loop relies on
    // this when it indexes the values.
    if (table.values.size() != 3 * entry_count(table)) {
        return refusal("table", "the table does not hold one RGB value per entry");
    }
    for (const float value : table.values) {
        if (!std::isfinite(value)) return refusal("table", "a value is not finite");
    }
    for (std::size_t c = 0; c < 3; ++c) {
        const float low = table.domain_min[c];
        const float high = table.domain_max[c];
        // Equal ends are refused too, because lut_parameters divides by their difference.
        if (!std::isfinite(low) || !std::isfinite(high) || !(high > low)) {
            return refusal("table",
                           "a domain is not finite or its maximum is not above its minimum");
        }
    }
    if (color::lut_encoding_info(input).display && !color::lut_encoding_info(output).display) {
        return refusal("output",
                       "a table from display-referred to scene-referred values has no place in the "
                       "pipeline");
    }
    return {};
}

Result<std::shared_ptr<const LutResource>> make_lut_resource(gpu::Device& device, std::string id,
                                                             io::Lut3D table,
                                                             color::LutEncoding input,
                                                             color::LutEncoding output) {
    if (id.empty()) return refusal("id", "the table has no identifier");
    if (Status valid = validate_lut_table(table, input, output); !valid) return valid.error();
    const std::size_t entries = entry_count(table);
    // Each entry takes four floats, so a cube of size 33 needs 574992 bytes. The fourth float is
    // padding, set to zero.
    Result<gpu::Buffer> buffer = device.create_buffer(entries * 4 * sizeof(float), "lut " + id);
    if (!buffer) return buffer.error();
    std::span<std::byte> bytes = buffer->bytes();
    for (std::size_t e = 0; e < entries; ++e) {
        const float entry[4] = {table.values[3 * e], table.values[3 * e + 1],
                                table.values[3 * e + 2], 0.0f};
        std::memcpy(bytes.data() + e * sizeof entry, entry, sizeof entry);
    }
    // The id and the table are moved only now, after the label and the upload have used them.
    return std::make_shared<const LutResource>(
        LutResource{std::move(id), std::move(table), input, output, std::move(buffer).value()});
}

bool is_rendering_table(const LutResource& resource) {
    return !color::lut_encoding_info(resource.input).display &&
           color::lut_encoding_info(resource.output).display;
}

Result<LutData> lut_data(std::shared_ptr<const LutResource> lut, double amount) {
    if (lut == nullptr) return refusal("lut", "there is no table");
    // NaN and the infinities fail the first test; 0 is refused and 1 is allowed.
    if (!std::isfinite(amount) || !(amount > 0.0) || amount > 1.0) {
        return refusal("amount", "the amount is not above 0 and at most 1");
    }
    return LutData{std::move(lut), amount};
}

}  // namespace palomir::operators
