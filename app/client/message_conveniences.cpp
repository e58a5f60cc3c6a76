/*
 * Turns palomir messages into values for display: a format label, histogram bars as fractions, and
 * the share of clipped pixels. The functions hold no state, and the four histogram channels are
 * divided by one common scale, so their heights can be compared.
 */
#include "palomir/client/message_conveniences.hpp"

#include <algorithm>
#include <cstdint>

namespace palomir::client {

namespace {

using Bins = google::protobuf::RepeatedField<std::uint64_t>;

std::vector<double> scaled(const Bins& bins, double scale) {
    std::vector<double> fractions;
    fractions.reserve(static_cast<std::size_t>(bins.size()));
    for (const std::uint64_t count : bins) {
        fractions.push_back(std::min(static_cast<double>(count) / scale, 1.0));
    }
    return fractions;
}

// Takes the largest count, not the sum: 10, 40 and 25 of 200 pixels give 0.2. No counts give 0.
double share(const Bins& counts, std::uint64_t pixels) {
    const std::uint64_t largest =
        counts.empty() ? 0 : *std::max_element(counts.begin(), counts.end());
    return static_cast<double>(largest) / (pixels == 0 ? 1.0 : static_cast<double>(pixels));
}

}  // namespace

QString formatLabel(const palomir::v1::VersionSummary& version) {
    QString label = QString::fromStdString(version.format()).toUpper();
    if (version.has_companion()) {
        label += u'+' + QString::fromStdString(version.companion_format()).toUpper();
    }
    return label;
}

HistogramChannels histogramChannels(const palomir::v1::FrameHistogram& histogram) {
    double largest = 0;
    bool collected = false;
    // The first and last bins do not set the scale, so a spike there cannot flatten the rest: bins
    // 900, 20, 50, 700 give scale 50, and scaled() caps both ends at 1.0.
    for (const Bins* bins : {&histogram.red(), &histogram.green(), &histogram.blue()}) {
        for (int i = 1; i + 1 < bins->size(); ++i) {
            largest = std::max(largest, static_cast<double>(bins->Get(i)));
            collected = true;
        }
    }
    const double scale = collected ? std::max(largest, 1.0) : 1.0;
    return {scaled(histogram.red(), scale), scaled(histogram.green(), scale),
            scaled(histogram.blue(), scale), scaled(histogram.luminance(), scale)};
}

double shadowClipping(const palomir::v1::FrameHistogram& histogram) {
    return share(histogram.low(), histogram.pixels());
}

double highlightClipping(const palomir::v1::FrameHistogram& histogram) {
    return share(histogram.high(), histogram.pixels());
}

}  // namespace palomir::client
