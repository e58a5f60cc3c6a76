#include "palomir/engine/render_in_bands.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <functional>
#include <new>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "palomir/foundation/check.hpp"
#include "palomir/foundation/parallel_parts.hpp"
#include "palomir/gpu/memory.hpp"
#include "palomir/pipeline/tile_plan.hpp"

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

// Where a picture render writes the samples of the picture it renders:
// the whole picture, or rows that are encoded as they are complete.
class PictureRows {
  public:
    virtual ~PictureRows() = default;

    // Makes rows [first, first + count) writable before the pieces that hold
    // them are converted; an error ends the render.
    virtual Status open_rows(std::uint32_t first, std::uint32_t count) = 0;
    // The first of the width x 3 samples of row `y`, an opened row not yet
    // written; called on several threads at once for different rows.
    virtual std::uint8_t* row(std::uint32_t y) = 0;
    // Every row above `end` is written.
    virtual void rows_written(std::uint32_t end) = 0;
};

// Receives one piece of a picture where it was rendered: the piece's region
// and its pixels, four floats a pixel, rows `row_floats` floats apart. It may
// leave work on the pixels running when it returns, which the render's
// `settle` then finishes.
using PieceHandler = std::function<Status(const pipeline::PixelRegion& piece,
                                          std::span<const float> pixels, std::size_t row_floats)>;

// Calls `settle` when it goes, however the render in pieces returns.
class SettlesPieceWork {
  public:
    explicit SettlesPieceWork(const std::function<void()>& settle) : settle_(settle) {}
    SettlesPieceWork(const SettlesPieceWork&) = delete;
    SettlesPieceWork& operator=(const SettlesPieceWork&) = delete;
    ~SettlesPieceWork() { settle_(); }

  private:
    const std::function<void()>& settle_;
};

// Renders `node` in pieces of a tile's width and half its height
// (picture_piece_rows): the pieces of each band's upper half from left to
// right, then those of its lower half, the bands from the top, and hands
// every piece to `handler`, the rows of each half band opened in `rows`
// before its pieces and written after them; `band_done` is called after the
// last piece of each band with the rows rendered so far. The first piece's
// texture serves every piece, so a picture of any width holds half a tile's
// floats instead of one band's, and its rows are complete every half band.
// With `cells` released, the cells that the pieces left to render do not
// read are let go of before each half band. Half bands that end at or above
// `rows_done` were rendered by an earlier, interrupted run and are passed
// over (so is `band_done` of a band passed over whole); `rows_done` follows
// every half band written.
// What `handler` leaves running on a piece is finished by `settle` before the
// texture is written again (once the next piece's render has made what it
// reads first, so that the two overlap), before its rows are written, and
// before this returns.
Status render_in_pieces(pipeline::GpuExecutor& executor, const pipeline::Graph& graph,
                        pipeline::NodeId node, const pipeline::RenderOptions& options,
                        const CancellationToken& cancellation, CellsBehind cells, PictureRows& rows,
                        const PieceHandler& handler, const std::function<void()>& settle,
                        const std::function<void(std::uint32_t)>& band_done,
                        std::uint32_t& rows_done) {
    const pipeline::ImageSize size = graph.descriptor(node).size;
    const std::uint32_t piece_rows = picture_piece_rows(options.tile_size);
    std::optional<gpu::Texture> rendered;
    // After the texture, so that the work on its pixels finishes before it goes.
    const SettlesPieceWork settles(settle);
    for (std::uint32_t band = 0; band < size.height; band += options.tile_size) {
        const std::uint32_t band_end = band + std::min(size.height - band, options.tile_size);
        bool rendered_here = false;
        for (std::uint32_t y = band; y < band_end; y += piece_rows) {
            const std::uint32_t height = std::min(band_end - y, piece_rows);
            if (y + height <= rows_done) continue;
            if (y > 0 && cells == CellsBehind::released) {
                executor.release_cells_outside(
                    graph, node, {.x = 0, .y = y, .width = size.width, .height = size.height - y},
                    options);
            }
            if (Status opened = rows.open_rows(y, height); !opened.ok()) {
                return opened;
            }
            for (std::uint32_t x = 0; x < size.width; x += options.tile_size) {
                const pipeline::PixelRegion piece{
                    .x = x,
                    .y = y,
                    .width = std::min(size.width - x, options.tile_size),
                    .height = height};
                Status drawn = render_reusing(executor, graph, node, piece, options, cancellation,
                                              rendered, settle);
                if (!drawn.ok()) {
                    return drawn;
                }
                Status handled = handler(piece, texture_floats(*rendered),
                                         std::size_t{rendered->descriptor().width} * 4);
                if (!handled.ok()) {
                    return handled;
                }
                // A whole-image measurement makes every cell the pieces read
                // with the first piece; the cells behind those then go.
                if (x == 0 && y == 0 && cells == CellsBehind::released) {
                    executor.release_cells_outside(graph, node, pipeline::bounds(size), options);
                }
            }
            settle();
            rows.rows_written(y + height);
            rows_done = y + height;
            rendered_here = true;
        }
        if (rendered_here) band_done(band_end);
    }
    return Status();
}

