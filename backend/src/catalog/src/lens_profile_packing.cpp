/*
 * Compresses a profile file into one Zstandard frame and restores it, turning Zstandard's failures
 * into catalog errors.
 */
#include "lens_profile_packing.hpp"

#include <zstd.h>

#include "palomir/io/lens_profile.hpp"

namespace palomir::catalog::detail {
namespace {

constexpr int k_compression_level = 9;

}  // namespace

Error unreadable_lens_profile(std::string_view id, std::string_view reason) {
    return Error(ErrorCode::internal,
                 "the stored lens profile cannot be read: " + std::string(reason))
        .with_detail("id", std::string(id))
        .with_detail("reason", std::string(reason));
}

Result<std::vector<std::byte>> pack_lens_profile(std::span<const std::byte> file) {
    // The worst-case size, so the compressor cannot run out of room; the vector is cut to the real
    // size afterwards.
    std::vector<std::byte> packed(ZSTD_compressBound(file.size()));
    const std::size_t size =
        ZSTD_compress(packed.data(), packed.size(), file.data(), file.size(), k_compression_level);
    if (ZSTD_isError(size) != 0) {
        return Error(ErrorCode::internal, "a lens profile cannot be compressed")
            .with_detail("reason", std::string(ZSTD_getErrorName(size)));
    }
    packed.resize(size);
    return packed;
}

Result<std::vector<std::byte>> unpack_lens_profile(std::span<const std::byte> blob,
                                                   std::string_view id) {
    // The size comes from the database: it is checked before anything is
    // allocated for it.
    const unsigned long long size =
        blob.empty() ? ZSTD_CONTENTSIZE_ERROR : ZSTD_getFrameContentSize(blob.data(), blob.size());
    // An empty blob arrives here as the error value and is refused with the rest. A recorded size
    // of 0 passes and gives an empty file.
    if (size == ZSTD_CONTENTSIZE_UNKNOWN || size == ZSTD_CONTENTSIZE_ERROR ||
        size > io::k_max_lens_profile_size) {
        return unreadable_lens_profile(id, "it is not a file the library stored");
    }
    std::vector<std::byte> file(static_cast<std::size_t>(size));
    const std::size_t unpacked =
        ZSTD_decompress(file.data(), file.size(), blob.data(), blob.size());
    // The recorded size is only a claim until the frame is unpacked. A frame that yields fewer
    // bytes than it announced would otherwise leave zeros at the end of the file.
    if (ZSTD_isError(unpacked) != 0 || unpacked != file.size()) {
        return unreadable_lens_profile(id, "it does not decompress");
    }
    return file;
}

}  // namespace palomir::catalog::detail
