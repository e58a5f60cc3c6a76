#pragma once

// Lookup tables made usable by the pipeline: a table read from a file is
// checked (validate_lut_table), a checked table is uploaded once into a GPU
// buffer as a shared, immutable resource (make_lut_resource), and a resource
// with an amount becomes the data of the lookup-table operator (lut_data).
// is_rendering_table tells whether a table maps scene-referred values to
// display-referred ones.
//
// Functions may be called from any thread (make_lut_resource with a device
// that thread may use). Resources are immutable once made and shared by
// reference count.

#include <memory>
#include <string>

#include "palomir/color/lut_encoding.hpp"
#include "palomir/foundation/error.hpp"
#include "palomir/gpu/device.hpp"
#include "palomir/gpu/memory.hpp"
#include "palomir/io/lut3d.hpp"

namespace palomir::operators {

// The largest number of entries along an axis: of curves and of a cube.
inline constexpr std::uint32_t k_largest_lut_curves = 65536;
inline constexpr std::uint32_t k_largest_lut_cube = 65;

struct LutResource {
    std::string id;
    io::Lut3D table;
    color::LutEncoding input;
    color::LutEncoding output;
    // One float4 (R, G, B, 0) per table entry, in the table's entry order.
    gpu::Buffer buffer;
};

struct LutData {
    std::shared_ptr<const LutResource> lut;
    double amount = 1.0;
};

// The table's kind, size, number of values, their finiteness, its domains
// and the direction of its encodings, in this order. Errors: INVALID_ARGUMENT
// "the lookup table cannot be applied" with argument "table" or "output".
Status validate_lut_table(const io::Lut3D& table, color::LutEncoding input,
                          color::LutEncoding output);

// Checks the identifier and the table, then uploads the entries into a
// buffer named "lut <id>"; the identifier and the table move into the
// resource. Errors: INVALID_ARGUMENT "the lookup table cannot be applied"
// (argument "id" for an empty identifier), validate_lut_table's, and the
// device's buffer creation error, unchanged.
Result<std::shared_ptr<const LutResource>> make_lut_resource(gpu::Device& device, std::string id,
                                                             io::Lut3D table,
                                                             color::LutEncoding input,
                                                             color::LutEncoding output);

// The input side is scene-referred and the output side display-referred.
bool is_rendering_table(const LutResource& resource);

// Errors: INVALID_ARGUMENT "the lookup table cannot be applied" with argument
// "lut" (no resource) or "amount" (not above 0 and at most 1).
Result<LutData> lut_data(std::shared_ptr<const LutResource> lut, double amount);

}  // namespace palomir::operators
