/*
 * Estimates camera rotations, one shared focal length and optional radial distortion from matched
 * points between pairs of frames. For each focal candidate, pairwise homographies are turned into
 * rotations and chained outwards from the reference frame; damped least squares then refines all
 * parameters together, and the candidate with the lowest robust cost wins. The parameter vector is
 * laid out as three rotation values per free frame, then the logarithm of the focal length, then
 * two distortion coefficients if enabled. Residuals, Jacobian columns and the unpacking functions
 * all depend on that order.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include "linear_system.hpp"
#include "palomir/foundation/check.hpp"
#include "palomir/merge/camera_solution.hpp"

namespace palomir::merge::detail {
namespace {

// Applied unscaled to every parameter kind: rotation values, log focal length and distortion
// coefficients.
constexpr double k_difference_step = 1e-6;
constexpr int k_max_iterations = 60;
constexpr int k_max_orthogonalisations = 30;
// Assigned to both residuals of a match whose rotated direction does not point forwards. Being
// constant, it contributes no slope to the Jacobian while the point stays behind.
constexpr double k_behind_camera = 1000.0;
// Residual distance (pixels) above which a match is down-weighted.
constexpr double k_robust_distance = 2.0;

// The rotation nearest to a homography between two frames turned about one
// point, in camera directions: K^-1 H K scaled to determinant 1, then averaged
// with its inverse transpose until it stops changing.
std::optional<color::Matrix3> rotation_between(const color::Matrix3& homography, double focal) {
    const color::Matrix3 k{{focal, 0.0, 0.0, 0.0, focal, 0.0, 0.0, 0.0, 1.0}};
    const color::Matrix3 k_inverse{{1.0 / focal, 0.0, 0.0, 0.0, 1.0 / focal, 0.0, 0.0, 0.0, 1.0}};
    color::Matrix3 m = k_inverse * homography * k;
    // A reference into m, so the determinant below is taken before the scaling loop changes these
    // elements.
    const auto& e = m.elements;
    const double det = e[0] * (e[4] * e[8] - e[5] * e[7]) - e[1] * (e[3] * e[8] - e[5] * e[6]) +
                       e[2] * (e[3] * e[7] - e[4] * e[6]);
    if (!std::isfinite(det) || std::abs(det) < 1e-300) {
        return std::nullopt;
    }
    // Scaling a 3x3 matrix by s multiplies its determinant by s cubed, hence the cube root. A
    // determinant of -8 gives a scale of -0.5 and so a determinant of 1, which also removes the
    // arbitrary sign of a homography.
    const double scale = (det < 0.0 ? -1.0 : 1.0) / std::cbrt(std::abs(det));
    for (double& value : m.elements) {
        value *= scale;
    }
    for (int round = 0; round < k_max_orthogonalisations; ++round) {
        const auto inverse = color::inverse(m);
        if (!inverse) {
            return std::nullopt;
        }
        const color::Matrix3 inverse_t = transposed(*inverse);
        double change = 0.0;
        for (std::size_t i = 0; i < 9; ++i) {
            // A rotation equals its own inverse transpose, so it is a fixed point of this average.
            // A stretch of 2 along one axis goes to 1.25, then 1.025, and quickly on to 1.
            const double next = (m.elements[i] + inverse_t.elements[i]) / 2.0;
            change = std::max(change, std::abs(next - m.elements[i]));
            m.elements[i] = next;
        }
        if (change < 1e-14) {
            break;
        }
    }
    return m;
}

// Radial scale of a point measured from the optical centre, with the distance expressed relative
// to radius. For the point (3, 4), radius 5, k1 0.1 and k2 0.01, rho is 1 and the factor 1.11.
double distortion_factor(double x, double y, double k1, double k2, double radius) {
    const double rho = (x * x + y * y) / (radius * radius);
    return 1.0 + k1 * rho + k2 * rho * rho;
}

// Unpacked form of the shared parameters; focal is the length itself here, not its logarithm.
struct Intrinsics {
    double focal = 0.0;
    double k1 = 0.0;
    double k2 = 0.0;
};

// The exponential keeps the focal length positive whatever step the solver takes. Without
// distortion the vector has no entries after the focal one, so they must not be read.
Intrinsics intrinsics_of(const BundleProblem& problem, std::span<const double> parameters) {
    const std::size_t at = 3 * problem.free_frames.size();
    return {
        .focal = std::exp(parameters[at]),
        .k1 = problem.distortion ? parameters[at + 1] : 0.0,
        .k2 = problem.distortion ? parameters[at + 2] : 0.0,
    };
}

// The two residuals of each inlier of one pair, written from `out` on.
void pair_residuals(const FramePair& pair, const color::Matrix3& first,
                    const color::Matrix3& second, const Intrinsics& in, double radius,
                    double* out) {
    // Frame rotations take reference directions into each camera. Undoing the first by its
    // transpose and applying the second carries a direction from the first camera into the second.
    const color::Matrix3 between = second * transposed(first);
    const auto& m = between.elements;
    for (const FeatureMatch& match : pair.inliers) {
        const double s = distortion_factor(match.x1, match.y1, in.k1, in.k2, radius);
        const double rx = match.x1 * s;
        const double ry = match.y1 * s;
        const double vx = m[0] * rx + m[1] * ry + m[2] * in.focal;
        const double vy = m[3] * rx + m[4] * ry + m[5] * in.focal;
        const double vz = m[6] * rx + m[7] * ry + m[8] * in.focal;
        // Guards the division by vz: a direction at or behind the image plane has no projection.
        if (vz > 1e-9) {
            const double s2 = distortion_factor(match.x2, match.y2, in.k1, in.k2, radius);
            // The error is measured between points after the distortion factor has been applied on
            // both sides, not between raw match coordinates.
            out[0] = in.focal * vx / vz - match.x2 * s2;
            out[1] = in.focal * vy / vz - match.y2 * s2;
        } else {
            out[0] = k_behind_camera;
            out[1] = k_behind_camera;
        }
        out += 2;
    }
}

// One robust weight per residual (both of a match share theirs).
void robust_weights(std::span<const double> residuals, std::vector<double>& weights) {
    weights.resize(residuals.size());
    for (std::size_t i = 0; i + 1 < residuals.size(); i += 2) {
        const double e = std::hypot(residuals[i], residuals[i + 1]);
        // Weights fall with distance, so a match 4 pixels off gets 0.5 and one within 2 pixels
        // keeps 1. The branch also avoids dividing by a zero distance.
        const double weight = e <= k_robust_distance ? 1.0 : k_robust_distance / e;
        weights[i] = weight;
        weights[i + 1] = weight;
    }
}

// Sum of weighted squares with weights recomputed from these residuals: up to 2 pixels a match
// costs its squared distance, beyond that twice the distance. At 4 pixels that is 8 instead of 16,
// so outliers grow linearly.
double robust_cost(std::span<const double> residuals) {
    double cost = 0.0;
    for (std::size_t i = 0; i + 1 < residuals.size(); i += 2) {
        const double e = std::hypot(residuals[i], residuals[i + 1]);
        const double weight = e <= k_robust_distance ? 1.0 : k_robust_distance / e;
        cost += weight * residuals[i] * residuals[i] + weight * residuals[i + 1] * residuals[i + 1];
    }
    return cost;
}

// The bundle of one focal candidate, with the offsets of each used pair's
// residuals and which parameters each pair depends on, so that Jacobian
// columns are computed only where they can be non-zero.
class Bundle {
  public:
    explicit Bundle(BundleProblem problem) : problem_(std::move(problem)) {
        // Maps a frame number to its position in free_frames. The reference and unplaced frames
        // keep the k_not_free marker, which must be tested before the value is used as an index.
        free_index_.assign(problem_.tree_rotations.size(), k_not_free);
        for (std::size_t k = 0; k < problem_.free_frames.size(); ++k) {
            free_index_[problem_.free_frames[k]] = k;
        }
        offsets_.reserve(problem_.used_pairs.size() + 1);
        offsets_.push_back(0);
        for (const std::size_t index : problem_.used_pairs) {
            // Running total at two residuals per inlier: pairs with 10 and 4 inliers give offsets
            // 0, 20 and 28.
            offsets_.push_back(offsets_.back() + 2 * problem_.pairs[index].inliers.size());
        }
        // Index of the first shared parameter, the log focal length; everything below it belongs
        // to a single frame's rotation.
        globals_ = 3 * problem_.free_frames.size();
    }

    const BundleProblem& problem() const { return problem_; }
    std::size_t residual_count() const { return offsets_.back(); }

    // The parameters a pair's residuals depend on, ascending.
    std::vector<std::size_t> columns_of(std::size_t used) const {
        const FramePair& pair = problem_.pairs[problem_.used_pairs[used]];
        // With two free frames and distortion, a pair joining the reference to the first free
        // frame depends on columns 0, 1, 2, 6, 7 and 8.
        std::vector<std::size_t> columns;
        for (const std::size_t frame : {pair.first, pair.second}) {
            if (free_index_[frame] != k_not_free) {
                for (std::size_t c = 0; c < 3; ++c) {
                    columns.push_back(3 * free_index_[frame] + c);
                }
            }
        }
        for (std::size_t c = globals_; c < parameter_count(problem_); ++c) {
            columns.push_back(c);
        }
        std::sort(columns.begin(), columns.end());
        return columns;
    }

    // Residuals of the used pairs touching `frame` (all pairs for a frame
    // beyond the frame count) into `out`, at the given rotations.
    void residuals_into(const std::vector<std::optional<color::Matrix3>>& rotations,
                        const Intrinsics& in, std::size_t frame, std::vector<double>& out) const {
        for (std::size_t u = 0; u < problem_.used_pairs.size(); ++u) {
            const FramePair& pair = problem_.pairs[problem_.used_pairs[u]];
            // Skipped pairs leave their part of out untouched, so it may hold values from an
            // earlier call; the caller must ignore those ranges. The dereferences below rely on
            // used pairs having both frames placed.
            if (frame < rotations.size() && pair.first != frame && pair.second != frame) {
                continue;
            }
            pair_residuals(pair, *rotations[pair.first], *rotations[pair.second], in,
                           problem_.radius, out.data() + offsets_[u]);
        }
    }

    // Column `k` of the Jacobian by central differences.
    void jacobian_column(std::span<const double> parameters,
                         const std::vector<std::optional<color::Matrix3>>& rotations, std::size_t k,
                         std::vector<double>& plus, std::vector<double>& minus,
                         std::vector<double>& column) const {
        std::vector<double> shifted(parameters.begin(), parameters.end());
        // An out-of-range frame number makes residuals_into evaluate every pair, as a shared
        // parameter needs. For a rotation parameter, evaluate replaces it with the frame being
        // turned.
        std::size_t frame = std::numeric_limits<std::size_t>::max();
        auto turned = rotations;
        const auto evaluate = [&](double step, std::vector<double>& out) {
            shifted[k] = parameters[k] + step;
            if (k < globals_) {
                frame = problem_.free_frames[k / 3];
                // All three values of the frame's rotation vector are read again, since changing
                // one alters the whole matrix. The other frames keep the matrices passed in, which
                // must therefore match parameters.
                const std::size_t base = 3 * (k / 3);
                turned[frame] =
                    rotation_from_vector(shifted[base], shifted[base + 1], shifted[base + 2]) *
                    *problem_.tree_rotations[frame];
            }
            residuals_into(turned, intrinsics_of(problem_, shifted), frame, out);
        };
        evaluate(k_difference_step, plus);
        evaluate(-k_difference_step, minus);
        for (std::size_t u = 0; u < problem_.used_pairs.size(); ++u) {
            const FramePair& pair = problem_.pairs[problem_.used_pairs[u]];
            // Untouched pairs are written as zero instead of differencing the stale contents of
            // plus and minus.
            const bool touched = k >= globals_ || pair.first == frame || pair.second == frame;
            for (std::size_t i = offsets_[u]; i < offsets_[u + 1]; ++i) {
                column[i] = touched ? (plus[i] - minus[i]) / (2.0 * k_difference_step) : 0.0;
            }
        }
    }

    // Where each used pair's residuals start; one more entry for the end.
    const std::vector<std::size_t>& offsets() const { return offsets_; }

  private:
    static constexpr std::size_t k_not_free = std::numeric_limits<std::size_t>::max();
    BundleProblem problem_;
    std::vector<std::size_t> free_index_;
    std::vector<std::size_t> offsets_;
    std::size_t globals_ = 0;
};

// Refines one focal candidate from start to finish. Yields nothing if the focal length is invalid,
// a homography in the tree cannot be made a rotation, or no frame connects to the reference.
std::optional<BundleResult> adjust_candidate(double focal, std::span<const FramePair> pairs,
                                             std::size_t frame_count, std::size_t reference,
                                             double radius, bool distortion) {
    // A focal length that is not a positive number places nothing.
    if (!(focal > 0.0) || !std::isfinite(focal)) {
        return std::nullopt;
    }
    std::vector<std::optional<color::Matrix3>> rotations(frame_count);
    rotations[reference] = color::Matrix3::identity();
    while (true) {
        const FramePair* best = nullptr;
        for (const FramePair& pair : pairs) {
            // Only a pair with exactly one placed frame can extend the tree. Each round places one
            // more frame, so the loop ends once no such pair remains.
            if (rotations[pair.first].has_value() == rotations[pair.second].has_value()) {
                continue;
            }
            // The pair with most inliers is taken first, and ties keep the earlier one. With
            // reference 1 and pairs 0-1 (40), 1-2 (90) and 0-2 (60), frame 2 is placed first and
            // frame 0 then follows through frame 2.
            if (best == nullptr || pair.inliers.size() > best->inliers.size()) {
                best = &pair;
            }
        }
        if (best == nullptr) {
            break;
        }
        const auto between = rotation_between(best->homography, focal);
        if (!between) {
            return std::nullopt;
        }
        if (rotations[best->first]) {
            rotations[best->second] = *between * *rotations[best->first];
        } else {
            // The homography's rotation leads from first to second, so placing first from second
            // needs its inverse, which for a rotation is the transpose.
            rotations[best->first] = transposed(*between) * *rotations[best->second];
        }
    }

    // Without distortion the radius is replaced by 1, so the caller's value plays no part in the
    // division in distortion_factor.
    BundleProblem problem{
        .pairs = pairs,
        .used_pairs = {},
        .tree_rotations = std::move(rotations),
        .free_frames = {},
        .radius = distortion ? radius : 1.0,
        .distortion = distortion,
    };
    // The reference stays fixed because turning all frames together would leave the residuals
    // unchanged. Unreached frames are left out and remain empty in the solution.
    for (std::size_t frame = 0; frame < frame_count; ++frame) {
        if (frame != reference && problem.tree_rotations[frame]) {
            problem.free_frames.push_back(frame);
        }
    }
    if (problem.free_frames.empty()) {
        return std::nullopt;
    }
    // Pairs that were not tree edges are used too, provided both frames are placed; they close
    // loops and spread the accumulated error.
    for (std::size_t index = 0; index < pairs.size(); ++index) {
        if (problem.tree_rotations[pairs[index].first] &&
            problem.tree_rotations[pairs[index].second]) {
            problem.used_pairs.push_back(index);
        }
    }

    const Bundle bundle(std::move(problem));
    // The local problem has been moved from, so everything below reads the bundle's own copy.
    const BundleProblem& p = bundle.problem();
    const std::size_t count = parameter_count(p);
    const std::size_t n = bundle.residual_count();
    std::vector<double> parameters(count, 0.0);
    // Rotation parameters start at zero, as corrections on top of the tree rotations. In log form,
    // a step of 0.01 lengthens the focal length by about one percent.
    parameters[3 * p.free_frames.size()] = std::log(focal);

    std::vector<std::vector<std::size_t>> columns(p.used_pairs.size());
    for (std::size_t u = 0; u < p.used_pairs.size(); ++u) {
        columns[u] = bundle.columns_of(u);
    }

    const auto residuals_at = [&](std::span<const double> at) {
        std::vector<double> residuals(n);
        bundle.residuals_into(rotations_from_parameters(p, at), intrinsics_of(p, at),
                              std::numeric_limits<std::size_t>::max(), residuals);
        return residuals;
    };

    // Carried over between iterations, so damping that worked once is the starting point for the
    // next step.
    double lambda = 1e-3;
    std::vector<double> weights;
    std::vector<double> jacobian(n * count);
    std::vector<double> column(n), plus(n), minus(n);
    for (int iteration = 0; iteration < k_max_iterations; ++iteration) {
        const std::vector<double> residuals = residuals_at(parameters);
        // These weights stay fixed while the normal equations are built; each trial's cost works
        // out its own.
        robust_weights(residuals, weights);
        const double cost = robust_cost(residuals);

        const auto current = rotations_from_parameters(p, parameters);
        for (std::size_t k = 0; k < count; ++k) {
            bundle.jacobian_column(parameters, current, k, plus, minus, column);
            for (std::size_t i = 0; i < n; ++i) {
                // Stored row by row, one row per residual, so the accumulation below can walk a
                // residual's parameters contiguously.
                jacobian[i * count + k] = column[i];
            }
        }
        // A = J^T W J and g = J^T W r, over each pair's possibly non-zero
        // columns only.
        std::vector<double> normal(count * count, 0.0);
        std::vector<double> gradient(count, 0.0);
        for (std::size_t u = 0; u < p.used_pairs.size(); ++u) {
            const auto& cols = columns[u];
            for (std::size_t i = bundle.offsets()[u]; i < bundle.offsets()[u + 1]; ++i) {
                const double* row = &jacobian[i * count];
                for (const std::size_t a : cols) {
                    const double wa = weights[i] * row[a];
                    gradient[a] += wa * residuals[i];
                    for (const std::size_t b : cols) {
                        normal[a * count + b] += wa * row[b];
                    }
                }
            }
        }

        bool accepted = false;
        bool improving = false;
        while (lambda < 1e12) {
            // Copied afresh for each attempt; scaling the same matrix again would compound the
            // damping.
            std::vector<double> damped = normal;
            for (std::size_t k = 0; k < count; ++k) {
                // A larger lambda strengthens the diagonal and gives a shorter step, closer to
                // plain gradient descent.
                damped[k * count + k] *= 1.0 + lambda;
            }
            std::vector<double> step(count);
            for (std::size_t k = 0; k < count; ++k) {
                step[k] = -gradient[k];
            }
            // On success step holds the solution in place of the negated gradient. On failure the
            // damping is raised and the system rebuilt.
            if (!solve_linear_system(damped, step)) {
                lambda *= 10.0;
                continue;
            }
            std::vector<double> trial = parameters;
            for (std::size_t k = 0; k < count; ++k) {
                trial[k] += step[k];
            }
            const double trial_cost = robust_cost(residuals_at(trial));
            // Only a strictly lower cost is accepted; a trial whose cost is not a number fails
            // this test and is retried with more damping.
            if (trial_cost < cost) {
                parameters = std::move(trial);
                lambda = std::max(lambda / 10.0, 1e-12);
                accepted = true;
                // A gain below one part in a billion is still kept, but ends the iterations. If no
                // step is accepted before lambda reaches its limit, the parameters stay as they
                // were.
                improving = cost - trial_cost >= 1e-9 * cost;
                break;
            }
            lambda *= 10.0;
        }
        if (!accepted || !improving) {
            break;
        }
    }

    // Evaluated again because the loop's residuals belong to the parameters before the last
    // accepted step.
    const std::vector<double> residuals = residuals_at(parameters);
    double squares = 0.0;
    for (const double r : residuals) {
        squares += r * r;
    }
    const Intrinsics in = intrinsics_of(p, parameters);
    // The rms is unweighted and per match, hence the factor 2: a single match off by (3, 4) gives
    // 5, while its robust cost is 10. Degrees of freedom are subtracted as doubles so that fewer
    // residuals than parameters give a negative number, not an unsigned wrap.
    return BundleResult{
        .solution =
            {
                .rotations = rotations_from_parameters(p, parameters),
                .focal = in.focal,
                .rms = n > 0 ? std::sqrt(2.0 * squares / double(n)) : 0.0,
                .k1 = in.k1,
                .k2 = in.k2,
                .distortion = distortion,
            },
        .cost = robust_cost(residuals),
        .degrees_of_freedom = double(n) - double(count),
    };
}

}  // namespace

// Two free frames need 7 parameters, or 9 with distortion. This must agree with the layout read by
// intrinsics_of.
std::size_t parameter_count(const BundleProblem& problem) {
    return 3 * problem.free_frames.size() + 1 + (problem.distortion ? 2 : 0);
}

std::vector<std::optional<color::Matrix3>> rotations_from_parameters(
    const BundleProblem& problem, std::span<const double> parameters) {
    PALOMIR_CHECK(parameters.size() == parameter_count(problem),
                  "a bundle's parameters are three a free frame, the focal length and the "
                  "distortion");
    // Starting from the tree leaves the reference and unplaced frames as they are; only free
    // frames receive their correction, multiplied on the left.
    std::vector<std::optional<color::Matrix3>> rotations = problem.tree_rotations;
    for (std::size_t k = 0; k < problem.free_frames.size(); ++k) {
        const std::size_t frame = problem.free_frames[k];
        rotations[frame] =
            rotation_from_vector(parameters[3 * k], parameters[3 * k + 1], parameters[3 * k + 2]) *
            *problem.tree_rotations[frame];
    }
    return rotations;
}

// Unweighted residuals of all used pairs, in used_pairs order with two consecutive values per
// inlier. Builds a temporary Bundle from a copy of the problem, so the caller's stays unchanged.
std::vector<double> bundle_residuals(const BundleProblem& problem,
                                     std::span<const double> parameters) {
    const Bundle bundle(problem);
    std::vector<double> residuals(bundle.residual_count());
    bundle.residuals_into(rotations_from_parameters(problem, parameters),
                          intrinsics_of(problem, parameters),
                          std::numeric_limits<std::size_t>::max(), residuals);
    return residuals;
}

std::optional<BundleResult> adjust_bundle(std::span<const double> focal_candidates,
                                          std::span<const FramePair> pairs, std::size_t frame_count,
                                          std::size_t reference, double radius, bool distortion) {
    PALOMIR_CHECK(reference < frame_count, "the reference is one of the frames");
    for (const FramePair& pair : pairs) {
        // Guarantees that both numbers index the rotations and that no pair joins a frame to
        // itself.
        PALOMIR_CHECK(pair.first < pair.second && pair.second < frame_count,
                      "a pair names two frames in ascending order");
    }
    std::optional<BundleResult> best;
    for (const double focal : focal_candidates) {
        auto result = adjust_candidate(focal, pairs, frame_count, reference, radius, distortion);
        // Tree edges are chosen by inlier count alone, so successful candidates use the same pairs
        // and their costs are comparable. Failed candidates are passed over, equal costs keep the
        // earlier one, and the result is empty if none succeeds.
        if (result && (!best || result->cost < best->cost)) {
            best = std::move(result);
        }
    }
    return best;
}

}  // namespace palomir::merge::detail
