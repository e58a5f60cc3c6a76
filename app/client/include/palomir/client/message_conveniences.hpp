#pragma once

// Small computations on wire messages that screens show: a version's format
// label and a frame histogram's normalised channels and clipping shares. Pure;
// any thread.

#include <QString>
#include <vector>

#include "palomir/v1/catalog_service.pb.h"
#include "palomir/v1/render.pb.h"

namespace palomir::client {

// The upper-cased format, then, when the version has a companion, "+" and the
// upper-cased companion format, even an empty one ("RAF+JPEG", "DNG+").
// Upper-casing is Unicode's full mapping, whatever the user's locale.
QString formatLabel(const palomir::v1::VersionSummary& version);

// The four bin lists scaled to fractions.
struct HistogramChannels {
    std::vector<double> red;
    std::vector<double> green;
    std::vector<double> blue;
    std::vector<double> luminance;
};

// Every bin divided by the largest interior bin of the colour lists (neither
// the first nor the last; at least 1, and 1 when there is none) and capped at
// 1, so the end bins, where clipped pixels pile up, do not flatten the rest.
HistogramChannels histogramChannels(const palomir::v1::FrameHistogram& histogram);

// The largest count of `low` (`high`) over the pixels counted (over 1 when
// none were); not capped.
double shadowClipping(const palomir::v1::FrameHistogram& histogram);
double highlightClipping(const palomir::v1::FrameHistogram& histogram);

}  // namespace palomir::client