// The rows of a JPEG file's strips, each strip encoded once its rows are.
class JpegRows final : public PictureRows {
  public:
    explicit JpegRows(io::JpegStream& stream) : stream_(stream) {}

    Status open_rows(std::uint32_t first, std::uint32_t count) override {
        return stream_.open_rows(first, count);
    }
    std::uint8_t* row(std::uint32_t y) override { return stream_.row(y); }
    void rows_written(std::uint32_t end) override { stream_.rows_written(end); }

  private:
    io::JpegStream& stream_;
};

// The rows of a whole picture's samples.
class WholePicture final : public PictureRows {
  public:
    WholePicture(std::uint8_t* samples, std::size_t row_bytes)
        : samples_(samples), row_bytes_(row_bytes) {}

    Status open_rows(std::uint32_t, std::uint32_t) override { return Status(); }
    std::uint8_t* row(std::uint32_t y) override { return samples_ + std::size_t{y} * row_bytes_; }
    void rows_written(std::uint32_t) override {}

  private:
    std::uint8_t* samples_;
    std::size_t row_bytes_;
};

// render_picture's render, its samples written into `rows` half a band at a
// time from the top (open_rows, then the pieces, then rows_written). Errors:
// those of the render and of open_rows.
Status render_picture_rows(pipeline::GpuExecutor& executor, const RenderPlan& plan,
                           const pipeline::RenderOptions& options, std::uint8_t bits_per_channel,
                           const CancellationToken& cancellation, const BandProgress& progress,
                           CellsBehind cells, PictureRows& rows, std::uint32_t& rows_done) {
    PALOMIR_CHECK(plan.graph.descriptor(plan.sink).size == plan.output_size,
                  "a plan renders its sink's image");
    PALOMIR_CHECK(bits_per_channel == 8 || bits_per_channel == 16,
                  "a picture has 8 or 16 bits a channel");
    const std::uint32_t height = plan.output_size.height;
    const std::size_t bytes_per_sample = bits_per_channel / 8U;
    const float largest = bits_per_channel == 8 ? 255.0f : 65535.0f;
    // The samples of `count` pixels from `pixels`, written from `out` on.
    const auto quantise = [bits_per_channel, largest](const float* pixels, std::size_t count,
                                                      std::uint8_t* out) {
        if (bits_per_channel == 8) {
            quantise_row_8(pixels, count, out);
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
    // The piece being converted, set only while none of its parts runs.
    struct Converted {
        pipeline::PixelRegion piece;
        std::span<const float> pixels;
        std::size_t row_floats = 0;
        std::uint32_t parts = 1;
    } converted;
    const std::function<void(std::uint32_t)> convert_part = [&](std::uint32_t part) {
        const pipeline::PixelRegion& piece = converted.piece;
        const std::size_t column = std::size_t{piece.x} * 3 * bytes_per_sample;
        const std::size_t first = std::size_t{piece.height} * part / converted.parts;
        const std::size_t last = std::size_t{piece.height} * (part + 1) / converted.parts;
        for (std::size_t row = first; row < last; ++row) {
            quantise(converted.pixels.data() + row * converted.row_floats, piece.width,
                     rows.row(piece.y + static_cast<std::uint32_t>(row)) + column);
        }
    };
    // Declared after what its parts use, so that it waits for them first.
    PartsInFlight converting;
    const std::function<void()> settle = [&] { converting.wait(); };
    const PieceHandler convert = [&](const pipeline::PixelRegion& piece,
                                     std::span<const float> pixels,
                                     std::size_t row_floats) -> Status {
        converting.wait();
        // The piece is converted in row ranges on the helper threads while
        // this thread goes on to plan the next piece and render what it
        // reads before it writes the texture again; the device's workers
        // wait between pieces, so as many ranges as threads.
        converted = Converted{
            .piece = piece,
            .pixels = pixels,
            .row_floats = row_floats,
            .parts = std::clamp<std::uint32_t>(
                static_cast<std::uint32_t>(std::size_t{piece.width} * piece.height /
                                           k_pixels_per_part),
                1, std::min(piece.height, processor_threads())),
        };
        converting = start_parts(converted.parts, convert_part);
        return Status();
    };
    const auto band_done = [&](std::uint32_t rows_done) {
        if (progress) {
            progress(static_cast<double>(rows_done) / static_cast<double>(height));
        }
    };
    return render_in_pieces(executor, plan.graph, plan.sink, options, cancellation, cells, rows,
                            convert, settle, band_done, rows_done);
}

#if defined(__x86_64__)
// The samples of the two pixels at `from` as eight words, with the results
// of sample_of's operations lane for lane: the maximum with 0 gives 0 for
// NaN, -0 and everything below (MAXPS returns its second operand unless the
// first is greater), and the minimum with 1 then leaves the values below 1
// and gives 1 for the rest, as sample_of's comparisons do; the product,
// truncation and the fraction's test are its own.
__attribute__((target("avx2"))) inline __m256i clamped_pair_8_avx2(const float* from) {
    const __m256 clamped = _mm256_min_ps(_mm256_max_ps(_mm256_loadu_ps(from), _mm256_setzero_ps()),
                                         _mm256_set1_ps(1.0f));
    const __m256 scaled = _mm256_mul_ps(clamped, _mm256_set1_ps(255.0f));
    const __m256i whole = _mm256_cvttps_epi32(scaled);
    const __m256 fraction = _mm256_sub_ps(scaled, _mm256_cvtepi32_ps(whole));
    return _mm256_sub_epi32(
        whole, _mm256_castps_si256(_mm256_cmp_ps(fraction, _mm256_set1_ps(0.5f), _CMP_GE_OS)));
}

// Eight pixels at a time, then four, two to a register, with the results of
// quantise_row_8's single pixels lane for lane, so the same bytes. The
// samples of pixels 0 and 1 and of 2 and 3 are packed into one register of
// their sixteen bytes (pixel 0, 2, 1, 3), red, green and blue shuffled to
// the front in pixel order and written as twelve bytes; eight pixels pack
// into two such halves at once. Returns the pixels done, a multiple of four.
__attribute__((target("avx2"))) std::size_t quantise_fours_8_avx2(const float* pixels,
                                                                  std::size_t count,
                                                                  std::uint8_t* out) {
    const __m128i order = _mm_setr_epi8(0, 1, 2, 8, 9, 10, 4, 5, 6, 12, 13, 14, -1, -1, -1, -1);
    const __m256i orders = _mm256_broadcastsi128_si256(order);
    std::size_t pixel = 0;
    for (; pixel + 8 <= count; pixel += 8) {
        const float* from = pixels + 4 * pixel;
        // Bytes of pixels 0, 2, 4, 6 in the low lane and 1, 3, 5, 7 in the
        // high one; their pairs (0, 2) (4, 6) (1, 3) (5, 7) are put in the
        // order (0, 2) (1, 3) | (4, 6) (5, 7) before the shuffle.
        const __m256i bytes = _mm256_packus_epi16(
            _mm256_packs_epi32(clamped_pair_8_avx2(from), clamped_pair_8_avx2(from + 8)),
            _mm256_packs_epi32(clamped_pair_8_avx2(from + 16), clamped_pair_8_avx2(from + 24)));
        const __m256i samples =
            _mm256_shuffle_epi8(_mm256_permute4x64_epi64(bytes, 0b11'01'10'00), orders);
        // The low half's sixteen bytes end in four that the high half's
        // twelve then overwrite; nothing is written past the eight pixels.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * pixel),
                         _mm256_castsi256_si128(samples));
        const __m128i high = _mm256_extracti128_si256(samples, 1);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 3 * pixel + 12), high);
        const int last = _mm_extract_epi32(high, 2);
        std::memcpy(out + 3 * pixel + 20, &last, sizeof last);
    }
    for (; pixel + 4 <= count; pixel += 4) {
        const __m256i words = _mm256_packs_epi32(clamped_pair_8_avx2(pixels + 4 * pixel),
                                                 clamped_pair_8_avx2(pixels + 4 * pixel + 8));
        const __m128i bytes = _mm_shuffle_epi8(
            _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1)),
            order);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 3 * pixel), bytes);
        const int last = _mm_extract_epi32(bytes, 2);
        std::memcpy(out + 3 * pixel + 8, &last, sizeof last);
    }
    return pixel;
}

