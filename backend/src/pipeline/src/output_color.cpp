/*
 * Translates each picture colour into the pair of primaries and transfer function that describes
 * it.
 */
#include "palomir/pipeline/output_color.hpp"

#include "palomir/foundation/check.hpp"

namespace palomir::pipeline {

OutputColor output_color_of(io::PictureColor color) {
    using P = OutputPrimaries;
    using T = TransferFunction;
    switch (color) {
        case io::PictureColor::srgb:
            return {P::srgb, T::srgb};
        case io::PictureColor::display_p3:
            // Display P3 has its own primaries but shares the sRGB transfer curve.
            return {P::display_p3, T::srgb};
        case io::PictureColor::adobe_rgb:
            return {P::adobe_rgb, T::adobe_rgb};
        case io::PictureColor::rec2020:
            // Encoded Rec. 2020 output also takes the sRGB curve here, so only the primaries
            // differ from the srgb case.
            return {P::rec2020, T::srgb};
        case io::PictureColor::linear_srgb:
            return {P::srgb, T::linear};
        case io::PictureColor::linear_display_p3:
            return {P::display_p3, T::linear};
        case io::PictureColor::linear_rec2020:
            return {P::rec2020, T::linear};
    }
    PALOMIR_CHECK(false, "every PictureColor value has an output colour");
    return {};
}

}  // namespace palomir::pipeline
