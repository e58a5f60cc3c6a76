#pragma once

// A rendered viewport frame as the application holds it: the decoded Frame
// message, its running number within the host handle, and the picture surface,
// held in use while any copy of the frame exists.

#include <cstdint>
#include <memory>

#include "palomir/palomir_surface.h"
#include "palomir/v1/render.pb.h"

namespace palomir::client {

// Takes a reference to the surface and marks one use; the last holder unmarks
// the use and gives the reference back. Any thread.
class SurfaceUse {
  public:
    explicit SurfaceUse(palomir_surface* surface) : surface_(surface) {
        palomir_surface_retain(surface_);
        palomir_surface_increment_use_count(surface_);
    }
    ~SurfaceUse() {
        palomir_surface_decrement_use_count(surface_);
        palomir_surface_release(surface_);
    }
    SurfaceUse(const SurfaceUse&) = delete;
    SurfaceUse& operator=(const SurfaceUse&) = delete;

    palomir_surface* surface() const { return surface_; }

  private:
    palomir_surface* surface_;
};

struct PalomirFrame {
    PalomirFrame(palomir::v1::Frame metadata, std::uint64_t number, std::shared_ptr<SurfaceUse> use)
        : metadata(std::move(metadata)), number(number), use(std::move(use)) {}

    // Valid while this frame (or a copy) lives; take a reference to keep it longer.
    palomir_surface* surface() const { return use->surface(); }

    palomir::v1::Frame metadata;
    std::uint64_t number;
    std::shared_ptr<SurfaceUse> use;
};

}  // namespace palomir::client