// Sixteen pixels at a time on processors with AVX-512 and its byte
// permutation: clamped_pair_8_avx2's operations lane for lane (the rounding
// up as a masked addition of one), so the same bytes; each register's four
// pixels narrowed to sixteen bytes, the sixteen pixels' 64 bytes permuted so
// that their 48 colour bytes lead, and only those stored. Returns the pixels
// done, a multiple of sixteen.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) std::size_t quantise_sixteens_8_avx512(
    const float* pixels, std::size_t count, std::uint8_t* out) {
    constexpr auto colour_order = [] {
        std::array<std::uint8_t, 64> order{};
        for (std::size_t i = 0; i < 48; ++i)
            order[i] = static_cast<std::uint8_t>(4 * (i / 3) + i % 3);
        return order;
    }();
    const __m512i colours = _mm512_loadu_si512(colour_order.data());
    const __m512 zero = _mm512_setzero_ps();
    const __m512 one = _mm512_set1_ps(1.0f);
    const __m512 largest = _mm512_set1_ps(255.0f);
    const __m512 half = _mm512_set1_ps(0.5f);
    const __m512i step = _mm512_set1_epi32(1);
    constexpr __mmask64 colour_bytes = (__mmask64{1} << 48) - 1;
    std::size_t pixel = 0;
    for (; pixel + 16 <= count; pixel += 16) {
        __m128i bytes[4];
        for (int quarter = 0; quarter < 4; ++quarter) {
            const __m512 value = _mm512_loadu_ps(pixels + 4 * pixel + 16 * quarter);
            const __m512 scaled =
                _mm512_mul_ps(_mm512_min_ps(_mm512_max_ps(value, zero), one), largest);
            const __m512i whole = _mm512_cvttps_epi32(scaled);
            const __m512 fraction = _mm512_sub_ps(scaled, _mm512_cvtepi32_ps(whole));
            const __mmask16 up = _mm512_cmp_ps_mask(fraction, half, _CMP_GE_OS);
            bytes[quarter] = _mm512_cvtepi32_epi8(_mm512_mask_add_epi32(whole, up, whole, step));
        }
        __m512i all = _mm512_castsi128_si512(bytes[0]);
        all = _mm512_inserti32x4(all, bytes[1], 1);
        all = _mm512_inserti32x4(all, bytes[2], 2);
        all = _mm512_inserti32x4(all, bytes[3], 3);
        _mm512_mask_storeu_epi8(out + 3 * pixel, colour_bytes,
                                _mm512_permutexvar_epi8(colours, all));
    }
    return pixel;
}
#endif

}  // namespace

