// Renders a photo with its initial document through the engine into a
// full-size 8-bit sRGB JPEG at quality 0.9, as an export does (the picture
// encoded while it renders): the benchmarks run it as a
// child process so that its time and peak memory compare with other RAW
// processors' command-line tools on the same file.
//
// Usage: palomir_export_picture <photo> <picture.jpg> [tile size, 1024 by default]
// With PALOMIR_NODE_BY_NODE=1 in the environment the executor runs every node
// on its own (no passes of per-pixel chains), for before-and-after runs of one
// build.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stop_token>
#include <string_view>

#include "palomir/engine/engine.hpp"
#include "palomir/engine/export_render.hpp"
#include "palomir/io/jpeg_stream.hpp"
#include "palomir/io/picture_encoder.hpp"

int main(int argc, char** argv) {
    using namespace palomir;
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: %s <photo> <picture.jpg> [tile size]\n", argv[0]);
        return 2;
    }
    const std::filesystem::path photo = argv[1];
    // Each phase's wall time on standard output, for a look at where the time goes.
    auto mark = std::chrono::steady_clock::now();
    const auto phase = [&mark](const char* name) {
        const auto now = std::chrono::steady_clock::now();
        std::printf("%s: %.3f s\n", name, std::chrono::duration<double>(now - mark).count());
        mark = now;
    };
    engine::EngineOptions options;
    options.kernel_library = PALOMIR_KERNELS_PATH;
    options.render_options.tile_size =
        argc == 4 ? static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10)) : 1024;
    const char* node_by_node = std::getenv("PALOMIR_NODE_BY_NODE");
    options.fuse_pixel_chains = node_by_node == nullptr || std::string_view(node_by_node) != "1";
    Result<std::unique_ptr<engine::Engine>> made = engine::Engine::create(options);
    if (!made) {
        std::fprintf(stderr, "%s\n", describe_error(made.error()).c_str());
        return 1;
    }
    engine::Engine& engine = *made.value();
    phase("engine start");
    Result<document::EditDocument> document = engine.initial_document(photo);
    if (!document) {
        std::fprintf(stderr, "%s\n", describe_error(document.error()).c_str());
        return 1;
    }
    phase("open and decode");
    engine::PictureOutput output;
    output.output_color = pipeline::output_color_of(io::PictureColor::srgb);
    output.bits_per_channel = 8;
    output.jpeg_quality = 0.9f;
    Result<engine::ExportedPicture> exported =
        engine.render_export(photo, document.value(), {}, 1.0, output, std::stop_token());
    if (!exported) {
        std::fprintf(stderr, "%s\n", describe_error(exported.error()).c_str());
        return 1;
    }
    phase("render");
    const Status written =
        exported->jpeg ? io::write_jpeg_stream(argv[2], *exported->jpeg, exported->metadata, true)
                       : io::write_picture(argv[2], exported->picture, io::PictureFormat::jpeg,
                                           io::PictureColor::srgb, exported->metadata, true, 0.9f);
    if (!written) {
        std::fprintf(stderr, "%s\n", describe_error(written.error()).c_str());
        return 1;
    }
    phase("jpeg encode and write");
    engine.stop();
    return 0;
}
