#pragma once

// The real engine for the end-to-end merge benchmarks: one engine over the
// kernel library with room for 4 GiB, read through the merge's frame reading,
// and merge frames written as camera mosaic DNG files of a linear picture.

#include <cstdint>
#include <filesystem>
#include <memory>

#include "mosaic_dng.hpp"
#include "palomir/engine/engine.hpp"
#include "palomir/foundation/error.hpp"
#include "palomir/merge/engine_frames.hpp"
#include "palomir/merge/merge.hpp"

namespace palomir::merge::bench {

class RealEngine {
  public:
    // An empty engine (frames() must not be used) when it cannot be made;
    // error() says why.
    RealEngine() {
        engine::EngineOptions options;
        options.kernel_library = PALOMIR_KERNELS_PATH;
        options.budgets = engine::memory_budgets(std::uint64_t{4} << 30);
        options.render_options.tile_size = 512;
        Result<std::unique_ptr<engine::Engine>> made = engine::Engine::create(options);
        if (!made.ok()) {
            error_ = describe_error(made.error());
            return;
        }
        engine_ = std::move(made).value();
        frames_ = std::make_unique<EngineFrames>(*engine_);
    }

    bool ok() const { return frames_ != nullptr; }
    const std::string& error() const { return error_; }
    EngineFrames& frames() { return *frames_; }

    // Writes `picture` as a mosaic DNG of `width` x `height` at `path` and
    // returns the merge frame of it with the file's initial document.
    Result<Frame> write_frame(const std::filesystem::path& path, std::uint32_t width,
                              std::uint32_t height,
                              const palomir::testing::LinearPicture& picture) {
        palomir::testing::MosaicDng layout;
        layout.width = width;
        layout.height = height;
        if (Status written = palomir::testing::write_mosaic_dng(path, layout, picture);
            !written.ok()) {
            return std::move(written).error();
        }
        Result<document::EditDocument> document = frames_->initial_document(path);
        if (!document.ok()) {
            return std::move(document).error();
        }
        return Frame{.path = path, .document = std::move(document).value(), .definitions = {}};
    }

  private:
    std::unique_ptr<engine::Engine> engine_;
    std::unique_ptr<EngineFrames> frames_;
    std::string error_;
};

}  // namespace palomir::merge::bench
