/*
 * Records dispatches and copies into a command list and inspects the recording itself; no test
 * submits a list to a queue. The fixture supplies a device, compiled kernels, one list and three
 * 4x4 textures, and its helpers record a dispatch or find the latest one. Recording starts with
 * begin() and is dropped with discard(). Oversized threadgroups and failed constant memory come
 * back as an error and leave the list recording, while wrong state, bindings or copy regions end
 * the process with an assertion whose text the death tests match.
 */
#include <gtest/gtest.h>

#include "gpu_test_support.hpp"

namespace palomir::gpu {
namespace {

using testing::shared_texture;

// The members depend on those above them: the library is loaded on the device, and the pipelines
// are built from the library. Initialisation follows the order of declaration, so they can't be
// rearranged freely.
class CommandListTest : public ::testing::Test {
  protected:
    Device device = testing::make_device();
    KernelLibrary library = testing::load(device, PALOMIR_TEST_KERNELS_PATH);
    ComputePipeline bindings_kernel = testing::pipeline(device, library, "test_bindings");
    ComputePipeline wide = testing::pipeline(device, library, "test_width_32_max_1024");
    CommandList list = testing::take(device.create_command_list("commands"));
    Texture a = testing::texture(device, shared_texture(4, 4, "a"));
    Texture b = testing::texture(device, shared_texture(4, 4, "b"));
    Texture c = testing::texture(device, shared_texture(4, 4, "c"));

    // test_bindings reading `from` at 0 and writing `to` at 1.
    void read_write(const Texture& from, const Texture& to) {
        const TextureBinding textures[] = {{0, &from}, {1, &to}};
        // A failed ASSERT returns from this helper alone; the calling test is marked as failed but
        // goes on. The 4x4 grid matches the size of the fixture's textures.
        ASSERT_TRUE(list.dispatch(bindings_kernel, {textures, {}, {}}, {4, 4, 1}).ok());
    }

