/*
 * Checks Surface, a reference-counted picture in shared memory that is reached through SurfaceRef
 * in C++ and through palomir_surface functions in C. The tests cover the row layout, the refusal
 * of impossible sizes, the lifetime across both interfaces and several threads, and the mapping of
 * the same memory from a descriptor, also in another process. To see whether a surface is gone,
 * they save its descriptor number and look that up in /proc, since the object must not be touched
 * after the last release. A separate use count marks a picture as in use and is independent of the
 * references.
 */
#include "palomir/foundation/surface.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "palomir/foundation/page_aligned_buffer.hpp"
#include "temp_dir.hpp"

namespace palomir {
namespace {

constexpr std::uint32_t k_max_u32 = std::numeric_limits<std::uint32_t>::max();

// What /proc says descriptor `fd` of this process is, or "" when it is closed.
std::string descriptor_target(int fd) {
    // The overload with an error code is used because a closed descriptor is an expected answer
    // here, and the other overload would throw.
    std::error_code error;
    const auto target = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), error);
    return error ? std::string() : target.string();
}

bool is_surface_memory(int fd) {
    // Linux shows such memory as /memfd: and its name, followed by a note that it is deleted, so
    // only the start is compared. Matching the name also gives false when the number has been
    // reused for some other file.
    return descriptor_target(fd).starts_with("/memfd:palomir-surface");
}

SurfaceRef make_surface(std::uint32_t width, std::uint32_t height,
                        SurfacePixelFormat format = SurfacePixelFormat::rgba16_float) {
    // A failure is recorded here but cannot end the calling test, so an empty reference comes back
    // and callers assert on it before use.
    Result<SurfaceRef> surface = Surface::create(width, height, format);
    EXPECT_TRUE(surface.ok()) << (surface.ok() ? "" : describe_error(surface.error()));
    return surface.ok() ? std::move(surface).value() : SurfaceRef();
}

TEST(Surface, CreateLaysRowsOutOnCacheLinesInZeroFilledWholePages) {
    struct Case {
        std::uint32_t width;
        std::uint32_t height;
        SurfacePixelFormat format;
        std::uint64_t bytes_per_row;
    };
    const std::size_t page = PageAlignedBuffer::page_size();
    // A pixel takes 8 bytes in the 16-bit format and 16 in the 32-bit one, and rows are rounded up
    // to 64 bytes. Nine 8-byte pixels are 72 bytes and become 128; 1001 pixels of 16 bytes are
    // 16016 and become 16064; 1920 of 8 bytes are 15360, already a multiple.
    for (const Case c : {Case{1, 1, SurfacePixelFormat::rgba16_float, 64},
                         Case{8, 3, SurfacePixelFormat::rgba16_float, 64},
                         Case{9, 3, SurfacePixelFormat::rgba16_float, 128},
                         Case{5, 2, SurfacePixelFormat::rgba32_float, 128},
                         Case{1920, 1080, SurfacePixelFormat::rgba16_float, 15360},
                         Case{1001, 7, SurfacePixelFormat::rgba32_float, 16064}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        SurfaceRef surface = make_surface(c.width, c.height, c.format);
        ASSERT_TRUE(surface);
        EXPECT_EQ(surface->width(), c.width);
        EXPECT_EQ(surface->height(), c.height);
        EXPECT_EQ(surface->pixel_format(), c.format);
        EXPECT_EQ(surface->bytes_per_row(), c.bytes_per_row);
        const std::span<std::byte> bytes = surface->bytes();
        // Only a lower bound, since the memory is rounded up to whole pages: the 1x1 picture needs
        // 64 bytes but gets at least a page.
        EXPECT_GE(bytes.size(), c.bytes_per_row * c.height);
        EXPECT_EQ(bytes.size() % page, 0u);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(bytes.data()) % page, 0u);
        EXPECT_EQ(surface->row(c.height - 1), bytes.data() + c.bytes_per_row * (c.height - 1));
        EXPECT_TRUE(
            std::all_of(bytes.begin(), bytes.end(), [](std::byte b) { return b == std::byte{0}; }));
        EXPECT_TRUE(is_surface_memory(surface->fd()));
        // With close-on-exec set, a program started by this process does not inherit the
        // descriptor. A plain fork still does, which the test with a second process relies on.
        EXPECT_NE(::fcntl(surface->fd(), F_GETFD) & FD_CLOEXEC, 0);
        EXPECT_FALSE(surface->is_in_use());
    }
}

