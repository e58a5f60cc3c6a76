// Feeds each input through the whole choice of RAW decoder (LibRaw with the
// module's DNG and TIFF readers, or the preview fallback) and through the
// file thumbnail of a RAW file. Beyond not crashing: a decoded image holds
// the samples its size needs, a mosaic has one component and a colour filter
// layout, the white level lies above the black levels, and failures carry the
// codes the readers promise.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "palomir/io/file_thumbnail.hpp"
#include "palomir/io/raw_decoder.hpp"

namespace {

using namespace palomir;
using namespace palomir::io;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

void check_failure(const Error& error) {
    switch (error.code()) {
        case ErrorCode::decode_failed:
        case ErrorCode::decode_unsupported:
        case ErrorCode::out_of_memory:
        case ErrorCode::internal:  // LibRaw codes without a meaning of their own
        case ErrorCode::invalid_argument: return;
        default: fail("a failure with an unexpected code");
    }
}

void check_image(const RawImage& image) {
    if (image.width == 0 || image.height == 0) fail("an image without pixels");
    if (image.samples.size() != image.sample_count() * sample_size(image.sample_type)) {
        fail("samples of the wrong size");
    }
    if (image.components > 1 && image.cfa) fail("a colour filter layout over several components");
    if (!(image.white_level > image.black_levels.maximum())) fail("white not above black");
}

}  // namespace

// LibRaw leaves libjpeg's decompressor behind when a lossy DNG tile ends
// early; the file is refused, and the leak is LibRaw's.
extern "C" const char* __lsan_default_suppressions() { return "leak:libraw.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::span<const std::byte> file(reinterpret_cast<const std::byte*>(bytes), size);
    const Result<RawImage> image = decode_raw(file, "");
    if (image) {
        check_image(*image);
    } else {
        check_failure(image.error());
    }
    const Result<std::optional<Thumbnail>> thumbnail = file_thumbnail(file, FileKind::raw, 64, 1);
    if (thumbnail && thumbnail->has_value()) {
        const Thumbnail& t = **thumbnail;
        if (t.width == 0 || t.height == 0 || t.width > 64 || t.height > 64 ||
            t.rgba.size() != std::size_t{t.width} * t.height * 4) {
            fail("a thumbnail of the wrong size");
        }
    } else if (!thumbnail) {
        check_failure(thumbnail.error());
    }
    return 0;
}
