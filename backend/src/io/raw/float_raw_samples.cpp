/*
 * Copies the strips of a floating-point raw image into one buffer of native 32-bit floats. Each
 * value is assembled byte by byte in the file's order, then widened from half precision or taken
 * over bit for bit. Strips are written one after another, so they must be in image order and hold
 * no more than `height` rows together.
 */
#include "raw/float_raw_samples.hpp"

#include <cstring>

#include "picture/half_float.hpp"

namespace palomir::io::detail {
namespace {

template <typename Word>
Word word_at(const std::byte* at, bool little_endian) {
    // Assembling from bytes needs no alignment. Bytes 12 34 (hex) give 0x3412 in little-endian
    // order and 0x1234 in big-endian order.
    Word value = 0;
    for (std::size_t i = 0; i < sizeof(Word); ++i) {
        const std::size_t shift = 8 * (little_endian ? i : sizeof(Word) - 1 - i);
        value |= static_cast<Word>(std::to_integer<Word>(at[i]) << shift);
    }
    return value;
}

}  // namespace

Result<PageAlignedBuffer> read_float_raw_samples(const FloatRawSamples& samples) {
    if (samples.strips.empty()) {
        return Error(samples.damaged ? ErrorCode::decode_failed : ErrorCode::decode_unsupported,
                     "the raw image's floating-point samples cannot be read")
            .with_detail("reason", samples.layout);
    }
    const std::size_t per_row = std::size_t{samples.width} * samples.components;
    Result<PageAlignedBuffer> buffer =
        PageAlignedBuffer::allocate(per_row * samples.height * sizeof(float));
    if (!buffer) return std::move(buffer).error();
    auto* out = reinterpret_cast<float*>(buffer->data());
    const std::size_t unit = samples.bits / 8;
    std::uint64_t row = 0;
    for (const std::span<const std::byte> strip : samples.strips) {
        const std::size_t values = strip.size() / unit;
        const std::byte* at = strip.data();
        float* to = out + row * per_row;
        for (std::size_t i = 0; i < values; ++i, at += unit) {
            if (unit == 2) {
                to[i] = float_from_half(word_at<std::uint16_t>(at, samples.little_endian));
            } else {
                const std::uint32_t bits = word_at<std::uint32_t>(at, samples.little_endian);
                std::memcpy(&to[i], &bits, sizeof bits);
            }
        }
        // Each strip must hold whole rows: the division drops a remainder, and the next strip
        // would then overwrite it.
        row += values / per_row;
    }
    return buffer;
}

}  // namespace palomir::io::detail
