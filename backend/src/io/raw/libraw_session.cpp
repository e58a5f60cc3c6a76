#include "raw/libraw_session.hpp"

#include <cstdio>
// jpeglib.h uses size_t and FILE without declaring them.
#include <jpeglib.h>

namespace palomir::io::detail {

// libjpeg's source manager for the buffer, with its refill (called only when
// the data are used up) counted first.
struct TrackingJpegSource {
    jpeg_source_mgr manager;  // first, so that libjpeg's source pointer is ours
    boolean (*refill)(j_decompress_ptr) = nullptr;
    BoundsTrackingStream* owner = nullptr;
};

namespace {

boolean count_refill(j_decompress_ptr decompressor) {
    auto* source = reinterpret_cast<TrackingJpegSource*>(decompressor->src);
    if (source->owner->tracking) ++source->owner->short_reads;
    return source->refill(decompressor);
}

}  // namespace

BoundsTrackingStream::BoundsTrackingStream(std::span<const std::byte> bytes)
    : LibRaw_buffer_datastream(const_cast<std::byte*>(bytes.data()), bytes.size()),
      data_size_(bytes.size()) {}

BoundsTrackingStream::~BoundsTrackingStream() = default;

int BoundsTrackingStream::jpeg_src(void* decompressor) {
    const int result = LibRaw_buffer_datastream::jpeg_src(decompressor);
    auto* info = static_cast<j_decompress_ptr>(decompressor);
    if (result != 0 || info->src == nullptr) return result;
    if (!jpeg_source_) jpeg_source_ = std::make_unique<TrackingJpegSource>();
    // The buffer's manager may already be ours from an earlier tile; its
    // fields were reset by the call above either way.
    if (info->src != &jpeg_source_->manager) jpeg_source_->manager = *info->src;
    jpeg_source_->refill = info->src->fill_input_buffer;
    jpeg_source_->owner = this;
    jpeg_source_->manager.fill_input_buffer = count_refill;
    info->src = &jpeg_source_->manager;
    return result;
}

int BoundsTrackingStream::read(void* buffer, size_t size, size_t count) {
    if (tracking && count != 0) {
        const auto position = static_cast<std::uint64_t>(tell());
        const std::uint64_t remaining = position < data_size_ ? data_size_ - position : 0;
        if (remaining / count < size) ++short_reads;
    }
    return LibRaw_buffer_datastream::read(buffer, size, count);
}

int BoundsTrackingStream::seek(INT64 offset, int origin) {
    if (tracking) {
        INT64 target = offset;
        if (origin == SEEK_CUR) target = tell() + offset;
        if (origin == SEEK_END) target = static_cast<INT64>(data_size_) + offset;
        if (target > static_cast<INT64>(data_size_)) ++seeks_past_end;
    }
    return LibRaw_buffer_datastream::seek(offset, origin);
}

int BoundsTrackingStream::get_char() {
    if (tracking && static_cast<std::uint64_t>(tell()) >= data_size_) ++reads_at_end;
    return LibRaw_buffer_datastream::get_char();
}

LibRawSession open_session(std::span<const std::byte> bytes) {
    LibRawSession session;
    session.stream = std::make_unique<BoundsTrackingStream>(bytes);
    // LibRaw's data-error callback would print to stderr; errors come back as
    // return codes instead.
    session.processor = std::make_unique<LibRaw>(LIBRAW_OPIONS_NO_DATAERR_CALLBACK);
    return session;
}

bool read_past_end(const BoundsTrackingStream& stream) {
    return stream.seeks_past_end > 0 || stream.short_reads > 0 ||
           stream.reads_at_end > k_tolerated_reads_at_end;
}

}  // namespace palomir::io::detail
