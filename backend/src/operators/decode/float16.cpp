/*
 * Narrows 32-bit float samples to half floats for the source makers, and holds the size check they
 * run on half-float samples.
 */
#include <algorithm>
#include <array>
#include <cstring>

#include "palomir/foundation/check.hpp"
#include "palomir/kernels/half.hpp"
#include "palomir/operators/raw_source.hpp"
#include "sample_checks.hpp"

namespace palomir::operators {

// Bytes past the last whole float are dropped: 4099 bytes give 1024 halves.
Result<PageAlignedBuffer> to_float16(std::span<const std::byte> samples) {
    const std::size_t count = samples.size() / sizeof(float);
    Result<PageAlignedBuffer> halves = PageAlignedBuffer::allocate(count * sizeof(std::uint16_t));
    // One return serves a failed allocation and an input without a whole float, which gets the
    // buffer of zero bytes.
    if (!halves || count == 0) return halves;
    auto* out = reinterpret_cast<std::uint16_t*>(halves->data());
    // The bytes need not be aligned for floats: they pass through a block that is.
    std::array<float, 1024> block;
    for (std::size_t done = 0; done < count; done += block.size()) {
        // The last block may be shorter: 1500 floats convert as 1024 and then 476.
        const std::size_t n = std::min(block.size(), count - done);
        std::memcpy(block.data(), samples.data() + done * sizeof(float), n * sizeof(float));
        kernels::floats_to_halves(block.data(), out + done, n);
    }
    return halves;
}

namespace detail {

void check_half_samples(const PageAlignedBuffer& samples, std::uint64_t count) {
    PALOMIR_CHECK(samples.size() == count * sizeof(std::uint16_t),
                  "the samples hold width x height x components half floats");
}

}  // namespace detail

}  // namespace palomir::operators
