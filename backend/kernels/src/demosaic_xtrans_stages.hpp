#pragma once

// What the seven X-Trans stages share: their bindings and the checked
// parameter block and layout table. The four stages that read the layout are
// files of their own, so that each one's row loops at every register width
// compile apart from the others'.

#include <cstddef>
#include <cstdint>

#include "demosaic_rows.hpp"
#include "kernels.hpp"
#include "palomir/kernels/demosaic_xtrans.hpp"

namespace palomir::kernels::xtrans_stages {

using shared::XTransLayoutTable;
using shared::XTransParameters;

inline constexpr BindingDeclaration k_green_bindings[] = {
    texture_binding(0, BindingAccess::read_only, "mosaic"),
    texture_binding(1, BindingAccess::write_only, "output"),
    constant_binding(0, sizeof(XTransParameters), "parameters"),
    constant_binding(1, sizeof(XTransLayoutTable), "layout"),
};

inline constexpr BindingDeclaration k_solitary_bindings[] = {
    texture_binding(0, BindingAccess::read_only, "mosaic"),
    texture_binding(1, BindingAccess::read_only, "greens"),
    texture_binding(2, BindingAccess::write_only, "output"),
    constant_binding(0, sizeof(XTransParameters), "parameters"),
    constant_binding(1, sizeof(XTransLayoutTable), "layout"),
};

inline constexpr BindingDeclaration k_direction_bindings[] = {
    texture_binding(0, BindingAccess::read_only, "input"),
    texture_binding(1, BindingAccess::write_only, "output"),
    constant_binding(0, sizeof(XTransParameters), "parameters"),
    constant_binding(1, sizeof(XTransLayoutTable), "layout"),
};

// The block, checked: mirror axes within the stages' reach of each edge, so
// that no mirrored coordinate leaves the image, and a direction of 0 to 3.
inline bool read_parameters(const DispatchRecord& dispatch, XTransParameters& p) {
    if (!read_argument(dispatch, 0, p)) return false;
    const auto near = [](std::uint32_t axis, std::uint32_t edge) {
        return axis <= edge && edge - axis < static_cast<std::uint32_t>(k_xtrans_reach);
    };
    return p.width >= 2 * k_xtrans_reach + 2 && p.height >= 2 * k_xtrans_reach + 2 &&
           p.left < static_cast<std::uint32_t>(k_xtrans_reach) && near(p.right, p.width - 1) &&
           p.top < static_cast<std::uint32_t>(k_xtrans_reach) && near(p.bottom, p.height - 1) &&
           p.solitary_column < 3 && p.solitary_row < 3 && p.direction < k_xtrans_directions;
}

// The layout table, checked: colours 0 to 2 and offsets within the reach of
// the green estimates (three times an offset stays within it).
inline bool read_layout(const DispatchRecord& dispatch, XTransLayoutTable& t) {
    if (!read_argument(dispatch, 1, t)) return false;
    for (const std::uint32_t c : t.colors) {
        if (c > 2) return false;
    }
    for (const auto& position : t.offsets) {
        for (const auto& e : position) {
            if (e[0] < -2 || e[0] > 2 || e[1] < -2 || e[1] > 2) return false;
        }
    }
    return true;
}

// Both, for the stages that read the layout.
inline bool read_arguments(const DispatchRecord& dispatch, XTransParameters& p,
                           XTransLayoutTable& t) {
    return read_parameters(dispatch, p) && read_layout(dispatch, t);
}

}  // namespace palomir::kernels::xtrans_stages
