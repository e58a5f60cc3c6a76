#include "palomir/design/area_fill.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace palomir::design {

namespace {

// x × a / 255, rounded, for 0 ≤ x, a ≤ 255.
inline std::uint32_t mul255(std::uint32_t x, std::uint32_t a) {
    const std::uint32_t t = x * a + 128;
    return (t + (t >> 8)) >> 8;
}

// Every channel of `x` × a / 255, two channels per multiplication.
inline QRgb scaled(QRgb x, std::uint32_t a) {
    std::uint32_t low = (x & 0xff00ff) * a;
    low = ((low + ((low >> 8) & 0xff00ff) + 0x800080) >> 8) & 0xff00ff;
    std::uint32_t high = ((x >> 8) & 0xff00ff) * a;
    high = (high + ((high >> 8) & 0xff00ff) + 0x800080) & 0xff00ff00;
    return high | low;
}

// `source` (premultiplied) at coverage `k` (1…255) over `destination`.
inline QRgb over(QRgb source, std::uint32_t k, QRgb destination) {
    const QRgb s = k == 255 ? source : scaled(source, k);
    return s + scaled(destination, 255 - qAlpha(s));
}

// ∫ clamp(row + 1 − y, 0, 1) dy up to y, from an origin that cancels out.
inline double rowIntegral(double y, int row) {
    const double t = y - row;
    if (t <= 0) return t;
    if (t >= 1) return 0.5;
    return t - t * t / 2;
}

struct Column {
    int top = 0;                     // first row with any coverage
    int full = 0;                    // first row from which the coverage is `width`
    double width = 0;                // the part of the column the polyline spans
    std::uint32_t fullCoverage = 0;  // `width` as 0…255
    std::size_t offset = 0;          // coverage of rows top … full − 1 in the shared buffer
};

}  // namespace