    // Walks the whole recording and keeps the last match, because dispatches share the list with
    // other commands. The result doesn't follow later recording: call it again after another
    // dispatch. The list must already hold at least one dispatch.
    const detail::DispatchCommand& last_dispatch() {
        const detail::DispatchCommand* found = nullptr;
        for (const detail::Command& command : testing::recorded(list)) {
            if (const auto* dispatch = std::get_if<detail::DispatchCommand>(&command)) {
                found = dispatch;
            }
        }
        EXPECT_NE(found, nullptr);
        return *found;
    }
};

// The kernel allows 1024 threads at a width of 32, which gives groups of 32x32x1. A 5x3x1 grid is
// smaller, so the group shrinks to 5x3x1 and one group covers it.
TEST_F(CommandListTest, ThreadgroupsAreCutDownToTheGrid) {
    list.begin();
    ASSERT_TRUE(list.dispatch(wide, {}, {5, 3, 1}).ok());
    const kernels::DispatchRecord& record = last_dispatch().record;
    EXPECT_EQ(record.threads_per_group.width, 5u);
    EXPECT_EQ(record.threads_per_group.height, 3u);
    EXPECT_EQ(record.threads_per_group.depth, 1u);
    EXPECT_EQ(record.groups.width, 1u);
    // Group counts round up so that the edge of the grid is covered: 4097 / 32 gives 129 groups,
    // 33 / 32 gives 2, and 2 / 1 gives 2.
    ASSERT_TRUE(list.dispatch(wide, {}, {4097, 33, 2}).ok());
    EXPECT_EQ(last_dispatch().record.groups.width, 129u);
    EXPECT_EQ(last_dispatch().record.groups.height, 2u);
    EXPECT_EQ(last_dispatch().record.groups.depth, 2u);
}

// 32 x 32 x 2 is 2048 threads, twice the limit. Unlike a zero dimension, which is an assertion,
// this is returned as an error the caller can handle.
TEST_F(CommandListTest, OversizedThreadgroupsAreRefusedAndNothingIsRecorded) {
    list.begin();
    const Status refused = list.dispatch_threadgroups(wide, {}, {1, 1, 1}, {32, 32, 2});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code(), ErrorCode::invalid_argument);
    EXPECT_EQ(
        refused.error().message(),
        "kernel 'test_width_32_max_1024' runs at most 1024 threads in a threadgroup, not 2048");
    EXPECT_EQ(refused.error().details().at("allowed_threads"), DetailValue(std::int64_t{1024}));
    EXPECT_EQ(refused.error().details().at("requested_threads"), DetailValue(std::int64_t{2048}));
    EXPECT_TRUE(testing::recorded(list).empty());
    EXPECT_TRUE(list.is_recording());
    // 32 x 32 x 1 is exactly 1024, so the limit itself is allowed. It also shows that the refusal
    // left the list fit for more recording.
    EXPECT_TRUE(list.dispatch_threadgroups(wide, {}, {1, 1, 1}, {32, 32, 1}).ok());
}

TEST_F(CommandListTest, ConstantsGetAlignedAddressesAndChunksAreReused) {
    const ComputePipeline constants = testing::pipeline(device, library, "test_bindings");
    const TextureBinding textures[] = {{0, &a}, {1, &b}};
    // Binds `size` bytes at index 2 and returns the address recorded for them. The vector dies on
    // return, so the tests compare this address but never read through it.
    const auto dispatch_bytes = [&](std::size_t size) -> std::byte* {
        std::vector<std::byte> bytes(size, std::byte{7});
        const BytesBinding constant[] = {{2, bytes}};
        EXPECT_TRUE(list.dispatch(constants, {textures, {}, constant}, {1, 1, 1}).ok());
        return last_dispatch().record.buffers[2].address;
    };
    // A reference to the live state, so the chunk counts below follow the list as it grows.
    const CommandList::Impl& impl = detail::checked_impl(list);
    list.begin();
    std::byte* empty = dispatch_bytes(0);
    std::byte* next = dispatch_bytes(0);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(empty) % 16, 0u);
    // An empty constant still takes a 16-byte slot, so two empty ones get different addresses.
    EXPECT_EQ(next, empty + 16);
    (void)dispatch_bytes(70001);
    // 70001 bytes don't fit the first chunk of 65536, so a second is made for them, rounded up to
    // a multiple of 16: 4376 x 16 = 70016.
    ASSERT_EQ(impl.constant_chunks.size(), 2u);
    EXPECT_EQ(impl.constant_chunks[1].buffer->length(), 70016u);
    (void)dispatch_bytes(16);
    // The large constant fills its chunk to the end, so the next 16 bytes need a third, of the
    // usual 65536. The room left in the first chunk is not gone back to.
    ASSERT_EQ(impl.constant_chunks.size(), 3u);
    EXPECT_EQ(impl.constant_chunks[2].buffer->length(), 65536u);
    list.discard();
    list.begin();
    // A new recording starts again at the beginning of the first chunk, hence the same address.
    // Repeating the same sizes then fits the three existing chunks and allocates nothing.
    EXPECT_EQ(dispatch_bytes(0), empty);
    (void)dispatch_bytes(70001);
    (void)dispatch_bytes(16);
    EXPECT_EQ(impl.constant_chunks.size(), 3u);
    list.discard();
}

