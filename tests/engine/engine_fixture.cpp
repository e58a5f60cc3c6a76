/*
 * Builds the engines and pictures that the engine's tests work on. make_engine passes
 * create_engine a factory that gives the engine its FailingBakes and leaves a plain pointer to it
 * in the rig, so a test can change or inspect the bakes while the engine uses them. Both functions
 * report failures through gtest, so they belong inside a running test.
 */
#include "engine_fixture.hpp"

#include <gtest/gtest.h>

#include <utility>

#include "palomir/io/picture_encoder.hpp"

namespace palomir::testing {

EngineRig make_engine(std::uint32_t tile_size, bool fuse_pixel_chains) {
    EngineRig rig;
    engine::EngineOptions options;
    options.fuse_pixel_chains = fuse_pixel_chains;
    options.kernel_library = PALOMIR_KERNELS_PATH;
    options.budgets = engine::memory_budgets(std::uint64_t{8} << 30);
    options.render_options.tile_size = tile_size;
    Result<std::unique_ptr<engine::Engine>> made = engine::detail::create_engine(
        options,
        [&](gpu::Device&, pipeline::GpuExecutor&, engine::RenderScheduler&,
            const engine::EngineOptions&,
            const engine::MemoryBudgets&) -> Result<std::unique_ptr<engine::detail::Bakes>> {
            auto owned = std::make_unique<FailingBakes>();
            // The pointer is taken before ownership moves to the engine, so rig.bakes must not be
            // used once the engine is destroyed.
            rig.bakes = owned.get();
            return std::unique_ptr<engine::detail::Bakes>(std::move(owned));
        });
    EXPECT_TRUE(made.ok()) << describe_error(made.error());
    if (made.ok()) rig.engine = std::move(made).value();
    return rig;
}

void write_ramp_png(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height) {
    io::OutputPicture picture{
        .width = width, .height = height, .bits = 8, .samples = {}, .hdr = std::nullopt};
    picture.samples.reserve(std::size_t{width} * height * 3);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            // The division truncates and stops short of 255: a width of 4 gives 0, 63, 127 and
            // 191.
            picture.samples.push_back(static_cast<std::uint8_t>(x * 255 / width));
            picture.samples.push_back(static_cast<std::uint8_t>(y * 255 / height));
            picture.samples.push_back(static_cast<std::uint8_t>(128));
        }
    }
    const Status written = io::write_picture(path, picture, io::PictureFormat::png,
                                             io::PictureColor::srgb, {}, true, 1.0f);
    ASSERT_TRUE(written.ok()) << describe_error(written.error());
}

}  // namespace palomir::testing
