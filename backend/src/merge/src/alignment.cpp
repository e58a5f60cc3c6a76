#include "palomir/merge/alignment.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <memory>

#include "gradients.hpp"
#include "linear_system.hpp"
#include "palomir/foundation/check.hpp"
#include "palomir/merge/alignment_pyramid.hpp"

namespace palomir::merge::detail {
namespace {

constexpr int kMaxSteps = 30;
constexpr double kStartScale = 0.25;
constexpr double kHuber = 1.345;
constexpr double kMadToSigma = 1.4826;
constexpr double kSmallestScale = 0.001;
constexpr double kDamping = 1.000001;
// The level has converged when the homography's step is this short (squared).
constexpr double kConverged = 1e-7 * 1e-7;
constexpr std::size_t kFewestCompared = 16;
constexpr double kSmallestOverlap = 0.1;
// Pixel centres on the frame's outermost rows and columns map there only up to
// rounding of the normalisation (W/2 times 2/W is not always exactly 1); a
// sampling position this close outside the picture is taken as on its edge.
constexpr double kEdgeSlack = 1e-6;

constexpr std::size_t kUnknowns = 9;

const char* const kMessage = "an argument is not valid";

Error too_few_pixels() {
    return invalid_argument("frames", "too few pixels of the frames could be compared", kMessage);
}

// Pixel coordinates of a W x H level to coordinates divided by half the width
// around the centre, and back.
color::Matrix3 to_normalised(double width, double height) {
    return {{2.0 / width, 0.0, -1.0, 0.0, 2.0 / width, -height / width, 0.0, 0.0, 1.0}};
}
color::Matrix3 from_normalised(double width, double height) {
    return {{width / 2.0, 0.0, width / 2.0, 0.0, width / 2.0, height / 2.0, 0.0, 0.0, 1.0}};
}
color::Matrix3 to_normalised(const FrameLuminance& level) {
    return to_normalised(level.width, level.height);
}
color::Matrix3 from_normalised(const FrameLuminance& level) {
    return from_normalised(level.width, level.height);
}

// A frame level's value and gradients side by side, so one bilinear read
// touches four neighbouring records.
struct Texel {
    float value;
    float dx;
    float dy;
    float unused;
};

// Left uninitialised: every texel is written before it is read.
std::unique_ptr<Texel[]> texels_of(const FrameLuminance& level) {
    const std::size_t count = level.values.size();
    const std::unique_ptr<float[]> dx(new float[count]);
    const std::unique_ptr<float[]> dy(new float[count]);
    central_gradients(level.values, level.width, level.height, {dx.get(), count},
                      {dy.get(), count});
    std::unique_ptr<Texel[]> texels(new Texel[count]);
    for (std::size_t i = 0; i < count; ++i) {
        texels[i] = {level.values[i], dx[i], dy[i], 0.0f};
    }
    return texels;
}

// The sums of one Gauss-Newton step. Only the upper triangle of the normal
// matrix is accumulated.
struct StepSums {
    std::array<double, kUnknowns * kUnknowns> normal{};
    std::array<double, kUnknowns> rhs{};
    std::size_t compared = 0;
    double squares = 0;
};

// Sum of a[k] b[k] (or of a[k] alone) in four interleaved partial sums: a fixed
// order of additions that the compiler can run two or four lanes wide, with
// the same result either way.
[[gnu::always_inline]] inline double dot(const double* a, const double* b, std::size_t n) {
    double s0 = 0;
    double s1 = 0;
    double s2 = 0;
    double s3 = 0;
    std::size_t k = 0;
    for (; k + 4 <= n; k += 4) {
        s0 += a[k] * b[k];
        s1 += a[k + 1] * b[k + 1];
        s2 += a[k + 2] * b[k + 2];
        s3 += a[k + 3] * b[k + 3];
    }
    for (; k < n; ++k) {
        s0 += a[k] * b[k];
    }
    return (s0 + s1) + (s2 + s3);
}

[[gnu::always_inline]] inline double total(const double* a, std::size_t n) {
    double s0 = 0;
    double s1 = 0;
    double s2 = 0;
    double s3 = 0;
    std::size_t k = 0;
    for (; k + 4 <= n; k += 4) {
        s0 += a[k];
        s1 += a[k + 1];
        s2 += a[k + 2];
        s3 += a[k + 3];
    }
    for (; k < n; ++k) {
        s0 += a[k];
    }
    return (s0 + s1) + (s2 + s3);
}

// The compared pixels of one stretch of a row, gathered and then folded into
// the step's sums in loops that run along memory.
//
// A pixel's row of derivatives is J = (x' a, y' a, a, x' b, y' b, b, x' e,
// y' e, 1) with (a, b, e) = (gx, gy, -(gx u' + gy v')) / d: the products of
// (a, b, e) with (x', y', 1), the last replaced by the offset's 1. Along a row
// y' is constant, so every sum of weight J_i J_k is a sum of weight (a, b, e)
// products times x'^0..2, scaled by a power of y' afterwards: 32 sums per
// pixel instead of 54.
class RowStretch {
  public:
    static constexpr std::size_t kPixels = 256;

