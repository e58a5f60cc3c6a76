#pragma once
// The local adjustments the drag benchmarks put on a photo.
#include <string>
#include <utility>

#include "palomir/v1/document.pb.h"

namespace palomir::bench {

// A mask of `exposure`, on at full amount, over one added selection part
// that the caller shapes.
inline palomir::v1::LocalAdjustment exposureMask(std::string id, double exposure) {
    palomir::v1::LocalAdjustment mask;
    mask.set_id(std::move(id));
    mask.set_name("mask");
    mask.set_enabled(true);
    mask.set_amount(100);
    (*mask.mutable_settings())["exposure"] = exposure;
    mask.mutable_selection()->add_parts()->set_mode(palomir::v1::SELECTION_MODE_ADD);
    return mask;
}

}  // namespace palomir::bench
