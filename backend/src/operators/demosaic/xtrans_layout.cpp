// The analysis of a 6 x 6 pattern into the layout the X-Trans stages read:
// site colours, the offsets of each position of the 3 x 3 green period, the
// solitary green and the pattern's axes of symmetry.

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "palomir/operators/demosaic.hpp"
#include "palomir/operators/site_gains.hpp"

namespace palomir::operators {

namespace {

struct Offset {
    std::int32_t x = 0;
    std::int32_t y = 0;

    Offset operator+(Offset o) const { return {x + o.x, y + o.y}; }
    Offset operator-(Offset o) const { return {x - o.x, y - o.y}; }
    Offset operator-() const { return {-x, -y}; }
    friend Offset operator*(std::int32_t k, Offset o) { return {k * o.x, k * o.y}; }
};

// Colour codes are 0, 1 and 2; with green at 1, the other two are exchanged by `f == 0 ? 2 : 0`.
constexpr std::uint32_t k_green = 1;

struct Sites {
    std::vector<std::uint32_t> colors;  // 36, row by row

    // Reads the pattern as if it repeated without end. `%` keeps the sign of its left operand, so
    // 6 is added before the second `%`: x = -1 gives -1, then 5, the last column. The neighbour
    // searches below step outside 0 to 5 and depend on this.
    std::uint32_t at(std::int32_t x, std::int32_t y) const {
        const std::int32_t cx = ((x % 6) + 6) % 6;
        const std::int32_t cy = ((y % 6) + 6) % 6;
        return colors[static_cast<std::size_t>(6 * cy + cx)];
    }
    bool green(std::int32_t x, std::int32_t y) const { return at(x, y) == k_green; }
};

// Compares the top left 3 x 3 block with its three copies. Once this holds, a position modulo 3
// settles whether a site is green, so the walk in xtrans_layout needs nine positions only. Red and
// blue are left out because they change places between copies.
bool greens_repeat_every_3(const Sites& s) {
    for (std::int32_t r = 0; r < 3; ++r) {
        for (std::int32_t c = 0; c < 3; ++c) {
            const bool g = s.green(c, r);
            if (s.green(c + 3, r) != g || s.green(c, r + 3) != g || s.green(c + 3, r + 3) != g) {
                return false;
            }
        }
    }
    return true;
}

using Offsets = std::array<Offset, 8>;

XTransAnalysis failure(std::string problem) { return {std::nullopt, std::move(problem)}; }

// Whether a column (rows = false) or row (rows = true) position is an axis of
// mirror symmetry of the pattern.
bool is_axis(const Sites& s, std::int32_t a, bool rows) {
    for (std::int32_t y = 0; y < 6; ++y) {
        for (std::int32_t x = 0; x < 6; ++x) {
            // Position p mirrors to 2a - p, from -5 to 10, which at() wraps. For a = 1, column 0
            // meets 2 and column 5 meets -3, that is 3. As 2(a + 3) = 2a + 6, an axis at a implies
            // one at a + 3 modulo 6.
            const std::uint32_t mirrored = rows ? s.at(x, 2 * a - y) : s.at(2 * a - x, y);
            if (s.at(x, y) != mirrored) return false;
        }
    }
    return true;
}

}  // namespace

// The tests run in an order that later ones rely on: the size before the 36 colours are indexed,
// the green period before the walk over nine positions, and a full set of offsets before they are
// dereferenced. The first failed test ends the analysis.
XTransAnalysis xtrans_layout(const io::CfaPattern& pattern) {
    if (pattern.width() != 6 || pattern.height() != 6) {
        return failure(fmt::format("a {}x{} pattern is not a 6x6 X-Trans pattern", pattern.width(),
                                   pattern.height()));
    }
    Sites s{site_colors(pattern)};
    if (s.colors.empty()) return failure("the pattern has sites that are not red, green, or blue");
    if (!greens_repeat_every_3(s)) return failure("its green sites do not repeat every 3 pixels");

    // The walk around each position of the green period: below, left, above,
    // right and below again, counting the non-green neighbours in a row.
    constexpr std::array<Offset, 5> k_steps = {{{0, 1}, {-1, 0}, {0, -1}, {1, 0}, {0, 1}}};
    std::array<std::optional<Offsets>, 9> offsets;
    std::optional<Offset> solitary;
    for (std::int32_t r = 0; r < 3; ++r) {
        for (std::int32_t c = 0; c < 3; ++c) {
            const bool g = s.green(c, r);
            std::int32_t n = 0;
            // Take greens laid out as G.G / .G. / G.G. Position (0, 0) has non-green sites only
            // below and to the right, so n runs 1, 0, 0, 1, 2: the run of two shows only because
            // the step below is repeated.
            for (const Offset u : k_steps) {
                n = s.green(c + u.x, r + u.y) ? 0 : n + 1;
                const Offset q{u.y, -u.x};  // u turned a quarter turn
                // The first and last steps look at the same site, so a count of 4 means that all
                // four direct neighbours are non-green.
                if (n == 4) {
                    if (solitary && solitary->x != c) {
                        return failure("it has more than one solitary green in its green period");
                    }
                    solitary = Offset{c, r};
                }
                Offsets e;
                // A red or blue site: u points at its non-green partner and q lies across. At (1,
                // 0) of that layout u is (0, -1), so the entries are the greens at (-1, 0), (1,
                // 0), (0, -2) and (0, 1), then two diagonals; the last two stay zero.
                if (n == 1 && !g) {
                    e = {q, -q, 2 * u, -u, u + q, u - q, Offset{}, Offset{}};
                } else if (n == 2 && g) {
                    // A green of a 2x2 block. The solitary green also passes here, on its second
                    // step, so its entry is filled too and the test for empty entries below lets
                    // it through.
                    e = {q, -2 * q, u, -2 * u, u + q, -2 * u - 2 * q, u - q, q - u};
                    // Keeps the horizontal pair in entries 0 and 1 and the vertical pair in 2 and
                    // 3. At (2, 0) the run ends on the left step, u = (-1, 0), and the swaps make
                    // entries 0 and 1 (-1, 0) and (2, 0).
                    if (u.x != 0) {
                        std::swap(e[0], e[2]);
                        std::swap(e[1], e[3]);
                        std::swap(e[4], e[6]);
                        std::swap(e[5], e[7]);
                    }
                } else {
                    continue;
                }
                offsets[static_cast<std::size_t>(3 * r + c)] = e;
            }
        }
    }
    constexpr std::string_view k_not_xtrans =
        "its sites do not have the neighbourhoods of an X-Trans pattern";
    if (!solitary) return failure(std::string(k_not_xtrans));
    for (const std::optional<Offsets>& e : offsets) {
        if (!e) return failure(std::string(k_not_xtrans));
    }
    const std::int32_t sc = solitary->x;
    const std::int32_t sr = solitary->y;
    const auto offsets_of = [&](std::int32_t x, std::int32_t y) -> const Offsets& {
        return *offsets[static_cast<std::size_t>(3 * (y % 3) + x % 3)];
    };
    const auto is_solitary = [&](std::int32_t x, std::int32_t y) {
        const std::int32_t cx = ((x % 3) + 3) % 3;
        const std::int32_t cy = ((y % 3) + 3) % 3;
        return s.green(x, y) && cx == sc && cy == sr;
    };

    for (std::int32_t y = 0; y < 6; ++y) {
        for (std::int32_t x = 0; x < 6; ++x) {
            const std::uint32_t f = s.at(x, y);
            const bool on_line = x % 3 == sc || y % 3 == sr;
            if (f == k_green && on_line && !is_solitary(x, y)) {
                return failure(fmt::format(
                    "the site at ({}, {}) is a green on the line of a solitary green", x, y));
            }
            if (f == k_green && !on_line) {
                const Offsets& e = offsets_of(x, y);
                for (std::size_t k = 0; k < e.size(); ++k) {
                    const Offset p = Offset{x, y} + e[k];
                    // Each offset has to land on red, blue or a solitary green. From (0, 0), (1,
                    // 1) and (-2, -2) reach solitary greens and the other six reach red or blue.
                    if (s.green(p.x, p.y) && !is_solitary(p.x, p.y)) {
                        return failure(fmt::format(
                            "neighbour {} of the green at ({}, {}) is a green of a 2x2 block", k, x,
                            y));
                    }
                }
                continue;
            }
            if (f == k_green) {
                const std::uint32_t c = s.at(x - 1, y);
                const std::uint32_t other = c == 0 ? 2 : 0;
                // Left and right share one colour, above and below have the other, and two sites
                // out the colours are exchanged. A green on the left is refused first, as `other`
                // means nothing for it.
                const bool right = c != k_green && s.at(x + 1, y) == c && s.at(x - 2, y) == other &&
                                   s.at(x + 2, y) == other && s.at(x, y - 1) == other &&
                                   s.at(x, y + 1) == other && s.at(x, y - 2) == c &&
                                   s.at(x, y + 2) == c;
                if (!right) {
                    return failure(fmt::format(
                        "the solitary green at ({}, {}) has the wrong neighbours", x, y));
                }
                continue;
            }
            // A red or blue site: where its green estimates read, then its pair.
            const Offsets& e = offsets_of(x, y);
            const std::array<Offset, 15> samples = {
                e[0], e[1],      2 * e[0],  2 * e[1], e[2],      e[3],     -e[2],    e[4],
                e[5], -2 * e[4], -2 * e[5], 3 * e[4], -3 * e[4], 3 * e[5], -3 * e[5]};
            for (std::size_t k = 0; k < samples.size(); ++k) {
                const std::size_t number = k + 1;
                // Numbers start at 1. Samples 7 and 12 to 15 read the site's own colour and the
                // rest read green: at (1, 0), sample 7 is -e[2] = (0, 2), a site of the same
                // colour.
                const bool own_colour = number == 7 || number >= 12;
                const Offset p = Offset{x, y} + samples[k];
                if (s.at(p.x, p.y) != (own_colour ? f : k_green)) {
                    return failure(fmt::format(
                        "sample {} of the green estimates at ({}, {}) has the wrong colour", number,
                        x, y));
                }
            }
            const std::uint32_t other = f == 0 ? 2 : 0;
            const bool horizontal = y % 3 == sr;
            const Offset along = horizontal ? Offset{1, 0} : Offset{0, 1};
            const Offset across = horizontal ? Offset{0, 3} : Offset{3, 0};
            const Offset here{x, y};
            const auto partnered = [&](Offset partner, Offset green) {
                const Offset a = here + partner;
                const Offset b = here + green;
                return s.at(a.x, a.y) == other && is_solitary(b.x, b.y);
            };
            const Offset up = here + across;
            const Offset down = here - across;
            // The partner of the other colour sits on one side and a solitary green directly
            // opposite, in either order. Three sites away across the pair, both sites must have
            // the other colour as well.
            const bool paired = (partnered(along, -along) || partnered(-along, along)) &&
                                s.at(up.x, up.y) == other && s.at(down.x, down.y) == other;
            if (!paired) {
                return failure(
                    fmt::format("the red or blue site at ({}, {}) is not in a pair", x, y));
            }
        }
    }

    XTransLayout layout;
    for (std::size_t i = 0; i < 36; ++i) layout.table.colors[i] = s.colors[i];
    for (std::size_t position = 0; position < 9; ++position) {
        for (std::size_t k = 0; k < 8; ++k) {
            layout.table.offsets[position][k][0] = (*offsets[position])[k].x;
            layout.table.offsets[position][k][1] = (*offsets[position])[k].y;
        }
    }
    layout.solitary_column = static_cast<std::uint32_t>(sc);
    layout.solitary_row = static_cast<std::uint32_t>(sr);
    for (std::int32_t a = 0; a < 6; ++a) {
        if (is_axis(s, a, false)) layout.column_axes.push_back(static_cast<std::uint32_t>(a));
        if (is_axis(s, a, true)) layout.row_axes.push_back(static_cast<std::uint32_t>(a));
    }
    return {std::move(layout), {}};
}

// Looks for an axis among the first three positions and among the last three. With axes {1, 4} and
// size 10, positions 9 and 8 fold to 3 and 2, and 7 folds to 1, so the result is 1 and 7.
std::optional<EdgeAxes> edge_axes(const std::vector<std::uint32_t>& axes, std::uint32_t size) {
    const auto is_axis = [&](std::uint32_t position) {
        return std::find(axes.begin(), axes.end(), position % 6) != axes.end();
    };
    std::optional<std::uint32_t> first;
    for (std::uint32_t a = 0; a < 3 && !first; ++a) {
        if (is_axis(a)) first = a;
    }
    std::optional<std::uint32_t> last;
    // `k <= size` stops the unsigned subtraction from wrapping on sides under three; size 0 finds
    // no last axis.
    for (std::uint32_t k = 1; k <= 3 && !last && k <= size; ++k) {
        if (is_axis(size - k)) last = size - k;
    }
    if (!first || !last) return std::nullopt;
    return EdgeAxes{*first, *last};
}

}  // namespace palomir::operators