void fillUnderPolyline(QImage& image, const std::vector<QPointF>& points, QRgb premultiplied,
                       const QImage* mask) {
    if (points.size() < 2 || image.isNull() || qAlpha(premultiplied) == 0) return;
    const int width = image.width();
    const int height = image.height();
    const double left = points.front().x();
    const double right = points.back().x();
    const int first = std::max(0, int(std::floor(left)));
    const int last = std::min(width, int(std::ceil(right)));
    if (first >= last) return;

    std::vector<Column> columns(std::size_t(last - first));
    std::vector<std::uint8_t> partial;
    std::size_t segment = 0;
    for (int c = first; c < last; ++c) {
        Column& column = columns[std::size_t(c - first)];
        while (segment + 2 < points.size() && points[segment + 1].x() <= c) ++segment;
        // The pieces of the polyline over this column.
        struct Piece {
            double width, low, high;
        };
        Piece pieces[64];
        std::size_t count = 0;
        double low = height, high = 0;
        for (std::size_t j = segment; j + 1 < points.size() && points[j].x() < c + 1; ++j) {
            const QPointF a = points[j];
            const QPointF b = points[j + 1];
            const double span = b.x() - a.x();
            if (!(span > 0)) continue;
            const double xa = std::max(double(c), a.x());
            const double xb = std::min(double(c + 1), b.x());
            if (xb <= xa) continue;
            const double ya = a.y() + (b.y() - a.y()) * (xa - a.x()) / span;
            const double yb = a.y() + (b.y() - a.y()) * (xb - a.x()) / span;
            const Piece piece{xb - xa, std::min(ya, yb), std::max(ya, yb)};
            // Very many vertices in one column: merge into the previous piece's
            // range, which keeps the area nearly right at a fraction of the cost.
            if (count == std::size(pieces)) {
                Piece& back = pieces[count - 1];
                back = Piece{back.width + piece.width, std::min(back.low, piece.low),
                             std::max(back.high, piece.high)};
            } else {
                pieces[count++] = piece;
            }
            column.width += piece.width;
            low = std::min(low, piece.low);
            high = std::max(high, piece.high);
        }
        if (count == 0) {
            column.top = column.full = height;
            continue;
        }
        column.fullCoverage = std::uint32_t(std::clamp(column.width, 0.0, 1.0) * 255 + 0.5);
        column.top = std::clamp(int(std::floor(low)), 0, height);
        column.full = std::clamp(int(std::ceil(high)), column.top, height);
        column.offset = partial.size();
        for (int r = column.top; r < column.full; ++r) {
            double covered = 0;
            for (std::size_t p = 0; p < count; ++p) {
                const Piece& piece = pieces[p];
                if (r >= piece.high) {
                    covered += piece.width;
                } else if (r + 1 > piece.low) {
                    const double rise = piece.high - piece.low;
                    const double average =
                        rise < 1e-9
                            ? std::clamp(r + 1 - piece.low, 0.0, 1.0)
                            : (rowIntegral(piece.high, r) - rowIntegral(piece.low, r)) / rise;
                    covered += piece.width * average;
                }
            }
            partial.push_back(std::uint8_t(std::clamp(covered, 0.0, 1.0) * 255 + 0.5));
        }
    }

    const bool masked = mask && !mask->isNull() && mask->size() == image.size() &&
                        mask->format() == QImage::Format_Alpha8;
    // Rows are filled through the columns they reach only: a column joins the
    // edge list at its first covered row and moves to the solid list at its
    // first fully covered one. Most of the area lies on a plain ground, so the
    // last blend is reused while the ground and the coverage stay the same.
    const std::size_t count = columns.size();
    std::vector<int> byTop(count), byFull(count);
    for (std::size_t i = 0; i < count; ++i) byTop[i] = byFull[i] = int(i);
    std::sort(byTop.begin(), byTop.end(), [&](int a, int b) {
        return columns[std::size_t(a)].top < columns[std::size_t(b)].top;
    });
    std::sort(byFull.begin(), byFull.end(), [&](int a, int b) {
        return columns[std::size_t(a)].full < columns[std::size_t(b)].full;
    });
    std::vector<std::uint8_t> solidCoverage(count);
    for (std::size_t i = 0; i < count; ++i)
        solidCoverage[i] = std::uint8_t(columns[i].fullCoverage);
    std::vector<int> edge, solid;
    edge.reserve(count);
    solid.reserve(count);
    std::size_t nextTop = 0, nextFull = 0;
    QRgb lastGround = 0, lastResult = over(premultiplied, 255, 0);
    std::uint32_t lastCoverage = 255;
    // The ground under most of the solid part, and the fill over it.
    QRgb solidGround = 0, solidResult = 0;
    bool haveGround = false;
    for (int r = 0; r < height; ++r) {
        while (nextTop < count && columns[std::size_t(byTop[nextTop])].top <= r)
            edge.push_back(byTop[nextTop++]);
        bool moved = false;
        // Kept in column order, so a row is written from left to right.
        while (nextFull < count && columns[std::size_t(byFull[nextFull])].full <= r) {
            const int i = byFull[nextFull++];
            solid.insert(std::upper_bound(solid.begin(), solid.end(), i), i);
            moved = true;
        }
        if (moved) std::erase_if(edge, [&](int i) { return columns[std::size_t(i)].full <= r; });
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(r)) + first;
        const uchar* clip = masked ? mask->constScanLine(r) + first : nullptr;
        const auto blend = [&](int i, std::uint32_t k) {
            if (clip && clip[i] != 255) k = mul255(k, clip[i]);
            if (k == 0) return;
            if (line[i] != lastGround || k != lastCoverage) {
                lastGround = line[i];
                lastCoverage = k;
                lastResult = over(premultiplied, k, lastGround);
            }
            line[i] = lastResult;
        };
        if (!haveGround && !solid.empty()) {
            const int middle = solid[solid.size() / 2];
            solidGround = line[middle];
            solidResult = over(premultiplied, 255, solidGround);
            haveGround = true;
        }
        for (const int i : edge) {
            const Column& column = columns[std::size_t(i)];
            blend(i, partial[column.offset + std::size_t(r - column.top)]);
        }
        // Inside the clip on the plain ground: one compare and one store.
        for (const int i : solid) {
            const std::uint32_t k = solidCoverage[std::size_t(i)];
            if (k == 255 && line[i] == solidGround && (!clip || clip[i] == 255))
                line[i] = solidResult;
            else
                blend(i, k);
        }
    }
}

SparseLayer::SparseLayer(const QImage& layer) : size_(layer.size()) {
    if (layer.format() != QImage::Format_ARGB32_Premultiplied) return;
    const int width = layer.width();
    for (int r = 0; r < layer.height(); ++r) {
        const auto* line = reinterpret_cast<const QRgb*>(layer.constScanLine(r));
        for (int c = 0; c < width;) {
            if (line[c] == 0) {
                ++c;
                continue;
            }
            const int begin = c;
            while (c < width && line[c] != 0) pixels_.push_back(line[c++]);
            runs_.push_back(Run{r, begin, c - begin});
        }
    }
}

void SparseLayer::drawOver(QImage& image) const {
    if (image.size() != size_ || image.format() != QImage::Format_ARGB32_Premultiplied) return;
    std::size_t next = 0;
    for (const Run& run : runs_) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(run.row)) + run.column;
        for (int i = 0; i < run.length; ++i, ++next) line[i] = over(pixels_[next], 255, line[i]);
    }
}

}  // namespace palomir::design
