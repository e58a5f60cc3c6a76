#pragma once

// Checks the source makers share. Any thread.

#include <cstdint>

#include "palomir/foundation/page_aligned_buffer.hpp"

namespace palomir::operators::detail {

// Contract: `samples` holds exactly `count` half floats.
void check_half_samples(const PageAlignedBuffer& samples, std::uint64_t count);

}  // namespace palomir::operators::detail