TEST(Surface, CreateRefusesEmptyAndUnaddressablePictures) {
    struct Case {
        std::uint32_t width;
        std::uint32_t height;
        const char* argument;
    };
    // Width is checked before height, so 0x0 blames the width. In the last case a row of about
    // 2^36 bytes still fits in 64 bits, but multiplied by the height it comes to about 2^68, so
    // the height is blamed.
    for (const Case c : {Case{0, 10, "width"}, Case{10, 0, "height"}, Case{0, 0, "width"},
                         Case{k_max_u32, k_max_u32, "height"}}) {
        Result<SurfaceRef> surface =
            Surface::create(c.width, c.height, SurfacePixelFormat::rgba32_float);
        ASSERT_FALSE(surface.ok()) << c.width << "x" << c.height;
        EXPECT_EQ(surface.error().code(), ErrorCode::invalid_argument);
        EXPECT_EQ(std::get<std::string>(surface.error().details().at("argument")), c.argument);
    }
}

TEST(Surface, TheCRecordIsTheSameObjectWithTheSameFields) {
    SurfaceRef surface = make_surface(33, 4, SurfacePixelFormat::rgba32_float);
    ASSERT_TRUE(surface);
    palomir_surface* record = surface->c_surface();
    // The addresses are equal, so the C record is the surface itself and not a wrapper with a life
    // of its own.
    EXPECT_EQ(static_cast<void*>(record), static_cast<void*>(surface.get()));
    EXPECT_EQ(palomir_surface_width(record), 33u);
    EXPECT_EQ(palomir_surface_height(record), 4u);
    EXPECT_EQ(palomir_surface_pixel_format(record),
              static_cast<std::uint32_t>(PALOMIR_PIXEL_FORMAT_RGBA32_FLOAT));
    EXPECT_EQ(palomir_surface_bytes_per_row(record), surface->bytes_per_row());
    EXPECT_EQ(palomir_surface_base(record), surface->bytes().data());
    EXPECT_EQ(palomir_surface_size(record), surface->bytes().size());
    EXPECT_EQ(palomir_surface_fd(record), surface->fd());
}

TEST(Surface, TheLastReleaseOnEitherSideUnmapsAndCloses) {
    // C side last: a receiver that retained the picture keeps it readable after
    // the creator let go.
    {
        SurfaceRef surface = make_surface(16, 16);
        ASSERT_TRUE(surface);
        std::memset(surface->row(3), 0x5a, 8);
        palomir_surface* kept = surface->c_surface();
        // Read while the surface is alive, because the record may not be used after the last
        // release.
        const int fd = palomir_surface_fd(kept);
        // The retain has to come before the reset. The other way round, the reset would free the
        // surface and leave the C pointer dangling.
        palomir_surface_retain(kept);
        surface.reset();
        EXPECT_TRUE(is_surface_memory(fd));
        const auto* row = static_cast<const unsigned char*>(palomir_surface_base(kept)) +
                          3 * palomir_surface_bytes_per_row(kept);
        // The last of the 8 bytes written through the C++ side, read here through the C side's
        // base address and row length.
        EXPECT_EQ(row[7], 0x5a);
        palomir_surface_release(kept);
        EXPECT_FALSE(is_surface_memory(fd));
    }
    // C++ side last, with copies.
    {
        SurfaceRef surface = make_surface(16, 16);
        ASSERT_TRUE(surface);
        const int fd = surface->fd();
        palomir_surface_retain(surface->c_surface());
        // The references count up to 3 here: the original, the C retain and this copy. The C
        // release and the reset bring them to 1, which keeps the memory, and the copy's reset to
        // 0, which closes it.
        SurfaceRef copy = surface;
        palomir_surface_release(surface->c_surface());
        surface.reset();
        EXPECT_TRUE(is_surface_memory(fd));
        copy.reset();
        EXPECT_FALSE(is_surface_memory(fd));
    }
    // Null is accepted, so C callers may release without checking first.
    palomir_surface_release(nullptr);
}

