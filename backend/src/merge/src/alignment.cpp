#include "palomir/merge/alignment.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <memory>

#include <fmt/format.h>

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

std::vector<Texel> texels_of(const FrameLuminance& level) {
    const std::size_t count = level.values.size();
    std::vector<float> dx(count);
    std::vector<float> dy(count);
    central_gradients(level.values, level.width, level.height, dx, dy);
    std::vector<Texel> texels(count);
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

// Sum of a[k] b[k] in four interleaved partial sums: a fixed order of additions
// that the compiler can run two or four lanes wide.
double dot(const double* a, const double* b, std::size_t n) {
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

// The rows of derivatives of the compared pixels, gathered a band of pixels at
// a time and then folded into the step's sums entry by entry, so the folding
// runs along memory instead of scattering 54 updates per pixel.
class DerivativeBand {
public:
    static constexpr std::size_t kPixels = 256;

    DerivativeBand() { std::fill(std::begin(derivatives_[8]), std::end(derivatives_[8]), 1.0); }

    bool full() const { return count_ == kPixels; }

    void add(const std::array<double, kUnknowns - 1>& derivatives, double weight, double residual) {
        for (std::size_t i = 0; i + 1 < kUnknowns; ++i) {
            derivatives_[i][count_] = derivatives[i];
            weighted_[i][count_] = weight * derivatives[i];
        }
        weighted_[8][count_] = weight;
        residuals_[count_] = residual;
        ++count_;
    }

    void fold_into(StepSums& sums) {
        for (std::size_t i = 0; i < kUnknowns; ++i) {
            for (std::size_t k = i; k < kUnknowns; ++k) {
                sums.normal[i * kUnknowns + k] += dot(weighted_[i], derivatives_[k], count_);
            }
            sums.rhs[i] -= dot(weighted_[i], residuals_, count_);
        }
        count_ = 0;
    }

private:
    std::size_t count_ = 0;
    double derivatives_[kUnknowns][kPixels];
    double weighted_[kUnknowns][kPixels];
    double residuals_[kPixels];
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
        residuals_.reserve(reference.values.size() / 4);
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
            const std::size_t middle = sums.compared / 2;
            std::nth_element(residuals_.begin(), residuals_.begin() + static_cast<std::ptrdiff_t>(middle),
                             residuals_.end());
            const double next_scale = std::max(kMadToSigma * residuals_[middle], kSmallestScale);

            std::array<double, kUnknowns * kUnknowns> normal = sums.normal;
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
            result.overlap = static_cast<double>(sums.compared) / static_cast<double>(usable_count_);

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
    StepSums accumulate(const color::Matrix3& g, double offset, double huber) {
        StepSums sums;
        residuals_.clear();
        const std::size_t rw = reference_.width;
        const std::size_t rh = reference_.height;
        const std::size_t fw = frame_.width;
        const std::size_t fh = frame_.height;
        const double last_column = static_cast<double>(fw) - 1.0;
        const double last_row = static_cast<double>(fh) - 1.0;
        const auto m = (from_normalised(frame_) * g * to_normalised(reference_)).elements;
        const auto& h = g.elements;
        const double half_reference = static_cast<double>(rw) / 2.0;
        const double centre_y = static_cast<double>(rh) / 2.0;
        const auto half_frame = static_cast<float>(static_cast<double>(fw) / 2.0);

        for (std::size_t y = 0; y < rh; ++y) {
            const double py = static_cast<double>(y) + 0.5;
            const double ny = (py - centre_y) / half_reference;
            const float* reference_row = reference_.values.data() + y * rw;
            const std::uint8_t* usable_row = reference_.usable.data() + y * rw;
            for (std::size_t x = 0; x < rw; ++x) {
                if (usable_row[x] == 0) {
                    continue;
                }
                const double px = static_cast<double>(x) + 0.5;
                const double w = m[6] * px + m[7] * py + m[8];
                if (!(w > 1e-9)) {
                    continue;
                }
                const double inverse_w = 1.0 / w;
                double sx = (m[0] * px + m[1] * py + m[2]) * inverse_w - 0.5;
                double sy = (m[3] * px + m[4] * py + m[5]) * inverse_w - 0.5;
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
                const double gx = (dx_top + ty * (dx_bottom - dx_top)) * half_frame;
                const double gy = (dy_top + ty * (dy_bottom - dy_top)) * half_frame;

                const double r = offset + static_cast<double>(value) - static_cast<double>(reference_row[x]);
                const double magnitude = std::abs(r);
                const double weight = magnitude <= huber ? 1.0 : huber / magnitude;

                const double nx = (px - half_reference) / half_reference;
                const double inverse_d = 1.0 / (h[6] * nx + h[7] * ny + h[8]);
                const double u = (h[0] * nx + h[1] * ny + h[2]) * inverse_d;
                const double v = (h[3] * nx + h[4] * ny + h[5]) * inverse_d;
                const double ax = gx * inverse_d;
                const double ay = gy * inverse_d;
                const double c = (gx * u + gy * v) * inverse_d;
                band_->add({nx * ax, ny * ax, ax, nx * ay, ny * ay, ay, -nx * c, -ny * c}, weight, r);
                if (band_->full()) {
                    band_->fold_into(sums);
                }
                ++sums.compared;
                sums.squares += r * r;
                residuals_.push_back(magnitude);
            }
        }
        band_->fold_into(sums);
        return sums;
    }

    const FrameLuminance& reference_;
    const FrameLuminance& frame_;
    std::vector<Texel> texels_;
    std::size_t usable_count_ = 0;
    std::vector<double> residuals_;
    // 40 KB: kept off the stack of the merge's thread.
    std::unique_ptr<DerivativeBand> band_ = std::make_unique<DerivativeBand>();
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
            return invalid_argument("start", "the starting homography cannot be inverted", kMessage);
        }
        g = to_normalised(frame) * *inverted * from_normalised(reference);
    }

    const AlignmentPyramids pyramids = build_pyramids(reference, frame);
    double offset = 0;
    LevelResult finest;
    for (std::size_t level = pyramids.reference.size() + 1; level-- > 0;) {
        const FrameLuminance& reference_level = level == 0 ? reference : pyramids.reference[level - 1];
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
