#pragma once

// Functions of the noise reduction adjustment. Pure; any thread.

#include <cstdint>
#include <optional>

namespace palomir::adjustments {

// The AI noise reduction amount a camera RAW photo of this ISO speed starts
// with: nothing below ISO 6400, else min(50 + 25 log2(iso / 6400), 100).
std::optional<double> default_ai_denoise_amount(std::uint32_t iso);

}  // namespace palomir::adjustments