std::span<const float> texture_floats(const gpu::Texture& texture) {
    const std::span<const std::byte> bytes = texture.pixels();
    return {reinterpret_cast<const float*>(bytes.data()), bytes.size() / sizeof(float)};
}

Status render_reusing(pipeline::GpuExecutor& executor, const pipeline::Graph& graph,
                      pipeline::NodeId node, const pipeline::PixelRegion& region,
                      const pipeline::RenderOptions& options, const CancellationToken& cancellation,
                      std::optional<gpu::Texture>& texture,
                      const std::function<void()>& before_writing) {
    if (texture && texture->descriptor().width >= region.width &&
        texture->descriptor().height >= region.height) {
        if (texture->descriptor().width == region.width &&
            texture->descriptor().height == region.height) {
            return executor.render_into(graph, node, region, *texture, options, cancellation,
                                        before_writing);
        }
        gpu::Texture part = texture->view(0, 0, region.width, region.height);
        return executor.render_into(graph, node, region, part, options, cancellation,
                                    before_writing);
    }
    if (before_writing) before_writing();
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

void quantise_row_8(const float* pixels, std::size_t count, std::uint8_t* out) {
    std::size_t pixel = 0;
#if defined(__x86_64__)
    static const bool avx2 = __builtin_cpu_supports("avx2") != 0;
    static const bool avx512 = __builtin_cpu_supports("avx512f") != 0 &&
                               __builtin_cpu_supports("avx512bw") != 0 &&
                               __builtin_cpu_supports("avx512vbmi") != 0;
    if (avx512) pixel = quantise_sixteens_8_avx512(pixels, count, out);
    if (avx2) pixel += quantise_fours_8_avx2(pixels + 4 * pixel, count - pixel, out + 3 * pixel);
    // The pixels left after the runs of four (all of them without AVX2): a
    // pixel's four channels at once, with sample_of's operations lane for
    // lane (comparisons, one product, truncation, the fraction's test), so the
    // same bytes; the four samples are packed into four bytes and written
    // over the next pixel's first, so every pixel but the last takes one
    // four-byte store.
    const __m128 zero = _mm_setzero_ps();
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 largest = _mm_set1_ps(255.0f);
    const __m128 half = _mm_set1_ps(0.5f);
    for (; pixel + 1 < count; ++pixel) {
        const __m128 value = _mm_loadu_ps(pixels + 4 * pixel);
        // value < 1 ? value : 1, then value > 0 ? that : 0 (NaN to 0).
        const __m128 below_one = _mm_or_ps(_mm_and_ps(_mm_cmplt_ps(value, one), value),
                                           _mm_andnot_ps(_mm_cmplt_ps(value, one), one));
        const __m128 clamped = _mm_and_ps(_mm_cmpgt_ps(value, zero), below_one);
        const __m128 scaled = _mm_mul_ps(clamped, largest);
        const __m128i whole = _mm_cvttps_epi32(scaled);
        const __m128 fraction = _mm_sub_ps(scaled, _mm_cvtepi32_ps(whole));
        // The comparison's all-ones lanes are -1: subtracting them adds one.
        const __m128i sample = _mm_sub_epi32(whole, _mm_castps_si128(_mm_cmpge_ps(fraction, half)));
        const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(sample, sample), sample);
        const int four = _mm_cvtsi128_si32(bytes);
        std::memcpy(out + 3 * pixel, &four, sizeof four);
    }
#endif
    for (; pixel < count; ++pixel) {
        for (std::size_t channel = 0; channel < 3; ++channel) {
            out[pixel * 3 + channel] =
                static_cast<std::uint8_t>(sample_of(pixels[pixel * 4 + channel], 255.0f));
        }
    }
}

