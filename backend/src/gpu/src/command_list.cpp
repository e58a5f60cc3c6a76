/*
 * Records dispatches, barriers, copies and row passes as commands in the vector of the list's
 * allocator. A recording starts with begin(), which resets that vector, the constant chunks and
 * the encoder, and ends through finish_submission or a discard; both go through close_recording,
 * which releases the residency sets and clears the tracking state. Each dispatch is checked
 * against its pipeline's bindings, written into one reused argument table, given a barrier if it
 * conflicts with earlier work, and then stored with a snapshot of that table. Between
 * begin_row_pass and end_row_pass dispatches are recorded as usual, then folded into a single
 * command.
 */
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "metal_objects.hpp"
#include "worker_pool.hpp"

namespace palomir::gpu {

namespace {

constexpr std::size_t k_constant_alignment = 16;
constexpr std::size_t k_constant_chunk_bytes = 65536;

// Both tests compare with the opposite access, so read_write counts as a read and as a write.
bool reads(BindingAccess access) { return access != BindingAccess::write; }
bool writes(BindingAccess access) { return access != BindingAccess::read; }

std::string invalid_dispatch(const ComputePipeline::Impl& pipeline, std::string inner) {
    return fmt::format("invalid dispatch of kernel '{}': {}", pipeline.name, inner);
}

Error creation_error(std::string_view what, const std::string& name, const std::string& reason) {
    return Error(ErrorCode::internal,
                 fmt::format("cannot create {} for command list '{}': {}", what, name, reason))
        .with_detail("command_list", name)
        .with_detail("reason", reason);
}

// Makes one chunk of constant memory and enters it in the list's constants_set, but leaves adding
// it to constant_chunks to the caller. It needs the list's core, name and constants_set to be in
// place already.
Result<detail::ConstantChunk> new_constant_chunk(const CommandList::Impl& list, std::size_t size) {
    std::optional<PageAlignedBuffer> memory;
    if (!list.core->fault(FaultPoint::constant_memory)) {
        memory = detail::allocate_device_memory(size);
    }
    if (!memory) {
        return Error(ErrorCode::out_of_memory,
                     fmt::format("cannot allocate {} bytes of constant memory for command list "
                                 "'{}'",
                                 size, list.name))
            .with_detail("requested_bytes", static_cast<std::int64_t>(size));
    }
    auto buffer = std::make_shared<detail::BufferMemory>();
    buffer->label = fmt::format("{} constants", list.name);
    buffer->contents = memory->data();
    // The chunk's length is the size asked for, so the rounding of the mapping
    // to whole pages never changes where constants go.
    buffer->mapped = size;
    buffer->memory = std::make_shared<const PageAlignedBuffer>(std::move(*memory));
    // Has to come before the move in the return below, which empties `buffer`.
    list.constants_set->allocations.try_emplace(buffer.get(), buffer);
    return detail::ConstantChunk{std::move(buffer), 0};
}

// Copies `bytes` into constant memory; the address they were given.
Result<std::byte*> allocate_constants(CommandList::Impl& list, std::span<const std::byte> bytes) {
    // Empty bytes still take one byte, so the binding gets a real address inside a chunk.
    const std::size_t n = std::max<std::size_t>(bytes.size(), 1);
    for (;;) {
        // The search only moves forward: a chunk skipped because one large constant did not fit is
        // not tried again until begin() resets current_chunk.
        for (; list.current_chunk < list.constant_chunks.size(); ++list.current_chunk) {
            detail::ConstantChunk& chunk = list.constant_chunks[list.current_chunk];
            // With 20 bytes used, the next constant starts at 32; 100 bytes there bring `used` to
            // 132, and the one after starts at 144.
            const std::size_t a = align_up(chunk.used, k_constant_alignment);
            const std::size_t length = chunk.buffer->length();
            // The first test guards the unsigned subtraction, since rounding up can pass the
            // chunk's end: in a 100-byte chunk with 99 bytes used, `a` is 112.
            if (length >= a && length - a >= n) {
                if (!bytes.empty())
                    std::memcpy(chunk.buffer->contents + a, bytes.data(), bytes.size());
                chunk.used = a + n;
                return chunk.buffer->contents + a;
            }
        }
        // A constant larger than the usual chunk gets a chunk of its own size: 70001 bytes ask for
        // 70016, while 100 bytes ask for 65536.
        const std::size_t size =
            std::max(align_up(n, k_constant_alignment), k_constant_chunk_bytes);
        Result<detail::ConstantChunk> chunk = new_constant_chunk(list, size);
        if (!chunk) return std::move(chunk).error();
        list.constant_chunks.push_back(std::move(chunk).value());
        // The loop then runs once more and succeeds in the new chunk, which is empty and at least
        // `n` bytes long.
        list.current_chunk = list.constant_chunks.size() - 1;
    }
}

// Appends a barrier if the coming command conflicts with anything recorded since the last one,
// then notes the command's own accesses. It must run before that command is appended, so that the
// barrier lies between the two. If one dispatch writes T and the next reads it, a barrier goes
// between them; a third that also reads T needs none; a fourth that writes T gets one, because T
// was read since the last barrier.
void barrier_step(CommandList::Impl& list, std::span<const detail::ResourceAccess> accesses) {
    bool hazard = false;
    bool via_heap = false;
    for (const detail::ResourceAccess& access : accesses) {
        // Any access after a write is a conflict, whether it reads or writes. Reads after reads
        // are not.
        const bool after_write = detail::contains(list.written_since_barrier, access.tracked);
        const bool write_after_read =
            access.writes && detail::contains(list.read_since_barrier, access.tracked);
        if (after_write || write_after_read) {
            hazard = true;
            // One conflicting access to heap memory is enough to choose the wider value for the
            // whole barrier; heap accesses without a conflict do not count.
            via_heap = via_heap || access.via_heap;
        }
    }
    if (hazard) {
        list.encoder->barrier(via_heap ? 3 : 1);
        // The barrier orders everything before it, so both lists start again, and the accesses
        // added below belong to the command after it.
        list.read_since_barrier.clear();
        list.written_since_barrier.clear();
    }
    // Noted only after all accesses were tested, so the bindings of one command never conflict
    // with each other here.
    for (const detail::ResourceAccess& access : accesses) {
        if (access.reads && !detail::contains(list.read_since_barrier, access.tracked)) {
            list.read_since_barrier.push_back(access.tracked);
        }
        if (access.writes && !detail::contains(list.written_since_barrier, access.tracked)) {
            list.written_since_barrier.push_back(access.tracked);
        }
    }
}

// Describes one texture use for barrier_step. The tracked key comes from the texture's memory
// rather than from the handle, because conflicts are about bytes.
detail::ResourceAccess texture_access(const Texture::Impl& texture, BindingAccess access) {
    const detail::TextureMemory& memory = *texture.texture;
    return {memory.tracked(), reads(access), writes(access), memory.heap != nullptr};
}

// Contract checks for the texture bindings of a dispatch. For each one the order matters: the
// texture and the declared binding must be known to exist before their usage and access are read.
void check_texture_bindings(const ComputePipeline::Impl& pipeline,
                            std::span<const TextureBinding> textures) {
    for (std::size_t position = 0; position < textures.size(); ++position) {
        const TextureBinding& binding = textures[position];
        PALOMIR_CHECK(binding.texture != nullptr,
                      invalid_dispatch(pipeline, fmt::format("the texture binding at index {} has "
                                                             "no texture",
                                                             binding.index)));
        const KernelBinding* declared = pipeline.find_binding(BindingKind::texture, binding.index);
        PALOMIR_CHECK(declared != nullptr,
                      invalid_dispatch(pipeline, fmt::format("the kernel declares no texture at "
                                                             "index {}",
                                                             binding.index)));
        // Looks only at the bindings before this one, so a repeated index is reported at its
        // second appearance.
        PALOMIR_GPU_CHECK(
            "!std::ranges::contains(textures.first(position), binding.index, "
            "&TextureBinding::index)",
            !detail::contains(textures.first(position), binding.index, &TextureBinding::index),
            invalid_dispatch(
                pipeline, fmt::format("texture index {} is bound more than once", binding.index)));
        const TextureDescriptor& texture = detail::checked_impl(*binding.texture).descriptor;
        // The declared access decides, not what the kernel is known to touch: a read_write
        // argument passes only with shader_read_write usage, since this check rules out
        // shader_write and the next rules out shader_read.
        PALOMIR_CHECK(
            !reads(declared->access) || texture.usage != TextureUsage::shader_write,
            invalid_dispatch(pipeline, fmt::format("texture '{}' at index {} ('{}') is read by the "
                                                   "kernel, but its usage does not allow shader "
                                                   "reads",
                                                   texture.name, binding.index, declared->name)));
        PALOMIR_CHECK(
            !writes(declared->access) || texture.usage != TextureUsage::shader_read,
            invalid_dispatch(pipeline, fmt::format("texture '{}' at index {} ('{}') is written by "
                                                   "the kernel, but its usage does not allow "
                                                   "shader writes",
                                                   texture.name, binding.index, declared->name)));
        // The count includes this binding itself, hence 1. A texture that is only read may be
        // bound at several indices; one that is written may not appear anywhere else in the
        // dispatch.
        PALOMIR_CHECK(
            !writes(declared->access) ||
                std::ranges::count(textures, binding.texture, &TextureBinding::texture) == 1,
            invalid_dispatch(pipeline, fmt::format("texture '{}' is written at index {} ('{}') "
                                                   "and also bound at another index",
                                                   texture.name, binding.index, declared->name)));
    }
}

void check_buffer_bindings(const ComputePipeline::Impl& pipeline,
                           std::span<const BufferBinding> buffers,
                           std::span<const BytesBinding> constants) {
    // Shared by both loops, because buffers and constant bytes fill the same table of buffer
    // indices: a buffer at index 2 and constant bytes at index 2 would overwrite each other.
    std::vector<std::uint32_t> indices;
    for (const BufferBinding& binding : buffers) {
        PALOMIR_CHECK(binding.buffer != nullptr,
                      invalid_dispatch(pipeline, fmt::format("the buffer binding at index {} has "
                                                             "no buffer",
                                                             binding.index)));
        const std::uint32_t index = binding.index;
        const KernelBinding* declared = pipeline.find_binding(BindingKind::buffer, index);
        PALOMIR_CHECK(
            declared != nullptr,
            invalid_dispatch(pipeline,
                             fmt::format("the kernel declares no buffer at index {}", index)));
        PALOMIR_GPU_CHECK(
            "!std::ranges::contains(indices, index)", !detail::contains(indices, index),
            invalid_dispatch(pipeline,
                             fmt::format("buffer index {} is bound more than once", index)));
        indices.push_back(index);
        const Buffer::Impl& buffer = detail::checked_impl(*binding.buffer);
        const std::uint64_t size = buffer.size;
        // An offset equal to the size is allowed and leaves zero bytes. The check also keeps `size
        // - binding.offset` below from wrapping around.
        PALOMIR_CHECK(binding.offset <= size,
                      invalid_dispatch(pipeline, fmt::format("offset {} is beyond the end of "
                                                             "buffer '{}' ({} bytes)",
                                                             binding.offset, buffer.name, size)));
        // Only room for one element is required, since the element count a kernel reads is not
        // part of its binding. A 64-byte buffer at offset 48 leaves 16 bytes: enough for a 16-byte
        // element, too few for a 32-byte one. An argument the kernel does not use may have less.
        PALOMIR_CHECK(
            !declared->used || size - binding.offset >= declared->data_size,
            invalid_dispatch(pipeline,
                             fmt::format("buffer '{}' at index {} ('{}') holds {} bytes "
                                         "after offset {}, less than one {}-byte element",
                                         buffer.name, index, declared->name, size - binding.offset,
                                         binding.offset, declared->data_size)));
    }
    for (const BytesBinding& binding : constants) {
        const std::uint32_t index = binding.index;
        const KernelBinding* declared = pipeline.find_binding(BindingKind::buffer, index);
        PALOMIR_CHECK(
            declared != nullptr,
            invalid_dispatch(pipeline,
                             fmt::format("the kernel declares no buffer at index {}", index)));
        PALOMIR_GPU_CHECK(
            "!std::ranges::contains(indices, index)", !detail::contains(indices, index),
            invalid_dispatch(pipeline,
                             fmt::format("buffer index {} is bound more than once", index)));
        indices.push_back(index);
        // Constant bytes are a copy in the list's own chunk, so a kernel's writes to them would
        // not reach the caller's data.
        PALOMIR_CHECK(declared->access == BindingAccess::read,
                      invalid_dispatch(pipeline, fmt::format("constant bytes are bound at index {} "
                                                             "to '{}', which the kernel may write",
                                                             index, declared->name)));
        // A data_size of 0 skips the test and keeps the remainder from dividing by zero. With
        // 16-byte elements, 48 bytes pass as three and 40 are refused.
        PALOMIR_CHECK(
            declared->data_size == 0 || binding.bytes.size() % declared->data_size == 0,
            invalid_dispatch(pipeline, fmt::format("the constant bytes at index {} ('{}') are {} "
                                                   "bytes, not a whole number of {}-byte elements",
                                                   index, declared->name, binding.bytes.size(),
                                                   declared->data_size)));
    }
}

// Requires a binding for each argument the kernel touches. The argument table is not cleared
// between dispatches, so a forgotten one would otherwise take whatever an earlier dispatch left at
// that index.
void check_used_bindings(const ComputePipeline::Impl& pipeline, const DispatchBindings& bindings) {
    for (const KernelBinding& declared : pipeline.bindings) {
        if (!declared.used) continue;
        const bool bound =
            declared.kind == BindingKind::texture
                ? detail::contains(bindings.textures, declared.index, &TextureBinding::index)
                : detail::contains(bindings.buffers, declared.index, &BufferBinding::index) ||
                      detail::contains(bindings.constants, declared.index, &BytesBinding::index);
        PALOMIR_CHECK(
            bound,
            invalid_dispatch(
                pipeline, fmt::format("{} argument '{}' at index {} is used by the "
                                      "kernel but not bound",
                                      declared.kind == BindingKind::texture ? "texture" : "buffer",
                                      declared.name, declared.index)));
    }
}

// Checks the bindings, fills the argument table, records any barrier and points the encoder at the
// pipeline's state. The caller appends the dispatch itself right after. All contract checks come
// first, so that the code below can use find_binding's result without testing it for null.
Status prepare_dispatch(CommandList::Impl& list, const ComputePipeline::Impl& pipeline,
                        const DispatchBindings& bindings) {
    check_texture_bindings(pipeline, bindings.textures);
    check_buffer_bindings(pipeline, bindings.buffers, bindings.constants);
    check_used_bindings(pipeline, bindings);

    detail::ArgumentTable& table = *list.argument_table;
    for (const BytesBinding& binding : bindings.constants) {
        Result<std::byte*> address = allocate_constants(list, binding.bytes);
        // Running out of constant memory is the one error returned here. It leaves before any
        // resource, access or barrier is recorded, so the command vector is unchanged; constants
        // already copied stay in their chunk until the next begin().
        if (!address) return std::move(address).error();
        table.buffers[binding.index] = {*address, binding.bytes.size()};
    }
    std::vector<detail::ResourceAccess> accesses;
    accesses.reserve(bindings.textures.size() + bindings.buffers.size());
    for (const TextureBinding& binding : bindings.textures) {
        const Texture::Impl& texture = detail::checked_impl(*binding.texture);
        const detail::TextureMemory& memory = *texture.texture;
        table.textures[binding.index] = {memory.base, memory.bytes_per_row, memory.width,
                                         memory.height,
                                         static_cast<kernels::PixelFormat>(memory.format)};
        // Collected for the whole recording, with the heap beside the texture because a resident
        // heap makes its textures resident too. Constant chunks are not listed here, as
        // new_constant_chunk puts them into constants_set.
        list.used_resources.push_back(
            {memory.resident(), memory.heap.get(), "texture", texture.descriptor.name});
        const KernelBinding* declared = pipeline.find_binding(BindingKind::texture, binding.index);
        accesses.push_back(texture_access(texture, declared->access));
    }
    for (const BufferBinding& binding : bindings.buffers) {
        const Buffer::Impl& buffer = detail::checked_impl(*binding.buffer);
        // The kernel sees the buffer from the offset on, with the remaining length: offset 48 of
        // 64 bytes gives a 16-byte entry.
        table.buffers[binding.index] = {buffer.buffer->contents + binding.offset,
                                        buffer.size - binding.offset};
        list.used_resources.push_back({buffer.buffer.get(), nullptr, "buffer", buffer.name});
        const KernelBinding* declared = pipeline.find_binding(BindingKind::buffer, binding.index);
        accesses.push_back(
            {buffer.buffer.get(), reads(declared->access), writes(declared->access), false});
    }
    // All accesses go in together, so a dispatch gets at most one barrier, ahead of its command.
    barrier_step(list, accesses);
    list.encoder->state = pipeline.state;
    list.encoder->table = list.argument_table.get();
    return {};
}

// Remembers which textures a dispatch of the open row pass binds, and
// whether it writes them, so the pass can find its transient textures.
void note_pass_dispatch(CommandList::Impl& list, const ComputePipeline::Impl& pipeline,
                        std::span<const TextureBinding> textures) {
    // Outside a row pass nothing is remembered.
    if (!list.row_pass_start) return;
    for (const TextureBinding& binding : textures) {
        const KernelBinding* declared = pipeline.find_binding(BindingKind::texture, binding.index);
        // row_pass_dispatches is still the number of the current dispatch here, counted from 0. It
        // matches the dispatch's position in RowPassCommand::dispatches, so it may only be raised
        // once per recorded dispatch and after its bindings are stored.
        list.row_pass_bindings.push_back({list.row_pass_dispatches, binding.index,
                                          detail::checked_impl(*binding.texture).texture.get(),
                                          writes(declared->access)});
    }
    ++list.row_pass_dispatches;
}

// Common end of a submitted and a discarded recording. It leaves the allocator's commands and the
// constant chunks alone; begin() resets those.
void close_recording(CommandList::Impl& list) {
    list.row_pass_start.reset();
    list.row_pass_dispatches = 0;
    list.row_pass_bindings.clear();
    // Undoes the fetch_add of use_residency_set, once per set, and therefore has to run before the
    // vector is cleared.
    for (const ResidencySet::Impl* set : list.residency_sets) set->attachments.fetch_sub(1);
    list.residency_sets.clear();
    list.used_resources.clear();
    list.read_since_barrier.clear();
    list.written_since_barrier.clear();
    list.recording = false;
}

void discard_recording(CommandList::Impl& list) {
    PALOMIR_CHECK(list.recording, "CommandList::discard requires a recording started with begin()");
    // The encoder writes through command_buffer->allocator, so it is ended before that pointer is
    // cleared.
    list.end_encoding();
    list.command_buffer->open = false;
    list.command_buffer->allocator = nullptr;
    list.allocator->commands.clear();
    close_recording(list);
}

bool fits(std::uint32_t offset, std::uint32_t extent, std::uint32_t limit) {
    // The sum is taken in 64 bits: offset 4294967295 with extent 1 would wrap to 0 in 32 bits and
    // seem to fit. With limit 16, offset 10 accepts extent 6 and refuses 7; an extent of 0 is
    // refused everywhere.
    return extent > 0 && std::uint64_t{offset} + extent <= limit;
}

// Shared last step of both copies, run after their checks. A copy counts as a read of `from` and a
// write of `to`, so it is ordered against dispatches by the same barrier tracking.
void record_copy(CommandList::Impl& list, const Texture::Impl& from, const Texture::Impl& to,
                 const TextureRegion& region, std::uint32_t destination_x,
                 std::uint32_t destination_y) {
    list.used_resources.push_back(
        {from.texture->resident(), from.texture->heap.get(), "texture", from.descriptor.name});
    list.used_resources.push_back(
        {to.texture->resident(), to.texture->heap.get(), "texture", to.descriptor.name});
    const detail::ResourceAccess accesses[] = {texture_access(from, BindingAccess::read),
                                               texture_access(to, BindingAccess::write)};
    // Before the copy is appended, so that the barrier precedes it.
    barrier_step(list, accesses);
    list.encoder->copy({from.texture, to.texture, region, destination_x, destination_y});
}

void copy_whole(CommandList::Impl& list, const Texture::Impl& from, const Texture::Impl& to) {
    PALOMIR_CHECK(list.recording, "CommandList::copy requires a recording started with begin()");
    PALOMIR_CHECK(&from != &to, "CommandList::copy needs two distinct textures");
    PALOMIR_CHECK(from.descriptor.width == to.descriptor.width &&
                      from.descriptor.height == to.descriptor.height &&
                      from.descriptor.format == to.descriptor.format,
                  fmt::format("CommandList::copy: textures '{}' ({}x{}) and '{}' ({}x{}) differ in "
                              "size or pixel format",
                              from.descriptor.name, from.descriptor.width, from.descriptor.height,
                              to.descriptor.name, to.descriptor.width, to.descriptor.height));
    record_copy(list, from, to, {0, 0, from.descriptor.width, from.descriptor.height}, 0, 0);
}

// Both rectangles use the region's extent, since copies do not scale. The first check already
// refuses an empty region, so the second can fail only because the destination is too small.
void copy_region(CommandList::Impl& list, const Texture::Impl& from, const TextureRegion& region,
                 const Texture::Impl& to, std::uint32_t destination_x,
                 std::uint32_t destination_y) {
    PALOMIR_CHECK(list.recording, "CommandList::copy requires a recording started with begin()");
    PALOMIR_CHECK(&from != &to, "CommandList::copy needs two distinct textures");
    PALOMIR_CHECK(from.descriptor.format == to.descriptor.format,
                  fmt::format("CommandList::copy: textures '{}' and '{}' differ in pixel format",
                              from.descriptor.name, to.descriptor.name));
    PALOMIR_CHECK(fits(region.x, region.width, from.descriptor.width) &&
                      fits(region.y, region.height, from.descriptor.height),
                  fmt::format("CommandList::copy: region {}x{} at ({}, {}) is empty or exceeds "
                              "texture '{}' ({}x{})",
                              region.width, region.height, region.x, region.y, from.descriptor.name,
                              from.descriptor.width, from.descriptor.height));
    PALOMIR_CHECK(fits(destination_x, region.width, to.descriptor.width) &&
                      fits(destination_y, region.height, to.descriptor.height),
                  fmt::format("CommandList::copy: {}x{} pixels at ({}, {}) exceed texture '{}' "
                              "({}x{})",
                              region.width, region.height, destination_x, destination_y,
                              to.descriptor.name, to.descriptor.width, to.descriptor.height));
    record_copy(list, from, to, region, destination_x, destination_y);
}

kernels::Size3 size3(GridSize size) { return {size.width, size.height, size.depth}; }

// Division rounded up: 100 threads in groups of 32 need 3 + 1 = 4 groups. Testing the remainder
// avoids adding `per_group - 1`, which could overflow for a large thread count. `per_group` must
// not be 0.
std::uint32_t groups_along(std::uint32_t threads, std::uint32_t per_group) {
    return threads / per_group + (threads % per_group != 0 ? 1 : 0);
}

}  // namespace

// Can be called again without effect, because the encoder is gone after the first call.
void CommandList::Impl::end_encoding() {
    if (encoder) encoder->end_encoding();
    encoder.reset();
}

// Returns the list to its idle state after a submission, so that begin() can be called again.
void CommandList::Impl::finish_submission() {
    command_buffer->open = false;
    command_buffer->allocator = nullptr;
    command_buffer->residency_sets.clear();
    close_recording(*this);
}

// Stores the encoder's current state and table as one command, so prepare_dispatch must have set
// both for this dispatch.
void detail::ComputeEncoder::dispatch(kernels::Size3 groups, kernels::Size3 threads,
                                      kernels::Extent3 grid) {
    // A record holds the whole argument table, some kilobytes: it is filled
    // where the list keeps it rather than copied there.
    DispatchCommand& command = std::get<DispatchCommand>(
        buffer->allocator->commands.emplace_back(std::in_place_type<DispatchCommand>));
    command.state = state;
    command.record.grid = grid;
    command.record.groups = groups;
    command.record.threads_per_group = threads;
    // Points into the pipeline state instead of copying the constants, so the state has to stay
    // alive as long as the command.
    command.record.constants = state->constants.data();
    command.record.constant_count = static_cast<std::uint32_t>(state->constants.size());
    // The table is copied because the next dispatch writes into the same one; a pointer to it
    // would make earlier commands see later bindings.
    std::memcpy(command.record.textures, table->textures, sizeof table->textures);
    std::memcpy(command.record.buffers, table->buffers, sizeof table->buffers);
}

void detail::ComputeEncoder::barrier(std::uint32_t visibility) {
    buffer->allocator->commands.emplace_back(BarrierCommand{visibility});
}

void detail::ComputeEncoder::copy(const CopyCommand& copy) {
    buffer->allocator->commands.emplace_back(copy);
}

CommandList::CommandList(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {
    PALOMIR_CHECK(impl_ != nullptr && impl_->command_buffer,
                  "a CommandList needs device command objects");
}

// The encoder's raw pointers lead to objects that the Impl holds on the heap, so a recording goes
// on undisturbed when its handle is moved.
CommandList::CommandList(CommandList&& other) noexcept = default;

CommandList& CommandList::operator=(CommandList&& other) noexcept {
    if (this == &other) return *this;
    // An open recording of the overwritten list is discarded first; otherwise the sets it uses
    // would keep their attachment count for good. A recording in `other` is taken over and stays
    // open.
    if (impl_ != nullptr && impl_->recording) discard_recording(*impl_);
    impl_ = std::move(other.impl_);
    return *this;
}

CommandList::~CommandList() {
    // A moved-from list has no Impl and nothing to discard.
    if (impl_ != nullptr && impl_->recording) discard_recording(*impl_);
}

void CommandList::begin() {
    Impl& list = detail::checked_impl(*this);
    PALOMIR_CHECK(!list.recording, "CommandList::begin: the list is already recording");
    list.allocator->commands.clear();
    // The encoder reaches the command vector through this pointer, so it must be set before
    // anything is recorded.
    list.command_buffer->allocator = list.allocator.get();
    list.command_buffer->open = true;
    list.encoder = std::make_unique<detail::ComputeEncoder>();
    list.encoder->buffer = list.command_buffer.get();
    list.encoder->table = list.argument_table.get();
    // The chunks are kept and refilled from the start, so repeated recordings need not allocate
    // again. Constants of the previous recording are overwritten from here on.
    for (detail::ConstantChunk& chunk : list.constant_chunks) chunk.used = 0;
    list.current_chunk = 0;
    list.recording = true;
    // The clock is read only for a device that records a timeline; otherwise `began` keeps its old
    // value.
    if (list.core->pool->records_timeline()) {
        list.began =
            std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
                .count();
    }
}

void CommandList::discard() { discard_recording(detail::checked_impl(*this)); }

void CommandList::use_residency_set(const ResidencySet& set) {
    Impl& list = detail::checked_impl(*this);
    PALOMIR_CHECK(list.recording,
                  "CommandList::use_residency_set requires a recording started with begin()");
    const ResidencySet::Impl* attached = &detail::checked_impl(set);
    // A set is entered at most once per recording, which keeps its attachment count in step with
    // the single decrement in close_recording.
    PALOMIR_GPU_CHECK("!std::ranges::contains(list.residency_sets, attached)",
                      !detail::contains(list.residency_sets, attached),
                      fmt::format("residency set '{}' is already in use by command list '{}'",
                                  attached->name, list.name));
    // The number of sets a list uses stays below k_max_residency_sets.
    PALOMIR_CHECK(list.residency_sets.size() + 1 < k_max_residency_sets,
                  fmt::format("command list '{}' uses too many residency sets", list.name));
    // Counted only after both checks. The count marks the set as in use until close_recording, and
    // a set must not be destroyed in that time.
    attached->attachments.fetch_add(1);
    list.residency_sets.push_back(attached);
}

// Covers a grid of threads with groups of the pipeline's threadgroup size. An error from
// prepare_dispatch is returned before anything is appended, so the recording can go on or be
// discarded.
Status CommandList::dispatch(const ComputePipeline& pipeline, const DispatchBindings& bindings,
                             GridSize grid) {
    Impl& list = detail::checked_impl(*this);
    PALOMIR_CHECK(list.recording,
                  "CommandList::dispatch requires a recording started with begin()");
    PALOMIR_CHECK(grid.width > 0 && grid.height > 0 && grid.depth > 0,
                  "dispatch grid dimensions must be positive");
    const ComputePipeline::Impl& state = detail::checked_impl(pipeline);
    if (Status prepared = prepare_dispatch(list, state, bindings); !prepared) return prepared;
    // A group is never larger than the grid: for a 100x20 grid and a 32x32 threadgroup, a group is
    // 32x20x1 and the grid takes 4x1 groups. Depth is covered by groups one thread deep.
    const kernels::Size3 threads{
        static_cast<std::uint32_t>(std::min<std::uint64_t>(grid.width, state.threadgroup.width)),
        static_cast<std::uint32_t>(std::min<std::uint64_t>(grid.height, state.threadgroup.height)),
        1};
    const kernels::Size3 groups{groups_along(grid.width, threads.width),
                                groups_along(grid.height, threads.height), grid.depth};
    // The exact grid goes along with the groups, because 4 groups of 32 threads would cover 128
    // columns, not 100.
    list.encoder->dispatch(groups, threads, {grid.width, grid.height, grid.depth});
    // Comes after the dispatch was recorded, so a failed one is not counted in the row pass.
    note_pass_dispatch(list, state, bindings.textures);
    return {};
}

// Takes the group count and the group size from the caller instead of deriving them from a grid.
Status CommandList::dispatch_threadgroups(const ComputePipeline& pipeline,
                                          const DispatchBindings& bindings, GridSize groups,
                                          GridSize threads) {
    Impl& list = detail::checked_impl(*this);
    PALOMIR_CHECK(list.recording,
                  "CommandList::dispatch_threadgroups requires a recording started with begin()");
    PALOMIR_CHECK(groups.width > 0 && groups.height > 0 && groups.depth > 0 && threads.width > 0 &&
                      threads.height > 0 && threads.depth > 0,
                  "threadgroup dispatch dimensions must be positive");
    const ComputePipeline::Impl& state = detail::checked_impl(pipeline);
    const std::uint64_t allowed = state.state->max_threads;
    const std::uint64_t requested = std::uint64_t{threads.width} * threads.height * threads.depth;
    // Exceeding the pipeline's thread limit is a returned error, not a contract check. It is
    // tested before prepare_dispatch so that a refused dispatch leaves the list untouched.
    if (allowed < requested) {
        return Error(ErrorCode::invalid_argument,
                     fmt::format("kernel '{}' runs at most {} threads in a threadgroup, not {}",
                                 state.name, allowed, requested))
            .with_detail("kernel", state.name)
            .with_detail("requested_threads", static_cast<std::int64_t>(requested))
            .with_detail("allowed_threads", static_cast<std::int64_t>(allowed));
    }
    if (Status prepared = prepare_dispatch(list, state, bindings); !prepared) return prepared;
    // Here the grid is whole groups: 4 groups of 32 threads give 128, and no group is cut off at
    // an edge.
    list.encoder->dispatch(
        size3(groups), size3(threads),
        {std::uint64_t{groups.width} * threads.width, std::uint64_t{groups.height} * threads.height,
         std::uint64_t{groups.depth} * threads.depth});
    note_pass_dispatch(list, state, bindings.textures);
    return {};
}

void CommandList::begin_row_pass() {
    Impl& list = detail::checked_impl(*this);
    PALOMIR_CHECK(list.recording,
                  "CommandList::begin_row_pass requires a recording started with begin()");
    PALOMIR_CHECK(!list.row_pass_start, "CommandList::begin_row_pass: a row pass is already open");
    // Kept as an index rather than an iterator, since appending commands may reallocate the
    // vector.
    list.row_pass_start = list.allocator->commands.size();
    list.row_pass_dispatches = 0;
    list.row_pass_bindings.clear();
}

// Replaces the commands recorded since begin_row_pass with one RowPassCommand, and places the
// transient textures in shared slots of band memory. `row_origins` holds one entry per dispatch,
// in recording order.
void CommandList::end_row_pass(std::span<const std::int64_t> row_origins,
                               std::span<const RowPassTexture> transient) {
    Impl& list = detail::checked_impl(*this);
    PALOMIR_CHECK(list.recording && list.row_pass_start.has_value(),
                  "CommandList::end_row_pass requires an open row pass");
    // The count relies on note_pass_dispatch, which saw every successful dispatch of the pass.
    PALOMIR_CHECK(row_origins.size() == list.row_pass_dispatches,
                  fmt::format("CommandList::end_row_pass: {} row origins for {} dispatches",
                              row_origins.size(), list.row_pass_dispatches));
    std::vector<detail::Command>& commands = list.allocator->commands;
    // Stays valid until the erase below, as nothing is added to or removed from the vector before
    // that.
    const auto first = commands.begin() + static_cast<std::ptrdiff_t>(*list.row_pass_start);
    detail::RowPassCommand pass;
    pass.origins.assign(row_origins.begin(), row_origins.end());
    pass.dispatches.reserve(list.row_pass_dispatches);
    // The barriers between the pass's dispatches go: bands order them.
    for (auto command = first; command != commands.end(); ++command) {
        if (auto* dispatch = std::get_if<detail::DispatchCommand>(&*command)) {
            PALOMIR_CHECK(dispatch->record.grid.depth == 1 && dispatch->record.groups.depth == 1,
                          "CommandList::end_row_pass: the dispatches of a row pass are flat");
            // Moves the command out of the vector; the emptied one is erased below.
            pass.dispatches.push_back(std::move(*dispatch));
        }
    }
    // The last dispatch that uses each slot of band memory so far.
    std::vector<std::uint32_t> slot_ends;
    for (const RowPassTexture& entry : transient) {
        const Texture* texture = entry.texture;
        const detail::TextureMemory* memory = detail::checked_impl(*texture).texture.get();
        // Bindings are stored in dispatch order, so this finds the texture's first use in the
        // pass. That use has to write it, because its slot may still hold rows of an earlier
        // transient.
        const auto bound =
            std::ranges::find(list.row_pass_bindings, memory, &Impl::PassBinding::memory);
        PALOMIR_CHECK(bound != list.row_pass_bindings.end() && bound->writes,
                      fmt::format("CommandList::end_row_pass: transient texture '{}' is not first "
                                  "bound by a dispatch of the pass that writes it",
                                  detail::checked_impl(*texture).descriptor.name));
        const auto index = static_cast<std::uint32_t>(pass.transients.size());
        // Becomes the last dispatch that binds the texture, which together with the first gives
        // the range in which the slot is occupied.
        std::uint32_t last = bound->dispatch;
        for (const Impl::PassBinding& binding : list.row_pass_bindings) {
            if (binding.memory == memory) {
                // Ties each binding of the texture to its transient, by dispatch number and
                // texture index.
                pass.transient_bindings.push_back({binding.dispatch, binding.index, index});
                last = std::max(last, binding.dispatch);
            }
        }
        // A slot whose transients are all read before this one is written.
        auto slot = std::ranges::find_if(slot_ends,
                                         [&](std::uint32_t end) { return end < bound->dispatch; });
        // No slot is free, so a new one is added; its 0 is replaced at once. Say A is used by
        // dispatches 0 to 1, B by 1 to 2 and C by 2 to 3: A gets slot 0, B needs slot 1 because A
        // is still read in dispatch 1, and C takes slot 0 again, as 1 is less than 2.
        if (slot == slot_ends.end()) slot = slot_ends.insert(slot_ends.end(), 0);
        *slot = last;
        pass.transients.push_back({memory->bytes_per_row, memory->height, entry.row_origin,
                                   static_cast<std::uint32_t>(slot - slot_ends.begin())});
    }
    commands.erase(first, commands.end());
    // A pass without dispatches leaves no command behind.
    if (!pass.dispatches.empty()) commands.emplace_back(std::move(pass));
    list.row_pass_start.reset();
    list.row_pass_dispatches = 0;
    list.row_pass_bindings.clear();
}

void CommandList::copy(const Texture& from, const Texture& to) {
    Impl& list = detail::checked_impl(*this);
    PALOMIR_CHECK(list.recording, "CommandList::copy requires a recording started with begin()");
    // end_row_pass keeps only the dispatches and erases every other command since the pass began,
    // so a copy recorded inside would be lost.
    PALOMIR_CHECK(!list.row_pass_start, "CommandList::copy: a row pass holds only dispatches");
    copy_whole(list, detail::checked_impl(from), detail::checked_impl(to));
}

void CommandList::copy(const Texture& from, const TextureRegion& region, const Texture& to,
                       std::uint32_t destination_x, std::uint32_t destination_y) {
    Impl& list = detail::checked_impl(*this);
    PALOMIR_CHECK(list.recording, "CommandList::copy requires a recording started with begin()");
    // Refused for the same reason as in the whole-texture copy.
    PALOMIR_CHECK(!list.row_pass_start, "CommandList::copy: a row pass holds only dispatches");
    copy_region(list, detail::checked_impl(from), region, detail::checked_impl(to), destination_x,
                destination_y);
}

bool CommandList::is_recording() const { return detail::checked_impl(*this).recording; }

const std::string& CommandList::name() const { return detail::checked_impl(*this).name; }

// Builds an idle list that already owns one chunk of constant memory, so a recording with few
// constants allocates no further chunk. Injected faults are tried first, in a fixed order, and the
// first one found decides the error.
Result<CommandList> detail::create_command_list(const std::shared_ptr<const DeviceCore>& device,
                                                std::string name) {
    if (device->fault(FaultPoint::command_allocator)) {
        return creation_error("a command allocator", name, "the device returned no allocator");
    }
    if (device->fault(FaultPoint::command_buffer)) {
        return creation_error("a command buffer", name, "the device returned no command buffer");
    }
    // This fault and the next carry their own reason into the message; the two before use a fixed
    // text.
    if (std::optional<std::string> reason = device->fault(FaultPoint::argument_table)) {
        return creation_error("an argument table", name, *reason);
    }
    if (std::optional<std::string> reason = device->fault(FaultPoint::constants_set)) {
        return creation_error("a residency set", name, *reason);
    }
    auto impl = std::make_unique<CommandList::Impl>();
    impl->core = device;
    // Copied, not moved, because the labels below still need the name.
    impl->name = name;
    impl->allocator = std::make_unique<CommandAllocator>();
    impl->command_buffer = std::make_unique<CommandBuffer>();
    impl->command_buffer->label = name;
    impl->argument_table = std::make_unique<ArgumentTable>();
    impl->constants_set = std::make_unique<DeviceResidencySet>();
    impl->constants_set->label = fmt::format("{} constants", name);
    // Needs the core, name and constants_set assigned above. On failure the half-built Impl is
    // destroyed on return, with everything it owns.
    Result<ConstantChunk> first = new_constant_chunk(*impl, k_constant_chunk_bytes);
    if (!first) return std::move(first).error();
    impl->constant_chunks.push_back(std::move(first).value());
    return CommandList(std::move(impl));
}

}  // namespace palomir::gpu
