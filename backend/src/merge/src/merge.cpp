/*
 * Names the merge kinds and turns a photo's capture settings into one exposure number in stops.
 */
#include "palomir/merge/merge.hpp"

#include <cmath>

#include "palomir/foundation/check.hpp"

namespace palomir::merge {

std::string_view merge_kind_name(MergeKind kind) {
    switch (kind) {
        case MergeKind::noise:
            return "noise";
        case MergeKind::exposure:
            return "exposure";
        case MergeKind::light_trails:
            return "light_trails";
        case MergeKind::night_sky:
            return "night_sky";
        case MergeKind::focus:
            return "focus";
        case MergeKind::panorama:
            return "panorama";
    }
    PALOMIR_CHECK(false, "every MergeKind value has a name");
    return {};
}

// Higher means more exposure: 1/100 s at f/8 and ISO 100 gives log2(0.01 * 100 / 64) = -6, and
// doubling the time gives -5. Missing, zero or NaN settings give no value.
std::optional<double> exposure_value(const PhotoFacts& facts) {
    const std::optional<double>& time = facts.capture.exposure_time;
    const std::optional<double>& f_number = facts.capture.aperture;
    if (!time || !f_number || !(*time > 0.0) || !(*f_number > 0.0) || facts.iso == 0) {
        return std::nullopt;
    }
    return std::log2(*time * facts.iso / (*f_number * *f_number));
}

}  // namespace palomir::merge