std::uint32_t picture_piece_rows(std::uint32_t tile_size) { return tile_size / 2 + tile_size % 2; }

std::uint32_t export_tile_size(const RenderPlan& plan, std::uint32_t tile_size) {
    pipeline::ImageSize largest;
    for (std::size_t id = 0; id < plan.graph.size(); ++id) {
        const pipeline::ImageSize size =
            plan.graph.descriptor(pipeline::NodeId{static_cast<std::uint32_t>(id)}).size;
        if (std::uint64_t{size.width} * size.height >
            std::uint64_t{largest.width} * largest.height) {
            largest = size;
        }
    }
    return pipeline::fitted_tile_size(largest, tile_size);
}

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
            handler(y, rows, texture_floats(*band).first(std::size_t{size.width} * rows * 4));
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
                                         const BandProgress& progress, CellsBehind cells,
                                         PictureResume* resume) {
    PALOMIR_CHECK(bits_per_channel == 8 || bits_per_channel == 16,
                  "a picture has 8 or 16 bits a channel");
    const std::uint32_t width = plan.output_size.width;
    const std::uint32_t height = plan.output_size.height;
    const std::size_t row_bytes = std::size_t{width} * 3 * (bits_per_channel / 8U);
    const std::uint64_t bytes = std::uint64_t{row_bytes} * height;
    PictureResume fresh;
    PictureResume& state = resume != nullptr ? *resume : fresh;
    if (!state.picture || state.picture->width != width || state.picture->height != height ||
        state.picture->bits != bits_per_channel) {
        state = PictureResume{};
        state.picture = io::OutputPicture{
            .width = width, .height = height, .bits = bits_per_channel, .samples = {}, .hdr = {}};
        // Sized without being written: every sample is written once, by the
        // threads that convert the pieces, and their writes are the first touch.
        if (!try_resize(state.picture->samples, bytes)) {
            state = PictureResume{};
            return out_of_memory("the exported picture does not fit in memory", bytes);
        }
    }
    WholePicture rows(state.picture->samples.data(), row_bytes);
    Status rendered = render_picture_rows(executor, plan, options, bits_per_channel, cancellation,
                                          progress, cells, rows, state.rows_done);
    if (!rendered.ok()) {
        return rendered.error();
    }
    io::OutputPicture picture = std::move(*state.picture);
    state = PictureResume{};
    return picture;
}

