// Picture frames and text: a 24-megapixel photo (6000 x 4000, 8 and 16 bits a
// channel) framed with a border and a full caption, against a plain copy of
// its samples into a picture of the framed size in the same run (the least
// any framing costs); and a text watermark drawn at 400 pixels high.

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "palomir/io/picture_frame.hpp"
#include "palomir/io/text_drawing.hpp"

namespace {

using namespace palomir;
using namespace palomir::io;

constexpr std::uint32_t k_width = 6000;
constexpr std::uint32_t k_height = 4000;
constexpr PictureFrame k_frame{FrameShape::border, FrameTone::white, FrameInfo::automatic};

OutputPicture photo(std::uint8_t bits) {
    OutputPicture picture{k_width, k_height, bits, {}, std::nullopt};
    picture.samples.assign(std::size_t{k_width} * k_height * 3 * bits / 8, 0x5a);
    return picture;
}

void BM_FramePicture(benchmark::State& state) {
    const OutputPicture picture = photo(static_cast<std::uint8_t>(state.range(0)));
    const FrameCaption caption{{"35mm", "f/2.8", "1/250s", "ISO 400"},
                               "Fujifilm X-T4 \xC2\xB7 XF35mmF1.4 R"};
    for (auto _ : state) {
        Result<OutputPicture> framed =
            frame_picture(picture, k_frame, caption, PictureColor::srgb, std::nullopt);
        if (!framed) state.SkipWithError(describe_error(framed.error()).c_str());
        benchmark::DoNotOptimize(framed);
    }
    state.SetItemsProcessed(state.iterations() * k_width * k_height);
}
BENCHMARK(BM_FramePicture)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

// The baseline: the photo's rows copied into a buffer of the framed size.
void BM_FrameCopyBaseline(benchmark::State& state) {
    const OutputPicture picture = photo(static_cast<std::uint8_t>(state.range(0)));
    const FrameLayout layout = frame_layout(k_width, k_height, k_frame, std::nullopt);
    const std::size_t bytes = picture.bits / 8 * 3;
    for (auto _ : state) {
        std::vector<std::uint8_t> out(std::size_t{layout.width} * layout.height * bytes, 255);
        for (std::uint32_t r = 0; r < k_height; ++r) {
            std::memcpy(&out[((std::size_t{layout.top} + r) * layout.width + layout.side) * bytes],
                        &picture.samples[std::size_t{r} * k_width * bytes],
                        std::size_t{k_width} * bytes);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * k_width * k_height);
}
BENCHMARK(BM_FrameCopyBaseline)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DrawText(benchmark::State& state) {
    for (auto _ : state) {
        Result<Image> image = draw_text("\xC2\xA9 Palomir 2026", {"", {1.0, 1.0, 1.0}}, 400.0);
        if (!image) state.SkipWithError(describe_error(image.error()).c_str());
        benchmark::DoNotOptimize(image);
    }
}
BENCHMARK(BM_DrawText)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