TEST_F(CommandListTest, ConstantMemoryFailureIsReturnedAndLeavesTheListRecording) {
    int chunks = 0;
    DeviceOptions options;
    options.faults = [&](FaultPoint point) -> std::optional<std::string> {
        // The counter moves for constant memory alone, as && stops at other points. The first
        // request comes from creating the list and must succeed; the second, for the oversized
        // constant, fails.
        if (point == FaultPoint::constant_memory && ++chunks > 1) return "no memory";
        return std::nullopt;
    };
    Device failing = testing::make_device(options);
    const KernelLibrary own = testing::load(failing, PALOMIR_TEST_KERNELS_PATH);
    const ComputePipeline kernel = testing::pipeline(failing, own, "test_bindings");
    CommandList small = testing::take(failing.create_command_list("small"));
    small.begin();
    // More than the 65536 bytes of the first chunk, which forces a second allocation. 70000 is
    // already 4375 x 16, so rounding would not change the number in the message.
    std::vector<std::byte> bytes(70000);
    const BytesBinding constant[] = {{2, bytes}};
    const TextureBinding textures[] = {{0, &a}, {1, &b}};
    const Status status = small.dispatch(kernel, {textures, {}, constant}, {1, 1, 1});
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().code(), ErrorCode::out_of_memory);
    EXPECT_EQ(status.error().message(),
              "cannot allocate 70000 bytes of constant memory for command list 'small'");
    EXPECT_TRUE(small.is_recording());
    // No half-made dispatch stays behind: the constants are placed before the command enters the
    // recording.
    EXPECT_TRUE(testing::recorded(small).empty());
}

TEST_F(CommandListTest, BarriersGoWhereAccessesConflict) {
    list.begin();
    read_write(a, b);
    read_write(a, c);  // reads a again, writes another texture: no hazard
    EXPECT_TRUE(testing::barriers(list).empty());
    // Two conflicts at once, b read after a write and a written after reads, are settled by a
    // single barrier.
    read_write(b, a);  // reads what the first wrote, writes what was read
    EXPECT_EQ(testing::barriers(list), std::vector<std::uint32_t>{1});
    list.discard();

    Result<Heap> heap = device.create_heap({4096, "heap"});
    ASSERT_TRUE(heap.ok());
    // One descriptor serves both textures; just the name and the offset in the heap change between
    // them.
    TextureDescriptor placed = testing::private_texture(4, 4, "h1");
    Texture h1 = testing::take(heap->create_texture(placed, 0));
    placed.name = "h2";
    Texture h2 = testing::take(heap->create_texture(placed, 256));
    // The discarded recording ended by writing a, yet reading a here adds no barrier: hazards are
    // not carried from one recording to the next.
    list.begin();
    read_write(a, h1);
    // h2 was never written itself. The write to h1 counts against it because the two share a heap,
    // so conflicts are judged by heap and not by texture or offset.
    read_write(h2, b);  // another texture of the same heap
    EXPECT_EQ(testing::barriers(list), std::vector<std::uint32_t>{3});
    list.copy(b, c);  // copies read b, written just before
    EXPECT_EQ(testing::barriers(list), (std::vector<std::uint32_t>{3, 1}));
    list.discard();
}

// Sharing a texture between indices 0 and 2 is accepted because the written one, at index 1, is
// different. Binding a at both 0 and 1 is an assertion, as the table of binding mistakes shows.
TEST_F(CommandListTest, ATextureMayBeReadAtTwoIndices) {
    list.begin();
    const ComputePipeline sampler = testing::pipeline(device, library, "test_bindings");
    const TextureBinding textures[] = {{0, &a}, {2, &a}, {1, &b}};
    EXPECT_TRUE(list.dispatch(sampler, {textures, {}, {}}, {1, 1, 1}).ok());
}

// Offset 16 in a 16-byte buffer leaves nothing to read. That is still a legal offset where the
// kernel doesn't use the argument or declares no element size; one byte further would be beyond
// the end.
TEST_F(CommandListTest, BufferOffsetsMayReachTheEndForUnusedOrSizelessArguments) {
    Buffer buffer = testing::take(device.create_buffer(16, "params"));
    const TextureBinding textures[] = {{0, &a}, {1, &b}};
    list.begin();
    const BufferBinding unused[] = {{0, &buffer, 16}};
    EXPECT_TRUE(list.dispatch(bindings_kernel, {textures, unused, {}}, {1, 1, 1}).ok());
    const BufferBinding sizeless[] = {{2, &buffer, 16}};
    EXPECT_TRUE(list.dispatch(bindings_kernel, {textures, sizeless, {}}, {1, 1, 1}).ok());
    // The recorded size is what remains after the offset: 16 - 16 = 0.
    EXPECT_EQ(last_dispatch().record.buffers[2].size, 0u);
    list.discard();
}