    bool full() const { return count_ == kPixels; }

    // The pixel's normalised column x', the frame's gradients along normalised
    // coordinates, 1 / d, G's image (u', v') and the residual.
    void add(double nx, double gx, double gy, double inverse_d, double u, double v,
             double residual) {
        nx_[count_] = nx;
        gx_[count_] = gx;
        gy_[count_] = gy;
        inverse_d_[count_] = inverse_d;
        u_[count_] = u;
        v_[count_] = v;
        residuals_[count_] = residual;
        ++count_;
    }

    // Adds the stretch to the sums with Huber's weights for `huber`, writes
    // the residuals' magnitudes to `magnitudes` (room for a full stretch) and
    // empties the stretch.
    void fold_into(StepSums& sums, double ny, double huber, double* magnitudes) {
        if (count_ == 0) {
            return;
        }
#if defined(__x86_64__) && defined(__GNUC__)
        if (__builtin_cpu_supports("avx2")) {
            fold_wide(sums, ny, huber, magnitudes);
            count_ = 0;
            return;
        }
#endif
        fold(sums, ny, huber, magnitudes);
        count_ = 0;
    }

  private:
#if defined(__x86_64__) && defined(__GNUC__)
    // The same arithmetic four doubles wide where the processor has them.
    [[gnu::target("avx2")]] void fold_wide(StepSums& sums, double ny, double huber,
                                           double* magnitudes) {
        fold(sums, ny, huber, magnitudes);
    }
#endif

    [[gnu::always_inline]] inline void fold(StepSums& sums, double ny, double huber,
                                            double* magnitudes) {
        const std::size_t n = count_;
        for (std::size_t k = 0; k < n; ++k) {
            const double inverse_d = inverse_d_[k];
            factors_[0][k] = gx_[k] * inverse_d;
            factors_[1][k] = gy_[k] * inverse_d;
            factors_[2][k] = -(gx_[k] * u_[k] + gy_[k] * v_[k]) * inverse_d;
            const double magnitude = std::abs(residuals_[k]);
            magnitudes[k] = magnitude;
            // Huber's weight: 1 up to k, k / |r| beyond.
            weights_[k] = huber / std::max(magnitude, huber);
        }
        // weighted[m][p][k] = weight x factor m x x'^p
        for (std::size_t m = 0; m < 3; ++m) {
            for (std::size_t k = 0; k < n; ++k) {
                const double w = weights_[k] * factors_[m][k];
                weighted_[m][0][k] = w;
                weighted_[m][1][k] = w * nx_[k];
                weighted_[m][2][k] = w * nx_[k] * nx_[k];
            }
        }
        double products[3][3][3];  // [m][m'][power of x'], m <= m'
        double singles[3][2];      // sum of weight x factor m x x'^p
        double residuals[3][2];    // sum of weight x factor m x x'^p x r
        for (std::size_t m = 0; m < 3; ++m) {
            for (std::size_t mm = m; mm < 3; ++mm) {
                for (std::size_t p = 0; p < 3; ++p) {
                    products[m][mm][p] = dot(weighted_[m][p], factors_[mm], n);
                }
            }
            for (std::size_t p = 0; p < 2; ++p) {
                singles[m][p] = total(weighted_[m][p], n);
                residuals[m][p] = dot(weighted_[m][p], residuals_, n);
            }
        }
        const double weight_sum = total(weights_, n);
        const double weighted_residual = dot(weights_, residuals_, n);
        sums.squares += dot(residuals_, residuals_, n);

        // Entry i < 8 of J is factor i / 3 times x' (i % 3 == 0), y' (1) or 1 (2).
        const auto x_power = [](std::size_t i) { return i % 3 == 0 ? 1u : 0u; };
        const auto y_scale = [ny](std::size_t i) { return i % 3 == 1 ? ny : 1.0; };
        for (std::size_t i = 0; i < 8; ++i) {
            for (std::size_t k = i; k < 8; ++k) {
                const std::size_t m = i / 3;
                const std::size_t mm = k / 3;
                sums.normal[i * kUnknowns + k] +=
                    products[m][mm][x_power(i) + x_power(k)] * (y_scale(i) * y_scale(k));
            }
            sums.normal[i * kUnknowns + 8] += singles[i / 3][x_power(i)] * y_scale(i);
            sums.rhs[i] -= residuals[i / 3][x_power(i)] * y_scale(i);
        }
        sums.normal[8 * kUnknowns + 8] += weight_sum;
        sums.rhs[8] -= weighted_residual;
        sums.compared += n;
    }

