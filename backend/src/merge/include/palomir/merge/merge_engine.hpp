#pragma once

// The two calls of the rendering engine that merges make: reading a frame's
// light and making a photo's fresh edit document. Merges take the engine
// through this interface, so the engine knows nothing of merges and tests can
// hand a merge an engine of their own.
//
// Threads: both calls block their caller. During read_frame the reading's
// `take` and `progress` run on the engine's render thread, one band at a time,
// while the caller waits, so merge state is never used by two threads at once.

#include <filesystem>
#include <stop_token>

#include "palomir/document/document.hpp"
#include "palomir/engine/engine.hpp"
#include "palomir/engine/library_resources.hpp"
#include "palomir/foundation/error.hpp"

namespace palomir::merge {

using FrameReading = engine::Engine::FrameReading;
using FrameDescription = engine::Engine::FrameDescription;

class MergeEngine {
  public:
    MergeEngine() = default;
    virtual ~MergeEngine() = default;
    MergeEngine(const MergeEngine&) = delete;
    MergeEngine& operator=(const MergeEngine&) = delete;

    // The frame's scene light as it enters the white balance, in the camera's
    // own balance, at the reading's scale (and on its canvas), handed to
    // `take` in bands from the top, each row once. Errors: invalid_argument
    // for a scale outside (0, 1]; decode_unsupported "a picture cannot be
    // merged" for a rendered picture; an error of `take`; a stop request.
    virtual Result<FrameDescription> read_frame(const std::filesystem::path& path,
                                                const document::EditDocument& document,
                                                const engine::LibraryDefinitions& definitions,
                                                FrameReading reading, std::stop_token stop) = 0;

    // A fresh edit document for the photo, its source's defaults.
    virtual Result<document::EditDocument> initial_document(const std::filesystem::path& path) = 0;
};

}  // namespace palomir::merge