using CommandListDeathTest = CommandListTest;

// EXPECT_DEATH runs its statement in a child process, so the list here is unchanged by each
// failure and can be used for the next. The expected texts are regular expressions, hence the
// escaped parentheses.
TEST_F(CommandListDeathTest, RecordingOperationsNeedTheRightState) {
    EXPECT_DEATH(list.discard(),
                 "assertion failed: list.recording: CommandList::discard requires "
                 "a recording started with begin\\(\\)");
    EXPECT_DEATH((void)list.dispatch(wide, {}, {1, 1, 1}),
                 "CommandList::dispatch requires a recording started with begin\\(\\)");
    EXPECT_DEATH(
        (void)list.dispatch_threadgroups(wide, {}, {1, 1, 1}, {1, 1, 1}),
        "CommandList::dispatch_threadgroups requires a recording started with begin\\(\\)");
    EXPECT_DEATH(list.copy(a, b),
                 "CommandList::copy requires a recording started with begin\\(\\)");
    ResidencySet set = testing::take(device.create_residency_set("s"));
    EXPECT_DEATH(list.use_residency_set(set),
                 "CommandList::use_residency_set requires a recording started with begin\\(\\)");
    // Done in the test process itself: the checks that follow are reached only while the list is
    // recording.
    list.begin();
    EXPECT_DEATH(list.begin(),
                 "assertion failed: !list.recording: CommandList::begin: the list is "
                 "already recording");
    EXPECT_DEATH((void)list.dispatch(wide, {}, {0, 1, 1}),
                 "grid.width > 0 && grid.height > 0 && grid.depth > 0: dispatch grid dimensions "
                 "must be positive");
    EXPECT_DEATH((void)list.dispatch_threadgroups(wide, {}, {1, 1, 1}, {1, 0, 1}),
                 "threadgroup dispatch dimensions must be positive");
    // Attached for real, outside any death check, so that the next call meets a duplicate.
    list.use_residency_set(set);
    EXPECT_DEATH(list.use_residency_set(set),
                 "assertion failed: !std::ranges::contains\\(list.residency_sets, attached\\): "
                 "residency set 's' is already in use by command list 'commands'");
    list.discard();
}

// The check is size + 1 < k_max_residency_sets. With 30 sets attached, 31 still passes; with 31
// attached, 32 does not, so the maximum is 32 and one place is kept free of the caller's sets.
TEST_F(CommandListDeathTest, AListHoldsAtMost31SetsOfItsOwn) {
    std::vector<ResidencySet> sets;
    for (int i = 0; i < 32; ++i) {
        sets.push_back(testing::take(device.create_residency_set(fmt::format("s{}", i))));
    }
    list.begin();
    for (int i = 0; i < 31; ++i) list.use_residency_set(sets[i]);
    EXPECT_DEATH(list.use_residency_set(sets[31]),
                 "assertion failed: list.residency_sets.size\\(\\) \\+ 1 < k_max_residency_sets: "
                 "command list 'commands' uses too many residency sets");
    list.discard();
}

