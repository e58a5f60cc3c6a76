/*
 * Creates textures, surface textures, buffers and heaps through a Device and checks the two ways a
 * request can go wrong. A request the device may refuse comes back as a Result whose error code,
 * message and details are compared, while a breach of contract ends the process and is matched
 * with EXPECT_DEATH. Bytes are followed through write_pixels, read_pixels and in-place spans, and
 * internals reached with checked_impl show where memory really lies. The tests are independent
 * apart from the process-wide store of kept bulk memory, which the test that uses it empties
 * before and after.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <span>
#include <vector>

#include "gpu_test_support.hpp"
#include "mapping_flags.hpp"
#include "palomir/foundation/bulk_memory.hpp"
#include "palomir/foundation/surface.hpp"

namespace palomir::gpu {
namespace {

using testing::make_device;
using testing::private_texture;
using testing::shared_texture;

// The width is tested before the height, which the 0 by 0 case shows: both are out of range, yet
// the error names the width. Both ends of the range belong to it, so with a maximum of 100 the
// value 101 is refused and 100 passes.
TEST(TextureSize, RefusesDimensionsOutsideOneToTheMaximumWidthFirst) {
    DeviceOptions options;
    options.max_texture_size = 100;
    Device device = make_device(options);
    const struct {
        std::uint32_t width;
        std::uint32_t height;
        const char* argument;
        std::int64_t value;
    } cases[] = {{0, 10, "width", 0},
                 {101, 10, "width", 101},
                 {10, 101, "height", 101},
                 {0, 0, "width", 0},
                 {10, 0, "height", 0}};
    for (const auto& c : cases) {
        const Result<Texture> made = device.create_texture(shared_texture(c.width, c.height, "t"));
        // An assertion rather than an expectation, because the lines below read error(), which
        // needs a failed result.
        ASSERT_FALSE(made.ok());
        EXPECT_EQ(made.error().code(), ErrorCode::invalid_argument);
        // For the case {10, 101} this reads "texture height 101 is outside the supported range [1,
        // 100]". The same facts must appear in the details, so callers need not parse the text.
        EXPECT_EQ(made.error().message(),
                  fmt::format("texture {} {} is outside the supported range [1, 100]", c.argument,
                              c.value));
        EXPECT_EQ(made.error().details().at("argument"), DetailValue(c.argument));
        EXPECT_EQ(made.error().details().at("value"), DetailValue(c.value));
        EXPECT_EQ(made.error().details().at("maximum"), DetailValue(std::int64_t{100}));
        EXPECT_EQ(made.error().details().at("texture"), DetailValue("t"));
    }
    EXPECT_TRUE(device.create_texture(shared_texture(100, 100, "t")).ok());
    // Every texture factory applies the same test.
    EXPECT_FALSE(device.create_surface_texture(shared_texture(101, 1, "s")).ok());
    EXPECT_FALSE(device.heap_texture_allocation(private_texture(1, 101, "h")).ok());
    // A heap of 1 MiB has ample room for a row of 101 pixels, which takes 1616 bytes at 16 bytes
    // each. The refusal below can therefore only come from the width, and it is a returned error,
    // unlike a texture that does not fit its heap.
    Result<Heap> heap = device.create_heap({1 << 20, "heap"});
    ASSERT_TRUE(heap.ok());
    EXPECT_FALSE(heap->create_texture(private_texture(101, 1, "h"), 0).ok());
}

// The detail is left out for an empty name instead of being stored as an empty string, so code
// that reads it has to check that the key is there.
TEST(TextureSize, AnUnnamedTextureGetsNoTextureDetail) {
    Device device = make_device();
    const Result<Texture> made = device.create_texture(shared_texture(0, 1, ""));
    ASSERT_FALSE(made.ok());
    EXPECT_FALSE(made.error().details().contains("texture"));
}

TEST(Texture, PixelBytesAndCopiesInAndOut) {
    Device device = make_device();
    Texture half = testing::texture(device, shared_texture(2, 3, "h", PixelFormat::rgba16_float));
    // 2 x 3 pixels of four 2-byte channels: 6 x 8 = 48 bytes, with no padding between rows.
    EXPECT_EQ(half.pixel_bytes(), 48u);
    EXPECT_EQ(half.surface(), nullptr);
    EXPECT_EQ(half.descriptor().name, "h");

    Texture red = testing::texture(device, shared_texture(3, 2, "r", PixelFormat::r32_float));
    const std::vector<float> values = {1, 2, 3, 4, 5, 6};
    testing::write_floats(red, values);
    EXPECT_EQ(testing::read_floats(red), values);
    // Read in place, the same bytes.
    const std::span<const std::byte> in_place = red.pixels();
    // The sizes must agree before memcmp, which would otherwise read past the end of the shorter
    // range. Here both are 3 x 2 x 4 = 24 bytes.
    ASSERT_EQ(in_place.size(), red.pixel_bytes());
    EXPECT_EQ(std::memcmp(in_place.data(), values.data(), in_place.size()), 0);
}

TEST(TextureDeathTest, PixelCopiesNeedSharedStorageAndExactSizes) {
    Device device = make_device();
    Texture half = testing::texture(device, shared_texture(2, 3, "h", PixelFormat::rgba16_float));
    // The texture holds 48 bytes, so 47 is one too few for the write and 49, further down, one too
    // many for the read. The copies demand the exact size and do not accept a larger span.
    std::vector<std::byte> bytes(47);
    // EXPECT_DEATH runs its statement in a child process and matches the output against a regular
    // expression. That is why parentheses are escaped, and why the texture is still usable here
    // afterwards.
    EXPECT_DEATH(half.write_pixels(bytes),
                 "assertion failed: pixels.size\\(\\) == pixel_bytes\\(\\): "
                 "Texture::write_pixels needs exactly pixel_bytes\\(\\) bytes");
    bytes.resize(49);
    EXPECT_DEATH(half.read_pixels(bytes),
                 "Texture::read_pixels needs exactly pixel_bytes\\(\\) bytes");
    Texture hidden = testing::texture(device, private_texture(2, 3, "p"));
    // The span gets exactly the right size, so that the storage mode is the only condition left to
    // fail.
    bytes.resize(hidden.pixel_bytes());
    EXPECT_DEATH(hidden.read_pixels(bytes),
                 "assertion failed: self.descriptor.storage == StorageMode::shared: "
                 "Texture::read_pixels requires shared storage");
    EXPECT_DEATH((void)hidden.pixels(), "Texture::pixels requires shared storage");
    // A row of 3 pixels takes 48 bytes, but a surface's stride is a multiple of 64, so there are
    // gaps between rows. A single span over the pixels would include those gaps, hence the
    // contract failure; write_pixels and read_pixels still work on such a texture.
    Result<Texture> framed = device.create_surface_texture(shared_texture(3, 2, "frame"));
    ASSERT_TRUE(framed.ok());
    EXPECT_DEATH((void)framed->pixels(), "Texture::pixels requires rows back to back");
}

// An enumeration value outside the declared ones counts as a programming mistake, so it ends the
// process instead of returning an error. The descriptor is built afresh before each check so that
// just one field is invalid at a time.
TEST(TextureDeathTest, InvalidEnumerationValuesAreContractFailures) {
    Device device = make_device();
    TextureDescriptor descriptor = shared_texture(1, 1, "t");
    descriptor.format = static_cast<PixelFormat>(7);
    EXPECT_DEATH((void)device.create_texture(descriptor), "invalid PixelFormat value");
    descriptor = shared_texture(1, 1, "t");
    descriptor.storage = static_cast<StorageMode>(7);
    EXPECT_DEATH((void)device.create_texture(descriptor), "invalid StorageMode value");
    descriptor = shared_texture(1, 1, "t");
    descriptor.usage = static_cast<TextureUsage>(7);
    EXPECT_DEATH((void)device.create_texture(descriptor), "invalid TextureUsage value");
}

TEST(SurfaceTexture, LiesOverASurfaceOfTheMatchingFormatWhoseRowsItHonours) {
    Device device = make_device();
    const struct {
        PixelFormat format;
        SurfacePixelFormat surface_format;
        std::uint32_t code;
    } cases[] = {{PixelFormat::rgba32_float, SurfacePixelFormat::rgba32_float, 0x52476641},
                 {PixelFormat::rgba16_float, SurfacePixelFormat::rgba16_float, 0x52476841}};
    for (const auto& c : cases) {
        Result<Texture> made =
            device.create_surface_texture(shared_texture(3, 2, "frame", c.format));
        ASSERT_TRUE(made.ok());
        Surface* surface = made->surface();
        ASSERT_NE(surface, nullptr);
        EXPECT_EQ(surface->pixel_format(), c.surface_format);
        // The number behind the enumerator is pinned as well as the enumerator itself, so
        // renumbering the enumeration makes this fail.
        EXPECT_EQ(static_cast<std::uint32_t>(surface->pixel_format()), c.code);
        EXPECT_EQ(surface->width(), 3u);
        // Three pixels take 48 or 24 bytes, neither a multiple of 64, so in both cases the stride
        // is longer than the row and the padding gets exercised.
        EXPECT_EQ(surface->bytes_per_row() % 64, 0u);
        // Rows land at the surface's stride, not back to back.
        std::vector<std::byte> pixels(made->pixel_bytes());
        // There are at most 3 x 2 x 16 = 96 bytes, so the values 1 to 96 are distinct and none is
        // zero. Rows that were swapped, shifted or never written cannot compare equal by chance.
        for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = std::byte(i + 1);
        made->write_pixels(pixels);
        // The texture has two rows, so half of the packed bytes is one row: 48 or 24.
        const std::size_t row_bytes = pixels.size() / 2;
        EXPECT_EQ(std::memcmp(surface->row(1), pixels.data() + row_bytes, row_bytes), 0);
        std::vector<std::byte> back(pixels.size());
        made->read_pixels(back);
        EXPECT_EQ(back, pixels);
    }
}

TEST(SurfaceTexture, KeepsItsSurfaceForWhoeverRetainedIt) {
    Device device = make_device();
    SurfaceRef kept;
    {
        Result<Texture> made = device.create_surface_texture(shared_texture(4, 4, "frame"));
        ASSERT_TRUE(made.ok());
        // The reference is taken while the texture still exists. At the end of this block the
        // texture is destroyed, and from then on `kept` is what holds the surface.
        kept = SurfaceRef::retain(made->surface());
    }
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->width(), 4u);
}

TEST(SurfaceTextureDeathTest, NeedsSharedStorageAndAFourChannelFloatFormat) {
    Device device = make_device();
    // The private texture has an otherwise acceptable description, and the r32_float one below
    // uses shared storage, so each call breaks a single rule.
    EXPECT_DEATH((void)device.create_surface_texture(private_texture(1, 1, "f")),
                 "surface textures must use StorageMode::shared");
    EXPECT_DEATH(
        (void)device.create_surface_texture(shared_texture(1, 1, "f", PixelFormat::r32_float)),
        "surface textures support PixelFormat::rgba16_float and "
        "PixelFormat::rgba32_float");
}

TEST(Buffer, SizesFromOneToTheMaximumAreAttempted) {
    Device device = make_device();  // maximum 16 MiB
    const std::uint64_t maximum = device.info().max_buffer_length;
    // These are the nearest sizes outside the range on either side. They come back as errors and
    // do not end the process, since a size may depend on run-time data.
    for (const std::uint64_t size : {std::uint64_t{0}, maximum + 1}) {
        const Result<Buffer> made = device.create_buffer(size, "b");
        ASSERT_FALSE(made.ok());
        EXPECT_EQ(
            made.error().message(),
            fmt::format("buffer size {} is outside the supported range [1, {}]", size, maximum));
        EXPECT_EQ(made.error().details().at("argument"), DetailValue("size"));
    }
    // The maximum itself is allowed, and the buffer reports the size asked for and exposes all of
    // it through bytes().
    Result<Buffer> largest = device.create_buffer(maximum, "largest");
    ASSERT_TRUE(largest.ok());
    EXPECT_EQ(largest->size(), maximum);
    EXPECT_EQ(largest->bytes().size(), maximum);
    EXPECT_EQ(largest->name(), "largest");
}

// Memory kept from a released texture may hold old pixels, but a buffer must start as zeros. The
// texture is filled with 0xFF so that any reuse without clearing would show up.
TEST(Buffer, ANewBufferIsZerosAfterATextureOfItsSizeIsReleased) {
    Device device = make_device();
    // Starts from an empty store, so that the kept bytes counted further down come from this
    // test's texture alone.
    release_kept_bulk_memory();
    // No room left below the process's peak: the texture's memory is kept.
    set_bulk_keep_room(0);
    std::uint64_t texture_bytes = 0;
    {
        // 4 MiB of pixels, all ones, let go of: the memory is kept for the
        // next texture.
        Texture written = testing::texture(
            device, shared_texture(512, 512, "written", PixelFormat::rgba32_float));
        // 512 x 512 pixels of 16 bytes are 4,194,304 bytes. The size outlives the block because
        // the buffer must ask for exactly the same amount.
        texture_bytes = written.pixel_bytes();
        written.write_pixels(std::vector<std::byte>(texture_bytes, std::byte{0xFF}));
    }
    // Confirms that the texture's memory really was kept. Without this the zeros found below would
    // say nothing about reuse.
    ASSERT_EQ(bulk_memory_use().kept_bytes, texture_bytes);
    Result<Buffer> buffer = device.create_buffer(texture_bytes, "counts");
    ASSERT_TRUE(buffer.ok());
    // Fresh zeros, maybe at the texture's address mapped again.
    const std::span<std::byte> bytes = buffer->bytes();
    EXPECT_TRUE(
        std::all_of(bytes.begin(), bytes.end(), [](std::byte b) { return b == std::byte{0}; }));
    // The setting and the kept memory belong to the process, so both are put back for the tests
    // that run later.
    set_bulk_keep_room(k_default_bulk_keep_room);
    release_kept_bulk_memory();
}

TEST(Buffer, WrapsPageAlignedMemoryWithoutCopyingAndKeepsItAlive) {
    Device device = make_device();
    const Result<Buffer> empty = device.wrap_buffer(PageAlignedBuffer(), "e");
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(empty.error().message(),
              "wrapped memory size 0 is outside the supported range [1, 16777216]");
    EXPECT_EQ(empty.error().details().at("argument"), DetailValue("memory"));
    EXPECT_EQ(empty.error().details().at("value"), DetailValue(std::int64_t{0}));

    // The wrapped memory is one byte long but occupies a whole page. The buffer's size() stays 1,
    // while the underlying device buffer covers the full page, as the length check below shows.
    auto memory =
        std::make_shared<const PageAlignedBuffer>(testing::take(PageAlignedBuffer::allocate(1)));
    const std::byte* address = memory->data();
    Result<Buffer> wrapped = device.wrap_shared_buffer(memory, "one byte");
    ASSERT_TRUE(wrapped.ok());
    EXPECT_EQ(wrapped->size(), 1u);
    // An equal address proves that the bytes were wrapped and not copied.
    EXPECT_EQ(wrapped->bytes().data(), address);
    EXPECT_EQ(detail::checked_impl(*wrapped).buffer->length(), PageAlignedBuffer::page_size());
    // The weak pointer observes the memory without owning it. Once the test drops its own
    // reference, the wrapped buffer must be what keeps the memory alive.
    std::weak_ptr<const PageAlignedBuffer> watch = memory;
    memory.reset();
    EXPECT_FALSE(watch.expired());
    // Assigning a new buffer destroys the wrapped one, which held the last reference, so the
    // memory is freed at that moment.
    wrapped = device.create_buffer(1, "other");
    EXPECT_TRUE(watch.expired());
}

TEST(Heap, PlacesTexturesAtChosenOffsetsThatAliasItsMemory) {
    Device device = make_device();
    const Result<Heap> empty = device.create_heap({0, "h"});
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(empty.error().message(), "heap size must be positive");
    EXPECT_EQ(empty.error().details().at("value"), DetailValue(std::int64_t{0}));

    // A 3 x 3 texture has 9 pixels of 16 bytes, or 144 bytes. Callers planning offsets must use
    // this rounded size and not pixel_bytes().
    const Result<HeapAllocation> need = device.heap_texture_allocation(private_texture(3, 3, "t"));
    ASSERT_TRUE(need.ok());
    EXPECT_EQ(need->size, 256u);  // 144 bytes rounded up to the alignment
    EXPECT_EQ(need->alignment, 256u);

    Result<Heap> heap = device.create_heap({512, "tile heap"});
    ASSERT_TRUE(heap.ok());
    EXPECT_EQ(heap->size(), 512u);
    EXPECT_EQ(heap->name(), "tile heap");
    // 256 + 256 is exactly the heap's 512 bytes, so a texture may end flush with the heap. The
    // second texture takes the same offset on purpose: overlapping is allowed, and keeping such
    // textures from disturbing one another is left to the caller.
    Result<Texture> first = heap->create_texture(private_texture(3, 3, "a"), 256);
    Result<Texture> second = heap->create_texture(private_texture(2, 2, "b"), 256);
    ASSERT_TRUE(first.ok() && second.ok());
    // Both textures start at the same address, so writing one overwrites the other.
    EXPECT_EQ(detail::checked_impl(*first).texture->base,
              detail::checked_impl(*second).texture->base);
    EXPECT_EQ(first->surface(), nullptr);
}

TEST(Heap, OnlyAHeapsMemoryAsksForHugePages) {
    // A heap's images are written and read again by node after node; a
    // texture of its own is written once and read a few times.
    if (!palomir::testing::has_huge_pages()) GTEST_SKIP() << "no transparent huge pages";
    Device device = make_device();
    const std::size_t bytes = 4 * k_huge_page_advice_bytes;
    Result<Heap> heap = device.create_heap({bytes, "tile heap"});
    ASSERT_TRUE(heap.ok());
    // 1024 x 512 pixels of 16 bytes make 8 MiB, placed at the very start of the heap, so the
    // texture's base is also where the heap's memory begins.
    Result<Texture> placed = heap->create_texture(private_texture(1024, 512, "placed"), 0);
    ASSERT_TRUE(placed.ok());
    EXPECT_TRUE(palomir::testing::huge_page_advised(detail::checked_impl(*placed).texture->base));
    Result<Texture> own = device.create_texture(shared_texture(1024, 512, "own"));
    ASSERT_TRUE(own.ok());
    // The separate texture is at least as large as the heap, so the absence of advice on it cannot
    // be put down to its being too small.
    ASSERT_GE(own->pixel_bytes(), bytes);
    EXPECT_FALSE(palomir::testing::huge_page_advised(own->pixels().data()));
}

TEST(HeapDeathTest, OffsetsMustBeAlignedAndLeaveRoomForTheTexture) {
    Device device = make_device();
    Result<Heap> heap = device.create_heap({512, "tile heap"});
    ASSERT_TRUE(heap.ok());
    // The heap has plenty of room at offset 16 for a single pixel, so alignment alone is at fault.
    EXPECT_DEATH((void)heap->create_texture(private_texture(1, 1, "t"), 16),
                 "assertion failed: offset % requirement.align == 0: heap texture offset 16 is "
                 "not a multiple of the texture's alignment 256");
    // Offset 512 is aligned and equals the heap size, so it passes the first half of the
    // condition. The second half then fails, because 256 bytes do not fit in 512 - 512 = 0.
    EXPECT_DEATH((void)heap->create_texture(private_texture(3, 3, "t"), 512),
                 "assertion failed: offset <= heap_size && requirement.size <= heap_size - "
                 "offset: a heap texture of 256 bytes at offset 512 does not end within heap "
                 "'tile heap' of 512 bytes");
    EXPECT_DEATH((void)heap->create_texture(private_texture(3, 3, "t"),
                                            std::numeric_limits<std::size_t>::max() & ~255u),
                 "does not end within heap");
    EXPECT_DEATH((void)heap->create_texture(shared_texture(1, 1, "t"), 0),
                 "heap textures must use StorageMode::gpu_private");
    EXPECT_DEATH((void)device.heap_texture_allocation(shared_texture(1, 1, "t")),
                 "heap textures must use StorageMode::gpu_private");
}

// Each case builds a device that fails at one point, then tries every kind of allocation. Running
// out of memory is reported as out_of_memory with the size asked for; a device that declines
// something it should accept is reported as internal.
TEST(Memory, DeviceRefusalsBecomeTheirErrors) {
    const struct {
        FaultPoint point;
        ErrorCode code;
        const char* message;
    } cases[] = {
        {FaultPoint::texture, ErrorCode::out_of_memory, "cannot allocate texture 't' of 64 bytes"},
        {FaultPoint::surface, ErrorCode::out_of_memory,
         "cannot allocate surface texture 't' of 64 bytes"},
        {FaultPoint::surface_texture, ErrorCode::internal,
         "the device did not create a texture for a surface"},
        {FaultPoint::buffer, ErrorCode::out_of_memory, "cannot allocate buffer 'b' of 10 bytes"},
        {FaultPoint::wrap_buffer, ErrorCode::internal,
         "the device did not accept 4096 bytes of page-aligned memory for buffer 'w'"},
        {FaultPoint::heap, ErrorCode::out_of_memory, "cannot allocate heap 'h' of 1024 bytes"},
        {FaultPoint::heap_texture, ErrorCode::internal,
         "the device did not create a texture in a placement heap"},
    };
    for (const auto& c : cases) {
        DeviceOptions options;
        options.faults = testing::fail_at({c.point});
        Device device = make_device(options);
        std::optional<Error> error;
        // The parameter is generic because textures and buffers arrive in different Result types.
        // Successful results are dropped at once, so just the failure leaves a trace.
        const auto keep = [&](auto result) {
            if (!result.ok()) error = result.error();
        };
        keep(device.create_texture(shared_texture(2, 2, "t")));
        keep(device.create_surface_texture(shared_texture(2, 2, "t")));
        keep(device.create_buffer(10, "b"));
        // Ten bytes are wrapped, yet the expected message speaks of 4096, because the device is
        // handed the whole page.
        keep(device.wrap_buffer(testing::take(PageAlignedBuffer::allocate(10)), "w"));
        Result<Heap> heap = device.create_heap({1024, "h"});
        // Placing a texture needs a heap. When the heap itself is the point of failure, its own
        // error is recorded instead.
        if (heap.ok()) {
            keep(heap->create_texture(private_texture(2, 2, "t"), 0));
        } else {
            error = heap.error();
        }
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->code(), c.code);
        EXPECT_EQ(error->message(), c.message);
    }
}

TEST(MemoryDeathTest, UseOfAMovedFromObjectIsAContractFailure) {
    Device device = make_device();
    Texture texture = testing::texture(device, shared_texture(1, 1, "t"));
    Texture other = std::move(texture);
    // NOLINTNEXTLINE(bugprone-use-after-move): the moved-from texture is what is checked
    EXPECT_DEATH((void)texture.pixel_bytes(), "use of a moved-from palomir::gpu object");
    Result<Buffer> buffer = device.create_buffer(4, "b");
    // The Buffer is moved out of the Result, which still counts as successful. The arrow therefore
    // reaches the moved-from Buffer, and it is the Buffer's own check that ends the process.
    Buffer moved = std::move(buffer).value();
    // NOLINTNEXTLINE(bugprone-use-after-move): the moved-from buffer is what is checked
    EXPECT_DEATH((void)buffer->size(), "use of a moved-from palomir::gpu object");
    EXPECT_DEATH((void)device.wrap_shared_buffer(nullptr, "w"),
                 "assertion failed: memory != nullptr: wrapped memory exists");
}

}  // namespace
}  // namespace palomir::gpu
