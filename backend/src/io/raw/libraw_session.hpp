#pragma once

// What every LibRaw operation of the module shares: a stream over the
// caller's bytes that counts reads beyond their end, and one LibRaw object on
// the heap. Internal to the io module; one session serves one call on one
// thread, and both objects are destroyed with it on every path.

#include <libraw/libraw.h>

#include <cstdint>
#include <memory>
#include <span>

namespace palomir::io::detail {

struct TrackingJpegSource;

// LibRaw's buffer stream that, while `tracking` is on, counts seeks beyond the
// end, reads asking for more than remains, and single-byte reads at the end.
// LibRaw still sees the buffer stream's own behaviour. JPEG-compressed data
// (lossy DNG tiles) are handed to libjpeg as the rest of the buffer; when
// libjpeg asks for more than that, it counts as a short read too.
class BoundsTrackingStream final : public LibRaw_buffer_datastream {
  public:
    explicit BoundsTrackingStream(std::span<const std::byte> bytes);
    ~BoundsTrackingStream() override;

    int read(void* buffer, size_t size, size_t count) override;
    int seek(INT64 offset, int origin) override;
    int get_char() override;
    int jpeg_src(void* decompressor) override;

    bool tracking = false;
    std::uint64_t seeks_past_end = 0;
    std::uint64_t short_reads = 0;
    std::uint64_t reads_at_end = 0;

  private:
    std::uint64_t data_size_;
    std::unique_ptr<TrackingJpegSource> jpeg_source_;
};

struct LibRawSession {
    std::unique_ptr<BoundsTrackingStream> stream;
    std::unique_ptr<LibRaw> processor;
};

// The session over `bytes`. Throws std::bad_alloc when either object cannot
// be made.
LibRawSession open_session(std::span<const std::byte> bytes);

// More than this many single-byte reads at the end of the data mean the
// decoder ran past it; a few peeks are normal.
inline constexpr std::uint64_t k_tolerated_reads_at_end = 24;

// Whether the stream counted reads beyond the end of the data.
bool read_past_end(const BoundsTrackingStream& stream);

}  // namespace palomir::io::detail
