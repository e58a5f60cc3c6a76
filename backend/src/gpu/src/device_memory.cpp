/*
 * Allocates device memory and checks the sizes and enum values that describe textures and buffers.
 * Bad sizes come back as an Error with details a caller can read, whereas enum values outside
 * their declared set trip PALOMIR_CHECK. bytes_per_pixel is the one place that ties a format to
 * its size, and the byte count and the format check both rest on it.
 */
#include <fmt/format.h>

#include "metal_objects.hpp"
#include "palomir/foundation/bulk_memory.hpp"

namespace palomir::gpu::detail {

std::optional<PageAlignedBuffer> allocate_device_memory(std::size_t bytes, BulkContent content,
                                                        BulkPages pages) {
    // A request for zero bytes becomes one byte, so an empty resource still gets an allocation.
    // The reason for a failure is dropped; callers see just an empty optional.
    Result<PageAlignedBuffer> memory = allocate_bulk(bytes == 0 ? 1 : bytes, content, pages);
    if (!memory) return std::nullopt;
    return std::move(memory).value();
}

Status check_texture_size(const TextureDescriptor& descriptor, std::uint32_t maximum) {
    const auto check = [&](std::string_view argument, std::uint32_t value) -> Status {
        if (value >= 1 && value <= maximum) return {};
        Error error(ErrorCode::invalid_argument,
                    fmt::format("texture {} {} is outside the supported range [1, {}]", argument,
                                value, maximum));
        error.with_detail("argument", std::string(argument))
            .with_detail("value", std::int64_t{value})
            .with_detail("maximum", std::int64_t{maximum});
        if (!descriptor.name.empty()) error.with_detail("texture", descriptor.name);
        return error;
    };
    // Width is tested first, so a texture wrong in both directions reports its width alone. Zero
    // fails as well as anything above the maximum.
    if (Status width = check("width", descriptor.width); !width) return width;
    return check("height", descriptor.height);
}

Status check_buffer_size(std::string_view what, std::string_view argument, std::uint64_t value,
                         std::uint64_t maximum) {
    if (value >= 1 && value <= maximum) return {};
    return Error(ErrorCode::invalid_argument,
                 fmt::format("{} size {} is outside the supported range [1, {}]", what, value,
                             maximum))
        .with_detail("argument", std::string(argument))
        .with_detail("value", static_cast<std::int64_t>(value))
        .with_detail("maximum", static_cast<std::int64_t>(maximum));
}

void check_descriptor_values(const TextureDescriptor& descriptor) {
    (void)bytes_per_pixel(descriptor.format);
    switch (descriptor.storage) {
        case StorageMode::shared:
        case StorageMode::gpu_private:
            break;
        default:
            PALOMIR_CHECK(false, "invalid StorageMode value");
    }
    switch (descriptor.usage) {
        case TextureUsage::shader_read:
        case TextureUsage::shader_write:
        case TextureUsage::shader_read_write:
            break;
        default:
            PALOMIR_CHECK(false, "invalid TextureUsage value");
    }
}

std::uint64_t texture_bytes(const TextureDescriptor& descriptor) {
    // The first factor is 64 bits wide, which keeps the whole product in 64 bits: 32768 x 32768 at
    // 16 bytes is 17179869184, too large for 32. Rows are counted without padding.
    return std::uint64_t{bytes_per_pixel(descriptor.format)} * descriptor.width * descriptor.height;
}

}  // namespace palomir::gpu::detail

namespace palomir::gpu {

std::size_t bytes_per_pixel(PixelFormat format) {
    switch (format) {
        case PixelFormat::rgba32_float:
            return 16;
        case PixelFormat::rgba16_float:
            return 8;
        case PixelFormat::r32_float:
            return 4;
    }
    // Reached when the value matches no enumerator, such as an integer cast to PixelFormat;
    // check_descriptor_values calls this function for that test alone.
    PALOMIR_CHECK(false, "invalid PixelFormat value");
    return 0;
}

}  // namespace palomir::gpu
