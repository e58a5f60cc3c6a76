/*
 * Computes the tray's rectangles from plain numbers. The constructor clamps the aspects, settles
 * one height for the whole row, then walks from left to right with a running x, and last derives
 * the strip's width and centring from where the walk ended.
 */
#include "palomir/exporting/tray_layout.hpp"

#include <algorithm>
#include <cmath>

namespace palomir::exporting {

namespace {

bool sameRect(const QRectF& a, const QRectF& b) {
    return a.x() == b.x() && a.y() == b.y() && a.width() == b.width() && a.height() == b.height();
}

}  // namespace

double TrayLayout::clampedAspect(double aspect) {
    // NaN is not above 0 either.
    if (!(aspect > 0)) aspect = 1.5;
    if (aspect <= 0.5) aspect = 0.5;
    if (aspect > 2.4) aspect = 2.4;
    return aspect;
}

TrayLayout::TrayLayout(const std::vector<double>& aspects, std::int64_t more, QSizeF size) {
    const double trayWidth = size.width();
    const double trayHeight = size.height();
    std::vector<double> clamped;
    clamped.reserve(aspects.size());
    for (const double aspect : aspects) clamped.push_back(clampedAspect(aspect));

    const std::size_t sizing = std::min(clamped.size(), kSizingPhotos);
    // `sizing - 1` is unsigned and would wrap around to a huge number without photos, hence the
    // separate case.
    const double gaps = clamped.empty() ? 0.0 : double(sizing - 1);
    // Three photos of aspect 1.5 in a tray of 1000 by 200 leave 1000 - 48 - 32 = 920. Divided by
    // 4.5 that is 204.4, so the tray's limit of 200 - 32 = 168 decides the height.
    const double budget = trayWidth - 2 * kMargin - kGap * gaps;
    double sum = 0;
    for (std::size_t i = 0; i < sizing; ++i) sum += clamped[i];
    // Without photos the sum is 0 and the more tile gets a height of its own.
    const double candidate = sum >= 0.5 ? budget / sum : budget * 2;
    double height = std::floor(std::min(candidate, trayHeight - 32));
    // The negation also catches NaN. In a very low tray the minimum wins over fitting, and `top`
    // can then be negative.
    if (!(height >= kMinimumHeight)) height = kMinimumHeight;
    // std::round rounds halves away from zero.
    const double top = std::round((trayHeight - height) * 0.5);

    double x = kMargin;
    places.reserve(clamped.size() + 1);
    for (const double aspect : clamped) {
        const double tile = std::round(height * aspect);
        places.emplace_back(x, top, tile, height);
        x += tile + kGap;
    }
    if (more > 0) {
        const double tile = std::min(height * 0.6, 140.0);
        places.emplace_back(x, top, tile, height);
        x += tile + kGap;
    }
    // x stands one gap past the last tile, so that gap is taken back. The three tiles above are
    // 252 wide and end with x = 828, giving a width of 836 and a leading of 82.
    width = x - kGap + kMargin;
    leading = std::max(0.0, std::round((trayWidth - width) * 0.5));
}

bool operator==(const TrayLayout& a, const TrayLayout& b) {
    return a.width == b.width && a.leading == b.leading &&
           std::equal(a.places.begin(), a.places.end(), b.places.begin(), b.places.end(), sameRect);
}

bool isNearInTray(double leading, double x, double width, double scroll, double trayWidth) {
    const double left = leading + x - scroll;
    return left + width > -trayWidth && left < 2 * trayWidth;
}

std::uint32_t trayLongEdge(QSizeF size, double scale) {
    const double pixels = scale * std::max(size.width(), size.height());
    // Rounded up so that the preview is not smaller than the tile, up to the cap: 300 points at
    // scale 2 are 600 pixels and ask for 768.
    const double steps = std::ceil(pixels / 256) * 256;
    if (!(steps >= 256)) return 256;
    return std::uint32_t(std::min(steps, 2048.0));
}

}  // namespace palomir::exporting