// Every row has to pass the checks that come before the one it names, or the process would die
// with another message.
TEST_F(CommandListDeathTest, EveryBindingMistakeIsNamed) {
    Buffer small = testing::take(device.create_buffer(8, "small"));
    Buffer params = testing::take(device.create_buffer(32, "params"));
    // This texture and the next allow one kind of access each, so binding them the wrong way round
    // trips the usage check and not the format or size.
    Texture read_only = testing::texture(
        device,
        shared_texture(4, 4, "read only", PixelFormat::rgba32_float, TextureUsage::shader_read));
    Texture write_only = testing::texture(
        device,
        shared_texture(4, 4, "write only", PixelFormat::rgba32_float, TextureUsage::shader_write));
    // Twelve bytes are less than one 16-byte element, so they can't be a whole number of them.
    const std::byte twelve[12] = {};
    const ComputePipeline used_buffer =
        testing::pipeline(device, library, "test_bindings_used_buffer");
    // One dispatch and the failure expected from it. `report` is a regular expression searched for
    // anywhere in the output, so a row may give just the end of a message.
    struct Case {
        std::vector<TextureBinding> textures;
        std::vector<BufferBinding> buffers;
        std::vector<BytesBinding> constants;
        const ComputePipeline* kernel;
        std::string report;
    };
    const std::string prefix = "invalid dispatch of kernel 'test_bindings': ";
    // Given bindings are checked before missing ones, so the buffer rows can leave out the
    // textures and still reach their own error. Buffers and constant bytes share one set of
    // indices, which is why binding both at 0 is a duplicate. For sizes, offset 9 lies past an
    // 8-byte buffer, while offset 1 is inside it but leaves 7 bytes, less than one 8-byte element.
    const std::vector<Case> cases = {
        {{{0, nullptr}},
         {},
         {},
         &bindings_kernel,
         "binding.texture != nullptr: " + prefix + "the texture binding at index 0 has no texture"},
        {{{5, &a}},
         {},
         {},
         &bindings_kernel,
         "declared != nullptr: " + prefix + "the kernel declares no texture at index 5"},
        {{{0, &a}, {0, &b}},
         {},
         {},
         &bindings_kernel,
         "!std::ranges::contains\\(textures.first\\(position\\), binding.index, "
         "&TextureBinding::index\\): " +
             prefix + "texture index 0 is bound more than once"},
        {{{0, &write_only}},
         {},
         {},
         &bindings_kernel,
         prefix + "texture 'write only' at index 0 \\('source'\\) is read by the kernel, but its "
                  "usage does not allow shader reads"},
        {{{0, &a}, {1, &read_only}},
         {},
         {},
         &bindings_kernel,
         prefix + "texture 'read only' at index 1 \\('target'\\) is written by the kernel, but "
                  "its usage does not allow shader writes"},
        {{{0, &a}, {1, &a}},
         {},
         {},
         &bindings_kernel,
         prefix + "texture 'a' is written at index 1 \\('target'\\) and also bound at another "
                  "index"},
        {{},
         {{0, nullptr, 0}},
         {},
         &bindings_kernel,
         prefix + "the buffer binding at index 0 has no buffer"},
        {{},
         {{9, &small, 0}},
         {},
         &bindings_kernel,
         prefix + "the kernel declares no buffer at index 9"},
        {{},
         {{0, &params, 0}, {0, &params, 0}},
         {},
         &bindings_kernel,
         prefix + "buffer index 0 is bound more than once"},
        {{},
         {{0, &small, 9}},
         {},
         &bindings_kernel,
         "binding.offset <= size: " + prefix +
             "offset 9 is beyond the end of buffer 'small' \\(8 bytes\\)"},
        {{},
         {{0, &small, 1}},
         {},
         &used_buffer,
         "invalid dispatch of kernel 'test_bindings_used_buffer': buffer 'small' at index 0 "
         "\\('samples'\\) holds 7 bytes after offset 1, less than one 8-byte element"},
        {{}, {}, {{9, {}}}, &bindings_kernel, prefix + "the kernel declares no buffer at index 9"},
        {{},
         {{0, &params, 0}},
         {{0, {}}},
         &bindings_kernel,
         "!std::ranges::contains\\(indices, index\\): " + prefix +
             "buffer index 0 is bound more than once"},
        {{},
         {},
         {{1, {}}},
         &bindings_kernel,
         prefix + "constant bytes are bound at index 1 to 'output', which the kernel may write"},
        {{},
         {},
         {{0, twelve}},
         &bindings_kernel,
         prefix + "the constant bytes at index 0 \\('parameters'\\) are 12 bytes, not a whole "
                  "number of 16-byte elements"},
        {{{0, &a}},
         {},
         {},
         &bindings_kernel,
         "bound: " + prefix +
             "texture argument 'target' at index 1 is used by the kernel but "
             "not bound"},
        {{},
         {},
         {},
         &used_buffer,
         "buffer argument 'samples' at index 0 is used by the kernel but not bound"},
    };
    // One recording serves all rows, since each dispatch fails in a child process and adds nothing
    // here.
    list.begin();
    for (const Case& c : cases) {
        EXPECT_DEATH(
            (void)list.dispatch(*c.kernel, {c.textures, c.buffers, c.constants}, {1, 1, 1}),
            c.report);
    }
    list.discard();
}

