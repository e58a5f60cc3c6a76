#include "palomir/engine/render_in_bands.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <functional>
#include <new>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>

#include "palomir/foundation/check.hpp"
#include "palomir/foundation/parallel_parts.hpp"
#include "palomir/gpu/memory.hpp"

namespace palomir::engine::detail {
namespace {

Error out_of_memory(const char* message, std::uint64_t bytes) {
    return Error(ErrorCode::out_of_memory, message)
        .with_detail("requested_bytes", static_cast<std::int64_t>(bytes));
}

// Resizes without throwing; false when the memory cannot be had.
template <typename Values>
bool try_resize(Values& values, std::uint64_t count) {
    try {
        values.resize(count);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
}

// The least pixels worth a thread of their own when a tile is converted.
constexpr std::size_t k_pixels_per_part = std::size_t{1} << 16;

constexpr std::array<io::PictureColor, 7> k_picture_colors{
    io::PictureColor::srgb,           io::PictureColor::display_p3,
    io::PictureColor::adobe_rgb,      io::PictureColor::rec2020,
    io::PictureColor::linear_srgb,    io::PictureColor::linear_display_p3,
    io::PictureColor::linear_rec2020,
};

// A rendered texture's pixels in place, four floats a pixel.
std::span<const float> floats_of(const gpu::Texture& texture) {
    const std::span<const std::byte> bytes = texture.pixels();
    return {reinterpret_cast<const float*>(bytes.data()), bytes.size() / sizeof(float)};
}

// Renders `region` of `node` into `texture`: into the texture itself when it
// has the region's size, into a view of its top-left corner when it is larger
// both ways, and into a new texture of the region's size, which replaces it,
// otherwise. One texture so serves every band or tile it can hold: fresh
// memory costs far more to touch than rendered pixels to write, and the
// caller reads the pixels where the kernels wrote them. Contract: the render
// ends in four floats a pixel.
Status render_reusing(pipeline::GpuExecutor& executor, const pipeline::Graph& graph,
                      pipeline::NodeId node, const pipeline::PixelRegion& region,
                      const pipeline::RenderOptions& options, const CancellationToken& cancellation,
                      std::optional<gpu::Texture>& texture) {
    if (texture && texture->descriptor().width >= region.width &&
        texture->descriptor().height >= region.height) {
        if (texture->descriptor().width == region.width &&
            texture->descriptor().height == region.height) {
            return executor.render_into(graph, node, region, *texture, options, cancellation);
        }
        gpu::Texture part = texture->view(0, 0, region.width, region.height);
        return executor.render_into(graph, node, region, part, options, cancellation);
    }
    texture.reset();
    Result<gpu::Texture> rendered = executor.render(graph, node, region, options, cancellation);
    if (!rendered.ok()) {
        return rendered.error();
    }
    texture.emplace(std::move(rendered).value());
    PALOMIR_CHECK(texture->descriptor().format == gpu::PixelFormat::rgba32_float,
                  "a render ends in four floating-point channels");
    return Status();
}

// Receives one tile of a picture where it was rendered: the tile's region and
// its pixels, four floats a pixel, rows `row_floats` floats apart.
using TileHandler = std::function<Status(const pipeline::PixelRegion& tile,
                                         std::span<const float> pixels, std::size_t row_floats)>;

// Renders `node` a tile at a time, the tiles of each band from left to right
// and the bands from the top, and hands every tile to `handler`; `band_done`
// is called after the last tile of each band with the rows rendered so far.
// The first tile's texture serves every tile, so a picture of any width holds
// one tile's floats instead of one band's. With `cells` released, the cells
// that the bands left to render do not read are let go of before each band.
Status render_in_tiles(pipeline::GpuExecutor& executor, const pipeline::Graph& graph,
                       pipeline::NodeId node, const pipeline::RenderOptions& options,
                       const CancellationToken& cancellation, CellsBehind cells,
                       const TileHandler& handler,
                       const std::function<void(std::uint32_t)>& band_done) {
    const pipeline::ImageSize size = graph.descriptor(node).size;
    std::optional<gpu::Texture> rendered;
    for (std::uint32_t y = 0; y < size.height; y += options.tile_size) {
        const std::uint32_t rows = std::min(size.height - y, options.tile_size);
        if (y > 0 && cells == CellsBehind::released) {
            executor.release_cells_outside(
                graph, node, {.x = 0, .y = y, .width = size.width, .height = size.height - y},
                options);
        }
        for (std::uint32_t x = 0; x < size.width; x += options.tile_size) {
            const pipeline::PixelRegion tile{.x = x,
                                             .y = y,
                                             .width = std::min(size.width - x, options.tile_size),
                                             .height = rows};
            Status drawn =
                render_reusing(executor, graph, node, tile, options, cancellation, rendered);
            if (!drawn.ok()) {
                return drawn;
            }
            Status handled =
                handler(tile, floats_of(*rendered), std::size_t{rendered->descriptor().width} * 4);
            if (!handled.ok()) {
                return handled;
            }
        }
        band_done(y + rows);
    }
    return Status();
}

}  // namespace

Status render_in_bands(pipeline::GpuExecutor& executor, const pipeline::Graph& graph,
                       pipeline::NodeId node, const pipeline::RenderOptions& options,
                       const CancellationToken& cancellation, const BandHandler& handler) {
    const pipeline::ImageSize size = graph.descriptor(node).size;
    std::optional<gpu::Texture> band;
    for (std::uint32_t y = 0; y < size.height; y += options.tile_size) {
        const std::uint32_t rows = std::min(size.height - y, options.tile_size);
        const pipeline::PixelRegion region{.x = 0, .y = y, .width = size.width, .height = rows};
        Status rendered =
            render_reusing(executor, graph, node, region, options, cancellation, band);
        if (!rendered.ok()) {
            return rendered;
        }
        // A shorter last band lies in the first rows of the band texture,
        // which are as wide as the image.
        Status handled =
            handler(y, rows, floats_of(*band).first(std::size_t{size.width} * rows * 4));
        if (!handled.ok()) {
            return handled;
        }
    }
    return Status();
}

Result<io::OutputPicture> render_picture(pipeline::GpuExecutor& executor, const RenderPlan& plan,
                                         const pipeline::RenderOptions& options,
                                         std::uint8_t bits_per_channel,
                                         const CancellationToken& cancellation,
                                         const BandProgress& progress, CellsBehind cells) {
    PALOMIR_CHECK(plan.graph.descriptor(plan.sink).size == plan.output_size,
                  "a plan renders its sink's image");
    PALOMIR_CHECK(bits_per_channel == 8 || bits_per_channel == 16,
                  "a picture has 8 or 16 bits a channel");
    const std::uint32_t width = plan.output_size.width;
    const std::uint32_t height = plan.output_size.height;
    const std::uint64_t bytes_per_sample = bits_per_channel / 8U;
    const std::uint64_t bytes = std::uint64_t{width} * 3 * height * bytes_per_sample;
    io::OutputPicture picture{
        .width = width, .height = height, .bits = bits_per_channel, .samples = {}, .hdr = {}};
    // Sized without being written: every sample is written once, by the
    // threads that convert the tiles, and their writes are the first touch.
    if (!try_resize(picture.samples, bytes)) {
        return out_of_memory("the exported picture does not fit in memory", bytes);
    }
    const float largest = bits_per_channel == 8 ? 255.0f : 65535.0f;
    std::uint8_t* const samples = picture.samples.data();
    // The samples of `count` pixels from `pixels`, written from `out` on.
    const auto quantise = [bits_per_channel, largest](const float* pixels, std::size_t count,
                                                      std::uint8_t* out) {
        if (bits_per_channel == 8) {
            for (std::size_t pixel = 0; pixel < count; ++pixel) {
                for (std::size_t channel = 0; channel < 3; ++channel) {
                    out[pixel * 3 + channel] =
                        static_cast<std::uint8_t>(sample_of(pixels[pixel * 4 + channel], largest));
                }
            }
        } else {
            // Little-endian whatever the machine, as the picture writers read them.
            for (std::size_t pixel = 0; pixel < count; ++pixel) {
                for (std::size_t channel = 0; channel < 3; ++channel) {
                    const std::uint32_t value = sample_of(pixels[pixel * 4 + channel], largest);
                    out[(pixel * 3 + channel) * 2] = static_cast<std::uint8_t>(value & 0xFFU);
                    out[(pixel * 3 + channel) * 2 + 1] = static_cast<std::uint8_t>(value >> 8);
                }
            }
        }
    };
    const std::size_t picture_row = std::size_t{width} * 3 * bytes_per_sample;
    const TileHandler convert = [&](const pipeline::PixelRegion& tile,
                                    std::span<const float> pixels,
                                    std::size_t row_floats) -> Status {
        std::uint8_t* out = samples + std::size_t{tile.y} * picture_row +
                            std::size_t{tile.x} * 3 * bytes_per_sample;
        // The device's workers wait between tiles, so the tile is converted
        // in row ranges on as many threads.
        const std::uint32_t parts = std::clamp<std::uint32_t>(
            static_cast<std::uint32_t>(std::size_t{tile.width} * tile.height / k_pixels_per_part),
            1, std::min(tile.height, processor_threads()));
        const auto convert_part = [&](std::uint32_t part) {
            const std::size_t first = std::size_t{tile.height} * part / parts;
            const std::size_t last = std::size_t{tile.height} * (part + 1) / parts;
            for (std::size_t row = first; row < last; ++row) {
                quantise(pixels.data() + row * row_floats, tile.width, out + row * picture_row);
            }
        };
        run_in_parts(parts, convert_part);
        return Status();
    };
    const auto band_done = [&](std::uint32_t rows_done) {
        if (progress) {
            progress(static_cast<double>(rows_done) / static_cast<double>(height));
        }
    };
    Status rendered = render_in_tiles(executor, plan.graph, plan.sink, options, cancellation, cells,
                                      convert, band_done);
    if (!rendered.ok()) {
        return rendered.error();
    }
    return picture;
}

std::optional<io::PictureColor> find_picture_color(pipeline::OutputColor color) {
    for (const io::PictureColor candidate : k_picture_colors) {
        if (pipeline::output_color_of(candidate) == color) {
            return candidate;
        }
    }
    return std::nullopt;
}

io::PictureColor picture_color_of(pipeline::OutputColor color) {
    const std::optional<io::PictureColor> found = find_picture_color(color);
    PALOMIR_CHECK(found.has_value(), "an export renders in a colour pictures are written in");
    return *found;
}

}  // namespace palomir::engine::detail