    std::size_t count_ = 0;
    double nx_[kPixels];
    double gx_[kPixels];
    double gy_[kPixels];
    double inverse_d_[kPixels];
    double u_[kPixels];
    double v_[kPixels];
    double residuals_[kPixels];
    double factors_[3][kPixels];
    double weights_[kPixels];
    double weighted_[3][3][kPixels];
};

struct LevelResult {
    double residual = 0;
    double overlap = 0;
};

class LevelAligner {
  public:
    LevelAligner(const FrameLuminance& reference, const FrameLuminance& frame)
        : reference_(reference), frame_(frame), texels_(texels_of(frame)) {
        for (const std::uint8_t flag : reference.usable) {
            usable_count_ += flag;
        }
        // Every usable pixel can be compared: room for all of them, filled
        // anew by each step.
        residuals_.reset(new double[usable_count_]);
        const std::size_t width = reference.width;
        const double half_width = static_cast<double>(width) / 2.0;
        for (auto* column :
             {&row_mapping_.nx, &row_mapping_.d, &row_mapping_.inverse_d, &row_mapping_.u,
              &row_mapping_.v, &row_mapping_.sx, &row_mapping_.sy}) {
            column->resize(width);
        }
        for (std::size_t x = 0; x < width; ++x) {
            row_mapping_.nx[x] = (static_cast<double>(x) + 0.5 - half_width) / half_width;
        }
    }

    // Runs the level's steps on g (reference normalised to frame normalised)
    // and the offset, both updated in place.
    Result<LevelResult> run(color::Matrix3& g, double& offset, const std::stop_token& stop) {
        double scale = kStartScale;
        LevelResult result;
        for (int step = 0; step < kMaxSteps; ++step) {
            if (stop.stop_requested()) {
                return Error(ErrorCode::cancelled, "the alignment was cancelled");
            }
            const StepSums sums = accumulate(g, offset, kHuber * scale);
            if (sums.compared < kFewestCompared || usable_count_ == 0) {
                return too_few_pixels();
            }
            const double median = element_of_rank(sums.compared, sums.compared / 2);
            const double next_scale = std::max(kMadToSigma * median, kSmallestScale);

            std::array<double, kUnknowns* kUnknowns> normal = sums.normal;
            std::array<double, kUnknowns> delta = sums.rhs;
            for (std::size_t i = 0; i < kUnknowns; ++i) {
                for (std::size_t j = 0; j < i; ++j) {
                    normal[i * kUnknowns + j] = normal[j * kUnknowns + i];
                }
                normal[i * kUnknowns + i] *= kDamping;
            }
            if (!solve_linear_system(normal, delta)) {
                return too_few_pixels();
            }
            result.residual = std::sqrt(sums.squares / static_cast<double>(sums.compared));
            result.overlap =
                static_cast<double>(sums.compared) / static_cast<double>(usable_count_);

            offset += delta[8];
            auto& h = g.elements;
            const double last = h[8];
            double length = 0;
            for (std::size_t i = 0; i < 8; ++i) {
                h[i] = (h[i] + delta[i]) / last;
                length += delta[i] * delta[i];
            }
            h[8] = 1.0;
            scale = next_scale;
            if (length < kConverged) {
                break;
            }
        }
        return result;
    }