TEST(Surface, UseCountMarksThePictureInUseUntilBalanced) {
    SurfaceRef surface = make_surface(4, 4);
    ASSERT_TRUE(surface);
    // One increment through each interface brings the shared count to 2. After one decrement it is
    // 1 and still in use, and after the other it is 0, although the reference held by the test
    // never went away.
    surface->increment_use_count();
    palomir_surface_increment_use_count(surface->c_surface());
    EXPECT_TRUE(surface->is_in_use());
    surface->decrement_use_count();
    EXPECT_TRUE(palomir_surface_is_in_use(surface->c_surface()));
    palomir_surface_decrement_use_count(surface->c_surface());
    EXPECT_FALSE(surface->is_in_use());
}

TEST(SurfaceDeathTest, DecrementingAnUnusedSurfaceEndsTheProcess) {
    SurfaceRef surface = make_surface(4, 4);
    ASSERT_TRUE(surface);
    // The decrement happens in the death test's child process, so the parent's surface keeps its
    // count and is released normally.
    EXPECT_DEATH(surface->decrement_use_count(),
                 "assertion failed: before != 0: a surface's use count is decremented only "
                 "after an increment");
}

TEST(Surface, ReferencesFromManyThreadsFreeTheSurfaceOnce) {
    SurfaceRef surface = make_surface(64, 64);
    ASSERT_TRUE(surface);
    const int fd = surface->fd();
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // The copy is captured on this thread before the new one starts, so every thread owns a
        // reference of its own and the reset below cannot free the surface too early.
        threads.emplace_back([held = surface] {
            for (int i = 0; i < 10000; ++i) {
                // NOLINTNEXTLINE(performance-unnecessary-copy-initialization): the copies are
                // tested
                SurfaceRef copy = held;
                copy->increment_use_count();
                copy->decrement_use_count();
            }
        });
    }
    // The threads may still be running, so the last release can fall on any of them. A lost count
    // would leave the descriptor open after the joins, and a surplus one would free the surface
    // while it is still in use.
    surface.reset();
    for (std::thread& thread : threads) thread.join();
    EXPECT_FALSE(is_surface_memory(fd));
}

TEST(Surface, AnotherProcessMapsTheSameMemoryFromTheDescriptor) {
    SurfaceRef surface = make_surface(10, 2, SurfacePixelFormat::rgba32_float);
    ASSERT_TRUE(surface);
    std::memset(surface->row(0), 0x11, 16);
    const int fd = surface->fd();
    const std::uint64_t bytes_per_row = surface->bytes_per_row();

    // The child inherits the open descriptor under the same number, so the saved fd is valid on
    // both sides.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child's own mapping, made from nothing but the descriptor and the
        // layout; the inherited one is dropped first so it cannot be the one seen.
        ::munmap(surface->bytes().data(), surface->bytes().size());
        // The row length is passed along with the size and format because the descriptor does not
        // carry it. The child's exit codes 2, 3 and 4 tell which step failed, and _exit keeps it
        // from going on with the rest of the test program.
        Result<SurfaceRef> mapped =
            Surface::map_descriptor(fd, 10, 2, SurfacePixelFormat::rgba32_float, bytes_per_row);
        if (!mapped.ok()) ::_exit(2);
        // Sixteen bytes are one pixel of this format, so index 15 is the last byte the parent
        // wrote. The answer goes into the other row, where it cannot be mistaken for the parent's
        // data.
        if ((*mapped)->row(0)[15] != std::byte{0x11}) ::_exit(3);
        std::memset((*mapped)->row(1), 0x22, 16);
        // A receiver cannot shrink the memory under the creator's mapping.
        if (::ftruncate((*mapped)->fd(), 0) == 0) ::_exit(4);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child killed by a signal, for instance for touching unmapped memory, has no exit status,
    // so this must hold before the code is read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Read through the parent's own mapping, so the child's bytes are seen only if both map the
    // same shared memory and not a private copy.
    EXPECT_EQ(surface->row(1)[0], std::byte{0x22});
    EXPECT_EQ(surface->row(1)[15], std::byte{0x22});
}

