/*
 * Finds the rotation angle and the two perspective amounts that bring drawn guides closest to
 * horizontal or vertical in the output, as a damped least-squares fit. upright_from_guides checks
 * the guides, measures how far they lean, and improves the three values step by step, using slopes
 * taken by small test moves. Each measurement goes through detail::guide_residuals, which builds a
 * fresh coordinate mapping from a changed copy of the document. Two kinds of failure stay apart
 * throughout: an error ends the fit at once, while an empty optional says that these values cannot
 * be measured, and the caller decides what that means.
 */
#include "palomir/engine/upright.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <utility>

#include "palomir/engine/coordinate_mapping.hpp"

namespace palomir::engine {
namespace {

constexpr double k_max_angle = 45.0;
constexpr double k_max_perspective = 100.0;
constexpr int k_max_repetitions = 60;
// Damping starts at 0.001 and grows tenfold with each rejected step, so about 15 rejections in a
// row reach this limit and end the search.
constexpr double k_damping_limit = 1e12;
// Compared with a sum of squares, so it stands for a residual vector about 1e-12 long.
constexpr double k_converged = 1e-24;

using Parameters = std::array<double, 3>;  // angle, vertical, horizontal
using Matrix = std::array<std::array<double, 3>, 3>;

Error guides_error(std::string reason) {
    return invalid_argument("guides", std::move(reason), "an argument is not valid");
}

Error beyond_horizon() { return guides_error("a guide lies beyond the photo's horizon"); }

Upright upright_of(const Parameters& p) { return {p[0], p[1], p[2]}; }

// Every trial of the fit passes through here, so a long step ends on the edge of the allowed range
// instead of outside it.
Parameters clamped(Parameters p) {
    p[0] = std::clamp(p[0], -k_max_angle, k_max_angle);
    p[1] = std::clamp(p[1], -k_max_perspective, k_max_perspective);
    p[2] = std::clamp(p[2], -k_max_perspective, k_max_perspective);
    return p;
}

double squares(const std::vector<double>& r) {
    double sum = 0.0;
    for (const double value : r) {
        sum += value * value;
    }
    return sum;
}

// Solves m x = b by Gaussian elimination with partial pivoting; none when a
// pivot is not above 1e-18 in magnitude.
std::optional<Parameters> solve(Matrix m, Parameters b) {
    for (std::size_t column = 0; column < 3; ++column) {
        std::size_t pivot = column;
        for (std::size_t row = column + 1; row < 3; ++row) {
            if (std::abs(m[row][column]) > std::abs(m[pivot][column])) {
                pivot = row;
            }
        }
        // Written as a negated "greater than" so that a NaN pivot also counts as unsolvable.
        if (!(std::abs(m[pivot][column]) > 1e-18)) {
            return std::nullopt;
        }
        std::swap(m[pivot], m[column]);
        std::swap(b[pivot], b[column]);
        for (std::size_t row = column + 1; row < 3; ++row) {
            const double factor = m[row][column] / m[column][column];
            // Starting at the pivot column is enough: the entries to its left are already
            // eliminated.
            for (std::size_t k = column; k < 3; ++k) {
                m[row][k] -= factor * m[column][k];
            }
            b[row] -= factor * b[column];
        }
    }
    Parameters x{};
    // Back substitution from the last unknown up. The decrement sits in the condition because the
    // index is unsigned: the body sees 2, 1, 0 and the loop then stops.
    for (std::size_t i = 3; i-- > 0;) {
        double sum = b[i];
        for (std::size_t k = i + 1; k < 3; ++k) {
            sum -= m[i][k] * x[k];
        }
        x[i] = sum / m[i][i];
    }
    return x;
}

}  // namespace

namespace detail {

// Returns one residual per guide, in the order of the guides, followed by two small perspective
// terms. The length is therefore the same for every trial, which lets the fit subtract two results
// entry by entry.
Result<std::optional<std::vector<double>>> guide_residuals(const Source& source,
                                                           const document::EditDocument& document,
                                                           std::span<const Guide> guides,
                                                           const LibraryDefinitions& definitions,
                                                           const Upright& trial) {
    // Works on a copy, so the caller's document keeps its edits. The trial replaces the angle,
    // vertical and horizontal already there rather than adding to them, so the fitted values are
    // absolute.
    document::EditDocument changed = document;
    document::AdjustmentState crop = changed.adjustment("crop_rotate");
    crop.values["angle"] = trial.angle;
    changed.set_adjustment("crop_rotate", std::move(crop));
    document::AdjustmentState perspective = changed.adjustment("perspective");
    perspective.values["vertical"] = trial.vertical;
    perspective.values["horizontal"] = trial.horizontal;
    changed.set_adjustment("perspective", std::move(perspective));

    Result<CoordinateMapping> mapping = coordinate_mapping(source, changed, definitions);
    if (!mapping.ok()) {
        return mapping.error();
    }
    const pipeline::ImageSize output = mapping.value().output_size();
    std::vector<double> residuals;
    residuals.reserve(guides.size() + 2);
    for (const Guide& guide : guides) {
        const std::optional<MappedPoint> start = mapping.value().map(
            CoordinateSpace::source, CoordinateSpace::output, guide.start.x, guide.start.y);
        const std::optional<MappedPoint> end = mapping.value().map(
            CoordinateSpace::source, CoordinateSpace::output, guide.end.x, guide.end.y);
        // An end without a place in the output makes the whole trial unmeasurable; leaving out
        // just that guide would change the number of residuals.
        if (!start.has_value() || !end.has_value()) {
            return std::optional<std::vector<double>>{};
        }
        // Scaled to output pixels before the slope is taken, because equal fractions of width and
        // height are not equal lengths: in a 3000 by 2000 output, 0.1 by 0.1 is 300 by 200 pixels.
        const double dx = (end->first - start->first) * output.width;
        const double dy = (end->second - start->second) * output.height;
        const double length = std::hypot(dx, dy);
        // Catches a guide that shrinks to a point, and NaN, before the division below.
        if (!(length > 0.0)) {
            return std::optional<std::vector<double>>{};
        }
        // The sine of the angle between the guide and its wanted direction. With dx 30 and dy 40
        // the length is 50: a horizontal guide gives 0.8, a vertical one 0.6. Swapping the ends
        // only flips the sign, which squaring removes.
        residuals.push_back(guide.horizontal ? dy / length : dx / length);
    }
    // A faint pull towards no perspective, so that what the guides leave open
    // does not wander.
    residuals.push_back(trial.vertical * 0.001 / 100.0);
    // At 100 such a term is 0.001 and adds 1e-6 to the sum of squares, while a guide one degree
    // off adds about 3e-4, so the guides dominate.
    residuals.push_back(trial.horizontal * 0.001 / 100.0);
    return std::optional<std::vector<double>>(std::move(residuals));
}

}  // namespace detail

Result<Upright> upright_from_guides(const Source& source, const document::EditDocument& document,
                                    std::span<const Guide> guides,
                                    const LibraryDefinitions& definitions) {
    if (guides.empty()) {
        return guides_error("no guide");
    }
    if (guides.size() > k_max_guides) {
        return guides_error(fmt::format("more than {} guides", k_max_guides));
    }
    for (const Guide& guide : guides) {
        const bool finite = std::isfinite(guide.start.x) && std::isfinite(guide.start.y) &&
                            std::isfinite(guide.end.x) && std::isfinite(guide.end.y);
        if (!finite) {
            return guides_error("a guide's end is not finite");
        }
        if (guide.start.x == guide.end.x && guide.start.y == guide.end.y) {
            return guides_error("a guide's ends are the same point");
        }
    }
    const auto residuals_at =
        [&](const Parameters& p) -> Result<std::optional<std::vector<double>>> {
        return detail::guide_residuals(source, document, guides, definitions, upright_of(p));
    };

    Parameters p{0.0, 0.0, 0.0};
    Result<std::optional<std::vector<double>>> first = residuals_at(p);
    if (!first.ok()) {
        return first.error();
    }
    if (!first.value().has_value()) {
        return beyond_horizon();
    }
    std::vector<double> r = std::move(*first.value());
    double s = squares(r);
    // With all three values at 0 the perspective terms vanish, so a sum this small means that the
    // guides are already straight.
    if (s <= k_converged) {
        return Upright{};
    }

    constexpr Parameters k_steps{0.001, 0.01, 0.01};
    constexpr Parameters k_upper{k_max_angle, k_max_perspective, k_max_perspective};
    double lambda = 0.001;
    for (int repetition = 0; repetition < k_max_repetitions; ++repetition) {
        std::array<std::vector<double>, 3> jacobian;
        for (std::size_t j = 0; j < 3; ++j) {
            // The test move turns back when it would pass the upper limit: at an angle of 45 the
            // step is -0.001, and the slope stays right because the same signed step divides the
            // difference.
            const double step = p[j] + k_steps[j] > k_upper[j] ? -k_steps[j] : k_steps[j];
            Parameters moved = p;
            moved[j] += step;
            Result<std::optional<std::vector<double>>> at = residuals_at(moved);
            if (!at.ok()) {
                return at.error();
            }
            if (!at.value().has_value()) {
                // An unmeasurable test move leaves no slope to work with and ends the fit, unlike
                // an unmeasurable trial further down, which only raises the damping.
                return beyond_horizon();
            }
            jacobian[j].resize(r.size());
            for (std::size_t i = 0; i < r.size(); ++i) {
                jacobian[j][i] = ((*at.value())[i] - r[i]) / step;
            }
        }
        // Builds the normal equations: a is the Jacobian's transpose times itself, g the negated
        // transpose times the residuals. Solving a x = g gives the step that would minimise the
        // linearised sum.
        Matrix a{};
        Parameters g{};
        for (std::size_t j = 0; j < 3; ++j) {
            for (std::size_t k = 0; k < 3; ++k) {
                for (std::size_t i = 0; i < r.size(); ++i) {
                    a[j][k] += jacobian[j][i] * jacobian[k][i];
                }
            }
            for (std::size_t i = 0; i < r.size(); ++i) {
                g[j] -= jacobian[j][i] * r[i];
            }
        }
        if (lambda >= k_damping_limit) {
            return upright_of(p);
        }
        bool accepted = false;
        bool significant = false;
        while (lambda < k_damping_limit) {
            Matrix damped = a;
            for (std::size_t j = 0; j < 3; ++j) {
                // Damping grows with each parameter's own diagonal entry, so angle and perspective
                // are slowed in proportion despite their different scales. The floor keeps a
                // parameter without effect from leaving a zero on the diagonal.
                damped[j][j] += lambda * std::max(a[j][j], 1e-12);
            }
            const std::optional<Parameters> delta = solve(damped, g);
            if (!delta.has_value()) {
                lambda *= 10.0;
                continue;
            }
            const Parameters trial =
                clamped({p[0] + (*delta)[0], p[1] + (*delta)[1], p[2] + (*delta)[2]});
            Result<std::optional<std::vector<double>>> at = residuals_at(trial);
            if (!at.ok()) {
                return at.error();
            }
            if (!at.value().has_value()) {
                lambda *= 10.0;
                continue;
            }
            const double trial_s = squares(*at.value());
            // Only a strictly smaller sum is accepted, so p, r and s always describe the best
            // point reached. A rejected trial is retried from the same p with ten times the
            // damping, which shortens the step.
            if (trial_s >= s) {
                lambda *= 10.0;
                continue;
            }
            // The threshold is relative for a large sum and about 1e-14 for a small one; a smaller
            // gain is still kept but ends the fit.
            significant = s - trial_s >= (s + 1.0) * 1e-14;
            p = trial;
            r = std::move(*at.value());
            s = trial_s;
            lambda = std::max(lambda / 10.0, 1e-9);
            accepted = true;
            break;
        }
        if (!accepted || !significant || s <= k_converged) {
            return upright_of(p);
        }
    }
    // Running out of repetitions is not an error: the best values so far are returned.
    return upright_of(p);
}

}  // namespace palomir::engine
