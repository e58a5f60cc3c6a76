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
    Status dispatch_threadgroups(const ComputePipeline& pipeline,
                                 const DispatchBindings& bindings, GridSize groups,
                                 GridSize threads);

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
