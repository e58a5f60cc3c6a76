/*
 * Builds the starting edit document for a camera file from its metadata. The as-shot white balance
 * is read first and turned into a temperature and tint, and a failure there ends the work before
 * any state is made. Then each adjustment of the catalogue gets its default state, with white
 * balance, denoise and highlight recovery altered by what the metadata says. The finished map goes
 * to EditDocument::from_parts together with the registry's operator versions, and there are no
 * local adjustments or retouch spots.
 */
#include <algorithm>
#include <utility>

#include "palomir/adjustments/denoise.hpp"
#include "palomir/adjustments/descriptor.hpp"
#include "palomir/color/temperature.hpp"
#include "palomir/document/document.hpp"
#include "palomir/io/raw_metadata.hpp"
#include "palomir/operators/camera_color.hpp"
#include "src/registry_versions.hpp"

namespace palomir::document {

namespace {

// A white balance the file's own data cannot give is a fault of the file, not
// of the request that named it.
Error unreadable_colour(const Error& error) {
    // Errors with other codes already say what went wrong and pass through unchanged.
    if (error.code() != ErrorCode::invalid_argument) return error;
    Error unreadable(ErrorCode::decode_unsupported, error.message());
    // The new error starts without details, so each one is carried over by hand.
    for (const auto& [key, value] : error.details()) unreadable.with_detail(key, value);
    return unreadable;
}

}  // namespace

Result<EditDocument> camera_default_document(const DocumentSource& source,
                                             const io::RawMetadata& metadata) {
    Result<color::Chromaticity> chromaticity = operators::as_shot_chromaticity(metadata);
    if (!chromaticity) {
        return unreadable_colour(chromaticity.error());
    }
    Result<color::ColorTemperature> temperature = color::temperature_of(*chromaticity);
    if (!temperature) {
        return unreadable_colour(temperature.error());
    }
    const adjustments::AdjustmentDescriptor& white_balance =
        adjustments::white_balance_descriptor();
    // Both numbers go through nearest_value instead of straight into the state, because from_parts
    // checks which adjustments are present but not the values they hold.
    const double kelvin =
        adjustments::nearest_value(white_balance, "temperature_k", temperature->kelvin);
    const double tint = adjustments::nearest_value(white_balance, "tint", temperature->tint);
    const std::optional<double> ai_amount = adjustments::default_ai_denoise_amount(metadata.iso);

    AdjustmentStates states;
    for (const adjustments::AdjustmentDescriptor* descriptor :
         adjustments::adjustment_catalogue()) {
        AdjustmentState state{
            .version = descriptor->version,
            .enabled = descriptor->enabled_by_default,
            .values = adjustments::default_values(*descriptor),
        };
        // The defaults may already hold these keys, so insert_or_assign is needed: a plain insert
        // would keep the default. When ai_amount is empty, denoise stays entirely at its catalogue
        // defaults.
        if (descriptor->id == "white_balance") {
            state.values.insert_or_assign("temperature_k", kelvin);
            state.values.insert_or_assign("tint", tint);
        } else if (descriptor->id == "denoise" && ai_amount) {
            state.values.insert_or_assign("method", std::string("ai"));
            state.values.insert_or_assign("ai_amount", *ai_amount);
        } else if (descriptor->id == "highlight_recovery" && metadata.developed) {
            // Developed samples have no clipped photosites left to rebuild from.
            state.enabled = false;
        }
        states.emplace(std::string(descriptor->id), std::move(state));
    }
    return EditDocument::from_parts(source, std::move(states), detail::registry_versions(), {}, {});
}

}  // namespace palomir::document
