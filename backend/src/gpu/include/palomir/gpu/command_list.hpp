#pragma once

// A CommandList records one batch of device work: compute dispatches and
// texture copies. Recording validates every dispatch against the kernel's
// bindings, copies each dispatch's constant bytes into constant memory of the
// list's own, and orders dispatches and copies that touch the same memory. A
// recording opens with begin() and closes with discard() or with
// CommandQueue::submit_and_wait; then the list may be begun again.
//
// Ownership: the list borrows every pipeline, texture, buffer and residency set
// passed to it; they must outlive the recording's submission or discard.
// Threads: one thread at a time records and submits a list; it takes no lock.

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "palomir/foundation/error.hpp"
#include "palomir/gpu/objects.hpp"

namespace palomir::gpu {

// The most residency sets a list (with its own constant set) or a queue holds.
inline constexpr std::size_t k_max_residency_sets = 32;

// A three-dimensional count: of threads, of threadgroups, or of the threads of
// one threadgroup.
struct GridSize {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    std::uint32_t depth = 1;
};

struct TextureBinding {
    std::uint32_t index = 0;
    const Texture* texture = nullptr;
};

struct BufferBinding {
    std::uint32_t index = 0;
    const Buffer* buffer = nullptr;
    std::uint64_t offset = 0;
};

// Constant data for a buffer index, copied when the dispatch is recorded.
struct BytesBinding {
    std::uint32_t index = 0;
    std::span<const std::byte> bytes;
};

// Texture indices and buffer indices are separate; buffers and constants share
// the buffer indices. The spans need to be valid for the call only.
struct DispatchBindings {
    std::span<const TextureBinding> textures;
    std::span<const BufferBinding> buffers;
    std::span<const BytesBinding> constants;
};

// A transient texture of a row pass and the row of the pass's row space its
// texel row 0 is.
struct RowPassTexture {
    const Texture* texture = nullptr;
    std::int64_t row_origin = 0;
};

struct TextureRegion {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

class CommandList {
  public:
    struct Impl;
    explicit CommandList(std::unique_ptr<Impl> impl);
    CommandList(CommandList&& other) noexcept;
    // Discards a recording open on this list first.
    CommandList& operator=(CommandList&& other) noexcept;
    // Discards a recording still open.
    ~CommandList();

    void begin();
    void discard();
    // Makes the set's resources usable by this recording (at most 31 sets).
    void use_residency_set(const ResidencySet& set);

    // `grid` counts threads; threadgroups take the pipeline's default shape,
    // cut down to the grid. Errors: OUT_OF_MEMORY when constant memory cannot
    // grow. Binding mistakes are contract failures.
    Status dispatch(const ComputePipeline& pipeline, const DispatchBindings& bindings,
                    GridSize grid);
    // `groups` counts threadgroups of `threads` threads each. Errors as
    // dispatch(), and INVALID_ARGUMENT when a threadgroup holds more threads
    // than the kernel allows (then nothing is recorded).
    Status dispatch_threadgroups(const ComputePipeline& pipeline, const DispatchBindings& bindings,
                                 GridSize groups, GridSize threads);

    // A row pass: the dispatches recorded from begin_row_pass to end_row_pass,
    // which the device may run band by band, each band of rows going through
    // all of them while it is still in cache, instead of one whole dispatch
    // after another. The caller promises what makes that order give the same
    // results: every thread computes on its own (no threadgroup cooperation);
    // in a row space the pass's textures share, thread row r of dispatch i is
    // row `row_origins[i] + r`, and of the textures the pass's dispatches
    // write, it writes only that row, and reads only that row of those an
    // earlier dispatch of the pass wrote. Textures the pass reads without
    // writing them may be read anywhere. The `transient` textures are written
    // and read only by the pass's dispatches, each row written before it is
    // read: their contents are undefined after the pass, and the device may
    // keep their rows in band memory of its own, never touching the textures'
    // bytes (which may then be shared with other textures). Only dispatches
    // may be recorded inside a pass (contract), one pass at a time.
    void begin_row_pass();
    // Contracts: a pass is open; one origin per dispatch recorded since it
    // opened; every transient texture is bound by a dispatch of the pass,
    // first at an index the kernel writes.
    void end_row_pass(std::span<const std::int64_t> row_origins,
                      std::span<const RowPassTexture> transient);

    // Whole-texture copy between textures of equal size and format.
    void copy(const Texture& from, const Texture& to);
    // Copy of a rectangle between textures of the same format.
    void copy(const Texture& from, const TextureRegion& region, const Texture& to,
              std::uint32_t destination_x, std::uint32_t destination_y);

    bool is_recording() const;
    const std::string& name() const;

  private:
    friend struct detail::ImplAccess;
    std::unique_ptr<Impl> impl_;
};

}  // namespace palomir::gpu
