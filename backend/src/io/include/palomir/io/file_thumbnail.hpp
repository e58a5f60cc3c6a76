#pragma once

// Thumbnails made straight from a photo file before it has been rendered: an
// ordinary picture is scaled down, a RAW file gives up the embedded preview
// that suits the size best. And the colour histogram of a thumbnail.
//
// Free functions without state: any thread, several at once. The caller's
// bytes are only read during the call.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "palomir/foundation/error.hpp"
#include "palomir/io/container.hpp"
#include "palomir/io/thumbnail.hpp"

namespace palomir::io {

// The histogram record of frame analysis; the catalog service copies it into
// the wire message of the same name.
struct FrameHistogram {
    std::uint64_t pixels = 0;  // pixels counted
    std::array<std::uint64_t, 256> red{};
    std::array<std::uint64_t, 256> green{};
    std::array<std::uint64_t, 256> blue{};
    std::array<std::uint64_t, 256> luminance{};
    std::array<std::uint64_t, 3> low{};   // red, green and blue at 0
    std::array<std::uint64_t, 3> high{};  // red, green and blue at 255

    friend bool operator==(const FrameHistogram&, const FrameHistogram&) = default;
};

// The thumbnail of the file of kind `decoder` whose long edge is at most
// `long_edge`. Pictures are turned by `orientation`; RAW files by their
// preview's own orientation. Nothing (success) for a RAW file without a usable
// preview. Errors: invalid_argument for a long edge of 0 or the kind none;
// those of the thumbnail makers and preview readers.
Result<std::optional<Thumbnail>> file_thumbnail(std::span<const std::byte> bytes, FileKind decoder,
                                                std::uint32_t long_edge, std::uint32_t orientation);

// The counts of the thumbnail's pixels that are not fully transparent; all
// zero when its buffer is too short.
FrameHistogram thumbnail_histogram(const Thumbnail& thumbnail);

}  // namespace palomir::io