TEST(Surface, MapDescriptorRefusesWhatCannotHoldThePicture) {
    SurfaceRef surface = make_surface(10, 10);
    ASSERT_TRUE(surface);
    const int sealed = surface->fd();
    // This memory and the plain file are far larger than the 1280 bytes asked for, so their size
    // cannot be the reason for the refusal. Without a seal against shrinking, another holder could
    // cut the memory short, and a later read beyond its end would raise SIGBUS.
    const int unsealed = ::memfd_create("unsealed", MFD_CLOEXEC);
    ASSERT_GE(unsealed, 0);
    ASSERT_EQ(::ftruncate(unsealed, 1 << 20), 0);
    testing::TempDir dir;
    testing::write_text_file(dir / "plain", std::string(1 << 16, 'x'));
    const int plain = ::open((dir / "plain").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(plain, 0);

    struct Case {
        const char* name;
        int fd;
        std::uint32_t width;
        std::uint32_t height;
        std::uint64_t bytes_per_row;
        const char* argument;
    };
    // Each case breaks a single rule, and the named argument shows which check refused it. A row
    // of 10 pixels needs 80 bytes, so 79 is one short; 1000 rows of 128 bytes are 128000, more
    // than the surface has; and about 2^32 rows of 2^40 bytes overflow 64 bits.
    for (const Case c :
         {Case{"unsealed memfd", unsealed, 10, 10, 128, "fd"},
          Case{"regular file", plain, 10, 10, 128, "fd"},
          Case{"closed descriptor", -1, 10, 10, 128, "fd"},
          Case{"too many rows", sealed, 10, 1000, 128, "fd"},
          Case{"row shorter than its pixels", sealed, 10, 10, 79, "bytes_per_row"},
          Case{"no pixels", sealed, 0, 10, 128, "width"},
          Case{"unaddressable", sealed, 10, k_max_u32, std::uint64_t{1} << 40, "height"}}) {
        Result<SurfaceRef> mapped = Surface::map_descriptor(
            c.fd, c.width, c.height, SurfacePixelFormat::rgba16_float, c.bytes_per_row);
        ASSERT_FALSE(mapped.ok()) << c.name;
        EXPECT_EQ(mapped.error().code(), ErrorCode::invalid_argument) << c.name;
        EXPECT_EQ(std::get<std::string>(mapped.error().details().at("argument")), c.argument)
            << c.name;
    }
    // The exact fit is accepted, and the caller keeps its own descriptor.
    Result<SurfaceRef> mapped =
        Surface::map_descriptor(sealed, 10, 10, SurfacePixelFormat::rgba16_float, 128);
    ASSERT_TRUE(mapped.ok()) << describe_error(mapped.error());
    // The mapped surface works on a descriptor of its own, so its release cannot close the
    // caller's.
    EXPECT_NE((*mapped)->fd(), sealed);
    // Assigning an empty reference drops the mapped surface and what it holds. The original
    // descriptor must still lead to the memory afterwards.
    mapped = Result<SurfaceRef>(SurfaceRef());
    EXPECT_TRUE(is_surface_memory(sealed));
    ::close(unsealed);
    ::close(plain);
}

}  // namespace
}  // namespace palomir