Result<io::EncodedJpeg> render_jpeg(pipeline::GpuExecutor& executor, const RenderPlan& plan,
                                    const pipeline::RenderOptions& options, io::PictureColor color,
                                    float quality, const CancellationToken& cancellation,
                                    const BandProgress& progress, CellsBehind cells,
                                    PictureResume* resume) {
    PictureResume fresh;
    PictureResume& state = resume != nullptr ? *resume : fresh;
    if (!state.jpeg || state.jpeg_size != plan.output_size || state.jpeg_color != color ||
        state.jpeg_quality != quality) {
        state = PictureResume{};
        state.jpeg = std::make_unique<io::JpegStream>(plan.output_size.width,
                                                      plan.output_size.height, color, quality);
        state.jpeg_size = plan.output_size;
        state.jpeg_color = color;
        state.jpeg_quality = quality;
    }
    JpegRows rows(*state.jpeg);
    Status rendered = render_picture_rows(executor, plan, options, 8, cancellation, progress, cells,
                                          rows, state.rows_done);
    if (!rendered.ok()) {
        return rendered.error();
    }
    // The strips of the last rows are still being encoded: their wait is the
    // writer's, so that the render thread is free for the next render.
    io::EncodedJpeg encoded = io::JpegStream::hand_over(std::move(state.jpeg));
    state = PictureResume{};
    return encoded;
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
