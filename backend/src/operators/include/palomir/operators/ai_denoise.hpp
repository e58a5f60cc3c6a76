#pragma once

// The model's side of AI denoising. A denoiser reads and writes sRGB-encoded
// values from 0 to 1 with sRGB primaries; the baker runs these three
// functions on its inference thread around the model: choose an exposure gain
// that brings the picture's median luminance to middle grey, turn the gained
// picture into the model's codes, and turn the model's output back into the
// change it makes, in linear Rec.2020 half floats, with the highlights that
// the model's input clipped put back.
//
// The linear picture is RGBA floats, linear light with sRGB primaries (index
// 4·i + c); codes, model output and change are three planes of width x height
// values (plane c, pixel i at c·pixels + i). Pure functions apart from their
// output spans; any thread.

#include <cstddef>
#include <cstdint>
#include <span>

#include "palomir/pipeline/region.hpp"

namespace palomir::operators {

// From 1 to 16: 0.18 over the median luminance of the picture (of every
// pixel up to 2^21 pixels, of an even sample of about 2^20 above). Contract:
// pixels > 0 and `linear` holds them.
float ai_denoise_gain(std::span<const float> linear, std::size_t pixels);

// Writes 3 x pixels codes: the gained value clipped to [0, 1] and
// sRGB-encoded. Contract: both spans hold every pixel.
void ai_denoise_codes(std::span<const float> linear, std::size_t pixels, float gain,
                      std::span<float> codes);

// Writes 3 x width x height half floats (bit patterns): the decoded model
// output without the gain, plus what the clip at 1 removed where the denoised
// neighbourhood reaches the clip, minus the input. Contract: every span holds
// every pixel and the picture has pixels.
void ai_denoise_change(std::span<const float> linear, std::span<const float> denoised,
                       pipeline::ImageSize size, float gain, std::span<std::uint16_t> change);

}  // namespace palomir::operators