  private:
    // The element of rank `rank` (from 0, ascending) of the residual
    // magnitudes. The bits of non-negative doubles sort as the values do: one
    // pass counts them by their top 16 bits (a sixteenth of an octave), and
    // only the bucket holding the rank is ordered.
    double element_of_rank(std::size_t count, std::size_t rank) {
        const std::span<const double> residuals(residuals_.get(), count);
        histogram_.assign(std::size_t{1} << 16, 0);
        for (const double value : residuals) {
            ++histogram_[std::bit_cast<std::uint64_t>(value) >> 48];
        }
        std::size_t bucket = 0;
        while (rank >= histogram_[bucket]) {
            rank -= histogram_[bucket];
            ++bucket;
        }
        bucket_.clear();
        for (const double value : residuals) {
            if ((std::bit_cast<std::uint64_t>(value) >> 48) == bucket) {
                bucket_.push_back(value);
            }
        }
        std::nth_element(bucket_.begin(), bucket_.begin() + static_cast<std::ptrdiff_t>(rank),
                         bucket_.end());
        return bucket_[rank];
    }

    StepSums accumulate(const color::Matrix3& g, double offset, double huber) {
        StepSums sums;
        const std::size_t rw = reference_.width;
        const std::size_t rh = reference_.height;
        const std::size_t fw = frame_.width;
        const std::size_t fh = frame_.height;
        const double last_column = static_cast<double>(fw) - 1.0;
        const double last_row = static_cast<double>(fh) - 1.0;
        const auto& h = g.elements;
        const double half_reference = static_cast<double>(rw) / 2.0;
        const double centre_y = static_cast<double>(rh) / 2.0;
        const double half_frame = static_cast<double>(fw) / 2.0;
        const double frame_centre_y = static_cast<double>(fh) / 2.0;
        const auto gradient_scale = static_cast<float>(half_frame);
        RowMapping& row = row_mapping_;

        for (std::size_t y = 0; y < rh; ++y) {
            const double ny = (static_cast<double>(y) + 0.5 - centre_y) / half_reference;
            // Every pixel centre of the row through G between the normalised
            // frames; the frame level's pixel coordinates follow by its own
            // scale. The divisor d equals the third row of the pixel-to-pixel
            // mapping applied to the centre. A loop without branches.
            const double row_u = h[1] * ny + h[2];
            const double row_v = h[4] * ny + h[5];
            const double row_d = h[7] * ny + h[8];
            for (std::size_t x = 0; x < rw; ++x) {
                const double nx = row.nx[x];
                const double d = h[6] * nx + row_d;
                const double inverse_d = 1.0 / d;
                const double u = (h[0] * nx + row_u) * inverse_d;
                const double v = (h[3] * nx + row_v) * inverse_d;
                row.d[x] = d;
                row.inverse_d[x] = inverse_d;
                row.u[x] = u;
                row.v[x] = v;
                row.sx[x] = u * half_frame + half_frame - 0.5;
                row.sy[x] = v * half_frame + frame_centre_y - 0.5;
            }

            const float* reference_row = reference_.values.data() + y * rw;
            const std::uint8_t* usable_row = reference_.usable.data() + y * rw;
            for (std::size_t x = 0; x < rw; ++x) {
                if (usable_row[x] == 0 || !(row.d[x] > 1e-9)) {
                    continue;
                }
                double sx = row.sx[x];
                double sy = row.sy[x];
                if (sx < 0.0 && sx > -kEdgeSlack) {
                    sx = 0.0;
                } else if (sx > last_column && sx < last_column + kEdgeSlack) {
                    sx = last_column;
                }
                if (sy < 0.0 && sy > -kEdgeSlack) {
                    sy = 0.0;
                } else if (sy > last_row && sy < last_row + kEdgeSlack) {
                    sy = last_row;
                }
                if (!(sx >= 0.0 && sx <= last_column && sy >= 0.0 && sy <= last_row)) {
                    continue;
                }
                // The pixel that holds the sampling point.
                const auto hx = static_cast<std::size_t>(sx + 0.5);
                const auto hy = static_cast<std::size_t>(sy + 0.5);
                if (frame_.usable[hy * fw + hx] == 0) {
                    continue;
                }
                const auto x0 = static_cast<std::size_t>(sx);
                const auto y0 = static_cast<std::size_t>(sy);
                const std::size_t x1 = std::min(x0 + 1, fw - 1);
                const std::size_t y1 = std::min(y0 + 1, fh - 1);
                const auto tx = static_cast<float>(sx - static_cast<double>(x0));
                const auto ty = static_cast<float>(sy - static_cast<double>(y0));
                const Texel& t00 = texels_[y0 * fw + x0];
                const Texel& t10 = texels_[y0 * fw + x1];
                const Texel& t01 = texels_[y1 * fw + x0];
                const Texel& t11 = texels_[y1 * fw + x1];
                const float value_top = t00.value + tx * (t10.value - t00.value);
                const float value_bottom = t01.value + tx * (t11.value - t01.value);
                const float dx_top = t00.dx + tx * (t10.dx - t00.dx);
                const float dx_bottom = t01.dx + tx * (t11.dx - t01.dx);
                const float dy_top = t00.dy + tx * (t10.dy - t00.dy);
                const float dy_bottom = t01.dy + tx * (t11.dy - t01.dy);
                const float value = value_top + ty * (value_bottom - value_top);
                const float gx = (dx_top + ty * (dx_bottom - dx_top)) * gradient_scale;
                const float gy = (dy_top + ty * (dy_bottom - dy_top)) * gradient_scale;
                const double r =
                    offset + static_cast<double>(value) - static_cast<double>(reference_row[x]);
                stretch_->add(row.nx[x], gx, gy, row.inverse_d[x], row.u[x], row.v[x], r);
                if (stretch_->full()) {
                    stretch_->fold_into(sums, ny, huber, residuals_.get() + sums.compared);
                }
            }
            stretch_->fold_into(sums, ny, huber, residuals_.get() + sums.compared);
        }
        return sums;
    }

