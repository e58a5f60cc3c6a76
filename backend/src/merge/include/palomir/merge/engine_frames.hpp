#pragma once

// The merges' view of the real rendering engine: its frame reading and its
// fresh documents, unchanged.
//
// Threads: as the engine's blocking calls (never on the render thread).

#include <filesystem>
#include <stop_token>
#include <utility>

#include "palomir/engine/engine.hpp"
#include "palomir/merge/merge_engine.hpp"

namespace palomir::merge {

class EngineFrames final : public MergeEngine {
  public:
    explicit EngineFrames(engine::Engine& engine) : engine_(engine) {}

    Result<FrameDescription> read_frame(const std::filesystem::path& path,
                                        const document::EditDocument& document,
                                        const engine::LibraryDefinitions& definitions,
                                        FrameReading reading, std::stop_token stop) override {
        return engine_.read_frame(path, document, definitions, std::move(reading), std::move(stop));
    }

    Result<document::EditDocument> initial_document(const std::filesystem::path& path) override {
        return engine_.initial_document(path);
    }

  private:
    engine::Engine& engine_;
};

}  // namespace palomir::merge