TEST_F(CommandListDeathTest, CopiesCheckTheirTexturesAndRegions) {
    // This texture differs from a in size alone and the next one in pixel format alone, so each
    // mismatch can be tested by itself.
    Texture wide_texture = testing::texture(device, shared_texture(8, 4, "wide"));
    Texture half =
        testing::texture(device, shared_texture(4, 4, "half", PixelFormat::rgba16_float));
    list.begin();
    EXPECT_DEATH(list.copy(a, a),
                 "assertion failed: &from != &to: CommandList::copy needs two "
                 "distinct textures");
    EXPECT_DEATH(list.copy(a, wide_texture),
                 "CommandList::copy: textures 'a' \\(4x4\\) and 'wide' "
                 "\\(8x4\\) differ in size or pixel format");
    // Copying a region lifts the demand for equal sizes but not the one for equal pixel formats.
    EXPECT_DEATH(list.copy(a, {0, 0, 1, 1}, half, 0, 0),
                 "CommandList::copy: textures 'a' and 'half' differ in pixel format");
    EXPECT_DEATH(list.copy(a, {0, 0, 0, 1}, b, 0, 0),
                 "CommandList::copy: region 0x1 at \\(0, 0\\) is empty or exceeds texture 'a' "
                 "\\(4x4\\)");
    // Each side of the region is within the 4x4 texture, but x + width = 1 + 4 = 5 is not.
    EXPECT_DEATH(list.copy(a, {1, 0, 4, 1}, b, 0, 0), "region 4x1 at \\(1, 0\\)");
    // The region is valid in the 8x4 source, so it is the destination check that fails here.
    EXPECT_DEATH(list.copy(wide_texture, {0, 0, 8, 1}, b, 0, 0),
                 "CommandList::copy: 8x1 pixels at \\(0, 0\\) exceed texture 'b' \\(4x4\\)");
    // In the source 1 + 3 = 4 and in the destination 5 + 3 = 8, both equal to the width, and the
    // height of 4 fills both. Reaching an edge is allowed; passing it is not.
    list.copy(a, {1, 0, 3, 4}, wide_texture, 5, 0);  // ends exactly at both edges
    list.discard();
}

TEST_F(CommandListTest, DestroyingOrAssigningOverARecordingReleasesItsSets) {
    ResidencySet set = testing::take(device.create_residency_set("s"));
    {
        // Goes out of scope while still recording, without discard(), so its destructor has to
        // release the set.
        CommandList other = testing::take(device.create_command_list("other"));
        other.begin();
        other.use_residency_set(set);
        EXPECT_EQ(testing::attachments(set), 1);
    }
    EXPECT_EQ(testing::attachments(set), 0);
    list.begin();
    list.use_residency_set(set);
    // Assigning over a list that is still recording must first let go of what the old one held;
    // otherwise the set would stay counted as attached.
    list = testing::take(device.create_command_list("replacement"));
    EXPECT_EQ(testing::attachments(set), 0);
    EXPECT_EQ(list.name(), "replacement");
}

}  // namespace
}  // namespace palomir::gpu
