/*
 * Develops linear camera samples into half-float Rec.2020 RGBA. White balance, baseline exposure
 * and the camera's colour conversion are folded into one matrix, so that a row needs just black
 * subtraction, scaling and a matrix product for each pixel. Unusable calibration or levels are
 * turned away before the output is allocated, and the rows are then shared among threads. The
 * image's description is rewritten last, so that later steps do not apply the levels and the
 * exposure a second time.
 */
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <thread>
#include <vector>

#include "palomir/color/camera_color.hpp"
#include "palomir/foundation/check.hpp"
#include "palomir/foundation/parallel_parts.hpp"
#include "palomir/kernels/half.hpp"
#include "palomir/operators/camera_color.hpp"
#include "palomir/operators/input_color.hpp"
#include "palomir/operators/kernel_dispatch.hpp"
#include "palomir/operators/raw_source.hpp"

namespace palomir::operators {

namespace {

constexpr unsigned k_max_threads = 8;

// What every row needs: the development matrix and the levels.
struct Development {
    detail::FloatMatrix matrix;  // camera values over (white - black) to Rec.2020
    float white = 0.0f;
};

// One row of linear samples (T is std::uint16_t or float, `components` 3 or 4
// a pixel, the fourth ignored) into half-float RGBA.
template <typename T>
void develop_row(const io::RawImage& image, const Development& development, const T* samples,
                 std::uint32_t y, std::vector<float>& rgba, std::uint16_t* out) {
    const std::uint32_t width = image.width;
    const std::size_t components = image.components;
    const io::BlackLevels& black = image.black_levels;
    const float* m = development.matrix.data();
    // The levels repeat every black.width() pixels along the row.
    std::array<std::array<float, 3>, io::k_max_black_level_period> levels{};
    std::array<std::array<float, 3>, io::k_max_black_level_period> ranges{};
    // An image narrower than the pattern uses just its first columns. The levels are looked up
    // again for each row, as they can depend on y too.
    const std::uint32_t period = std::min<std::uint32_t>(black.width(), width);
    for (std::uint32_t x = 0; x < period; ++x) {
        for (std::uint8_t c = 0; c < 3; ++c) {
            levels[x][c] = black.at(x, y, c);
            ranges[x][c] = development.white - levels[x][c];
        }
    }
    for (std::uint32_t x = 0; x < width; ++x) {
        const std::uint32_t p = x % period;
        const T* s = samples + components * x;
        float n[3];
        // With a black level of 1000 and a white level of 5000, a sample of 3000 becomes 0.5.
        // Nothing is clamped: samples below black go negative, and samples above white exceed 1.
        for (std::size_t c = 0; c < 3; ++c) {
            n[c] = (static_cast<float>(s[c]) - levels[p][c]) / ranges[p][c];
        }
        float* target = rgba.data() + 4 * std::size_t{x};
        for (std::size_t k = 0; k < 3; ++k) {
            target[k] = (m[3 * k] * n[0] + m[3 * k + 1] * n[1]) + m[3 * k + 2] * n[2];
        }
        target[3] = 1.0f;
    }
    kernels::floats_to_halves(rgba.data(), out, 4 * std::size_t{width});
}

template <typename T>
void develop_rows(const io::RawImage& image, const Development& development, const T* samples,
                  std::uint16_t* out, std::uint32_t first, std::uint32_t last) {
    // Scratch space for one row, reused from row to row. Each call has its own, so threads do not
    // share it. It holds four floats a pixel even when the input has three components.
    std::vector<float> rgba(4 * std::size_t{image.width});
    const std::size_t row_samples = std::size_t{image.width} * image.components;
    for (std::uint32_t y = first; y < last; ++y) {
        develop_row(image, development, samples + row_samples * y, y, rgba,
                    out + 4 * std::size_t{image.width} * y);
    }
}

// Rows split among up to eight threads, the caller's among them, each taking
// ceil(height / n) consecutive rows (the last the rest).
template <typename T>
void develop_all(const io::RawImage& image, const Development& development, const T* samples,
                 std::uint16_t* out) {
    const unsigned threads = std::clamp(processor_threads(), 1u, k_max_threads);
    // Rounding up can leave some threads without work: 10 rows on 8 threads make parts of 2 rows,
    // so workers start at rows 2, 4, 6 and 8 and the loop ends at 10. With the caller's part, five
    // threads run.
    const std::uint32_t rows = (image.height + threads - 1) / threads;
    std::vector<std::jthread> workers;
    for (unsigned i = 1; i < threads && i * rows < image.height; ++i) {
        const std::uint32_t first = i * rows;
        const std::uint32_t last = std::min(image.height, first + rows);
        // The parts do not overlap, so the threads write to separate rows of the output and need
        // no lock. The row bounds are captured by value because they change with each turn of the
        // loop.
        workers.emplace_back(
            [&, first, last] { develop_rows(image, development, samples, out, first, last); });
    }
    // The caller takes the first part. The workers hold references to this function's arguments;
    // the vector's destructor joins them before the function returns, so all rows are finished by
    // then.
    develop_rows(image, development, samples, out, 0, std::min(image.height, rows));
}

}  // namespace

Result<io::RawImage> develop_linear(io::RawImage image) {
    PALOMIR_CHECK((image.components == 3 || image.components == 4) &&
                      (image.sample_type == io::SampleType::uint16 ||
                       image.sample_type == io::SampleType::float32),
                  "linear data have three or four components of uint16 or float32 samples");
    Result<color::Matrix3> xyz_to_camera = camera_calibration(image.metadata());
    if (!xyz_to_camera) return std::move(xyz_to_camera).error();
    Result<color::Vector3> multipliers = color::d65_multipliers(*xyz_to_camera);
    if (!multipliers) return std::move(multipliers).error();
    Result<InputColorData> input = input_color_data(image);
    if (!input) return std::move(input).error();

    const float white = image.white_level;
    const float black = image.black_levels.maximum();
    // Keeps each divisor in develop_row, white minus black, above zero. NaN in either level fails
    // the comparison and is refused as well.
    if (!(std::isfinite(white) && white > black)) {
        return invalid_argument("image",
                                fmt::format("white level {}, largest black level {}", white, black),
                                "the white level is not above every black level");
    }
    // In stops: a baseline exposure of 1 doubles the values, and -1 halves them.
    const double exposure = std::exp2(image.baseline_exposure);
    color::Matrix3 matrix;
    // The multiplier of channel j scales column j, which is the same as balancing the camera
    // values before converting them to Rec.2020. Scaling rows instead would balance the converted
    // colours.
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t j = 0; j < 3; ++j) {
            matrix.elements[3 * i + j] =
                exposure * input->camera_to_rec2020.at(i, j) * (*multipliers)[j];
        }
    }
    const Development development{detail::to_float_matrix(matrix), white};

    // Eight bytes a pixel: four half floats of two bytes each.
    Result<PageAlignedBuffer> developed =
        PageAlignedBuffer::allocate(std::size_t{image.width} * image.height * 8);
    if (!developed) return std::move(developed).error();
    auto* out = reinterpret_cast<std::uint16_t*>(developed->data());
    if (image.sample_type == io::SampleType::uint16) {
        develop_all(image, development, image.uint16_samples().data(), out);
    } else {
        develop_all(image, development, image.float32_samples().data(), out);
    }

    // Replaced only now, because the development above reads the old samples from this same image.
    image.samples = std::move(developed).value();
    image.components = 4;
    image.sample_type = io::SampleType::float16;
    // The samples already have black at 0 and white at 1, with the exposure in them, and the
    // fields now say so.
    image.black_levels = io::BlackLevels(1, 1, 4, {0.0f, 0.0f, 0.0f, 0.0f});
    image.white_level = 1.0f;
    image.baseline_exposure = 0.0;
    image.gain_maps.clear();
    return image;
}

}  // namespace palomir::operators
