#pragma once

// The colour profile and baseline exposure a DNG file records in its first
// directory (IFD0), read from the file's bytes in memory and checked strictly.
// Nothing here decodes pixels.
//
// A free function without state over bytes the caller owns: any thread, any
// number at once. The returned values own their data.

#include <cstddef>
#include <optional>
#include <span>

#include "palomir/foundation/error.hpp"
#include "palomir/io/dng_profile.hpp"

namespace palomir::io {

struct DngRenderingData {
    // Empty when the file has no ColorMatrix1.
    std::optional<DngColorProfile> profile;
    // Stops: BaselineExposure plus BaselineExposureOffset, each 0 when absent.
    double baseline_exposure = 0.0;

    friend bool operator==(const DngRenderingData&, const DngRenderingData&) = default;
};

// Reads the colour tags of IFD0 of a whole DNG file. Fails with decode_failed
// ("the DNG data are not usable: ...") for data that break the format, and with
// decode_unsupported ("the DNG data are not supported: ...") for a profile of
// other than three colours or of three illuminants; both carry the detail
// "reason".
Result<DngRenderingData> read_dng_rendering_data(std::span<const std::byte> file);

}  // namespace palomir::io
