#pragma once

// What the five stages of the ratio-corrected demosaicing share: their
// bindings, the checked parameter block and the site colours. Each stage is a
// file of its own, so that its row loops at every register width compile
// apart from the others'.

#include <cmath>
#include <cstdint>

#include "demosaic_rows.hpp"
#include "kernels.hpp"
#include "palomir/kernels/demosaic_rcd.hpp"
#include "palomir/kernels/demosaic_rcd_sites.hpp"

namespace palomir::kernels::rcd_stages {

using shared::DemosaicParameters;

inline constexpr BindingDeclaration k_bindings_1[] = {
    texture_binding(0, BindingAccess::read_only, "mosaic"),
    texture_binding(1, BindingAccess::write_only, "output"),
    constant_binding(0, sizeof(DemosaicParameters), "parameters"),
};

inline constexpr BindingDeclaration k_bindings_2[] = {
    texture_binding(0, BindingAccess::read_only, "first"),
    texture_binding(1, BindingAccess::read_only, "second"),
    texture_binding(2, BindingAccess::write_only, "output"),
    constant_binding(0, sizeof(DemosaicParameters), "parameters"),
};

inline constexpr BindingDeclaration k_bindings_3[] = {
    texture_binding(0, BindingAccess::read_only, "mosaic"),
    texture_binding(1, BindingAccess::read_only, "green"),
    texture_binding(2, BindingAccess::read_only, "diagonal_directions"),
    texture_binding(3, BindingAccess::write_only, "output"),
    constant_binding(0, sizeof(DemosaicParameters), "parameters"),
};

// The block, checked: a Bayer pattern of red, green and blue, an image of at
// least the stages' reach on a side and a finite scale.
inline bool read_parameters(const DispatchRecord& dispatch, DemosaicParameters& p) {
    if (!read_argument(dispatch, 0, p)) return false;
    for (const std::uint32_t c : p.colors) {
        if (c > 2) return false;
    }
    return p.width > k_rcd_reach && p.height > k_rcd_reach && std::isfinite(p.scale) &&
           p.scale >= 1.0f && std::isfinite(p.inverse_scale);
}

// The colour of pixel x of row y.
inline std::uint32_t color_at(const DemosaicParameters& p, std::int64_t x, std::int64_t y) {
    return rcd::site_color(p, x, y);
}

}  // namespace palomir::kernels::rcd_stages