    const FrameLuminance& reference_;
    const FrameLuminance& frame_;
    std::unique_ptr<Texel[]> texels_;
    std::size_t usable_count_ = 0;
    // The mapping of one row of the reference level's pixel centres.
    struct RowMapping {
        std::vector<double> nx;
        std::vector<double> d;
        std::vector<double> inverse_d;
        std::vector<double> u;
        std::vector<double> v;
        std::vector<double> sx;
        std::vector<double> sy;
    };

    RowMapping row_mapping_;
    std::unique_ptr<double[]> residuals_;
    std::vector<std::size_t> histogram_;
    std::vector<double> bucket_;
    // 40 KB: kept off the stack of the merge's thread.
    std::unique_ptr<RowStretch> stretch_ = std::make_unique<RowStretch>();
};

void check_picture(const FrameLuminance& picture) {
    const std::size_t count = static_cast<std::size_t>(picture.width) * picture.height;
    PALOMIR_CHECK(picture.values.size() == count && picture.usable.size() == count,
                  "a frame's luminance holds width x height values and usable flags");
}

}  // namespace

Result<Alignment> align_frames(const FrameLuminance& reference, const FrameLuminance& frame,
                               std::stop_token stop, const std::optional<color::Matrix3>& start) {
    check_picture(reference);
    check_picture(frame);
    color::Matrix3 g = color::Matrix3::identity();
    if (start) {
        const std::optional<color::Matrix3> inverted = color::inverse(*start);
        if (!inverted) {
            return invalid_argument("start", "the starting homography cannot be inverted",
                                    kMessage);
        }
        g = to_normalised(frame) * *inverted * from_normalised(reference);
    }

    const AlignmentPyramids pyramids = build_pyramids(reference, frame);
    double offset = 0;
    LevelResult finest;
    for (std::size_t level = pyramids.reference.size() + 1; level-- > 0;) {
        const FrameLuminance& reference_level =
            level == 0 ? reference : pyramids.reference[level - 1];
        const FrameLuminance& frame_level = level == 0 ? frame : pyramids.frame[level - 1];
        LevelAligner aligner(reference_level, frame_level);
        Result<LevelResult> result = aligner.run(g, offset, stop);
        if (!result) {
            return std::move(result).error();
        }
        finest = *result;
    }

    if (finest.overlap < kSmallestOverlap) {
        return invalid_argument(
            "frames",
            fmt::format("the frames share {:.0f} % of their usable pixels", finest.overlap * 100.0),
            kMessage);
    }
    const std::optional<color::Matrix3> homography =
        color::inverse(from_normalised(frame) * g * to_normalised(reference));
    if (!homography) {
        return invalid_argument("frames", "the alignment degenerated", kMessage);
    }
    return Alignment{*homography, offset, finest.residual, finest.overlap};
}

}  // namespace palomir::merge::detail
