// Renders a photo with its initial document through the engine into a
// full-size 8-bit sRGB JPEG at quality 0.9, as an export does (the picture
// encoded while it renders): the benchmarks run it as a
// child process so that its time and peak memory compare with other RAW
// processors' command-line tools on the same file.
//
// Usage: palomir_export_picture <photo> <picture.jpg> [tile size, 1024 by default]
// With PALOMIR_NODE_BY_NODE=1 in the environment the executor runs every node
// on its own (no passes of per-pixel chains), for before-and-after runs of one
// build. With PALOMIR_PROFILE_NODES=1 it also measures each node type's time,
// printed after the phases as "node <type>: <dispatches> <seconds> s" (a
// measurement run: every node is submitted alone, so the render is slower).
// With PALOMIR_DISPATCH_TIMELINE=<file> the device records a timeline of the
// render (every loop its threads ran and every list), written to <file>, and
// the render's idle processor time by cause is printed after the phases; the
// render runs as without it.
// With PALOMIR_EXPORT_HDR=1 the export asks for the HDR rendition too and
// writes the JPEG file with its gain map (the whole picture, encoded once it
// is rendered, as an HDR export does); with PALOMIR_EXPORT_EXPOSURE=<stops>
// the document's exposure is set to that many stops first, so that a photo
// reaches above white.
// Each phase line gives its wall and processor seconds; the last line the
// peak resident memory; an HDR export also prints "headroom: <stops>", 0 when
// the rendition had none and the file holds no gain map.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "dispatch_timeline.hpp"
#include "palomir/engine/engine.hpp"
#include "palomir/engine/engine_impl.hpp"
#include "palomir/engine/export_render.hpp"
#include "palomir/io/jpeg_stream.hpp"
#include "palomir/io/picture_encoder.hpp"

// An exception of the standard library's that reaches main (memory that ran
// out, say) fails the run with its message, as the other failures do, instead
// of with an abort; nothing the tool calls throws any other.
int main(int argc, char** argv) try {
    using namespace palomir;
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: %s <photo> <picture.jpg> [tile size]\n", argv[0]);
        return 2;
    }
    const std::filesystem::path photo = argv[1];
    // Each phase's wall and processor time on standard output, for a look at
    // where the time goes.
    const auto processor_seconds = [] {
        timespec now{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
        return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
    };
    auto mark = std::chrono::steady_clock::now();
    double processor_mark = processor_seconds();
    const auto phase = [&](const char* name) {
        const auto now = std::chrono::steady_clock::now();
        const double processor = processor_seconds();
        std::printf("%s: %.3f s (processor %.3f s)\n", name,
                    std::chrono::duration<double>(now - mark).count(), processor - processor_mark);
        mark = now;
        processor_mark = processor;
    };
    engine::EngineOptions options;
    options.kernel_library = PALOMIR_KERNELS_PATH;
    options.render_options.tile_size =
        argc == 4 ? static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10)) : 1024;
    const char* node_by_node = std::getenv("PALOMIR_NODE_BY_NODE");
    options.fuse_pixel_chains = node_by_node == nullptr || std::string_view(node_by_node) != "1";
    const char* profile_nodes = std::getenv("PALOMIR_PROFILE_NODES");
    options.profile_nodes = profile_nodes != nullptr && std::string_view(profile_nodes) == "1";
    const char* timeline_path = std::getenv("PALOMIR_DISPATCH_TIMELINE");
    options.dispatch_timeline = timeline_path != nullptr && *timeline_path != '\0';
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
    if (const char* exposure = std::getenv("PALOMIR_EXPORT_EXPOSURE"); exposure != nullptr) {
        document::AdjustmentState state = document->adjustment("exposure");
        state.enabled = true;
        state.values["exposure_ev"] = std::strtod(exposure, nullptr);
        document->set_adjustment("exposure", std::move(state));
    }
    const char* hdr = std::getenv("PALOMIR_EXPORT_HDR");
    engine::PictureOutput output;
    output.hdr = hdr != nullptr && std::string_view(hdr) == "1";
    output.output_color = pipeline::output_color_of(io::PictureColor::srgb);
    output.bits_per_channel = 8;
    output.jpeg_quality = 0.9f;
    gpu::Device& device = *engine.impl().device;
    device.take_timeline();
    const auto seconds_now = [] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    };
    const double render_start = seconds_now();
    Result<engine::ExportedPicture> exported =
        engine.render_export(photo, document.value(), {}, 1.0, output, std::stop_token());
    if (!exported) {
        std::fprintf(stderr, "%s\n", describe_error(exported.error()).c_str());
        return 1;
    }
    const double render_end = seconds_now();
    phase("render");
    if (output.hdr) {
        std::printf("headroom: %.4f\n",
                    exported->picture.hdr ? exported->picture.hdr->headroom : 0.0);
    }
    const std::vector<gpu::TimelineEntry> timeline = device.take_timeline();
    const Status written =
        exported->jpeg ? io::write_jpeg_stream(argv[2], *exported->jpeg, exported->metadata, true)
                       : io::write_picture(argv[2], exported->picture, io::PictureFormat::jpeg,
                                           io::PictureColor::srgb, exported->metadata, true, 0.9f);
    if (!written) {
        std::fprintf(stderr, "%s\n", describe_error(written.error()).c_str());
        return 1;
    }
    phase("jpeg encode and write");
    if (options.profile_nodes) {
        std::vector<pipeline::ProfileRecord> nodes = engine.impl().executor->profile_totals();
        std::ranges::sort(nodes,
                          [](const pipeline::ProfileRecord& a, const pipeline::ProfileRecord& b) {
                              return a.gpu_seconds > b.gpu_seconds;
                          });
        for (const pipeline::ProfileRecord& node : nodes) {
            std::printf("node %s: %u %.4f s\n", node.type.c_str(), node.submissions,
                        node.gpu_seconds);
        }
    }
    if (options.dispatch_timeline) {
        bench::write_timeline(timeline_path, timeline, render_start);
        bench::print_idle_summary(stdout, timeline, device.thread_count(), render_start,
                                  render_end);
    }
    // The largest resident set, from /proc: getrusage's would count what the
    // process that started this one held before it ran this program.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) {
            std::printf("peak memory: %.0f MB\n", std::strtod(line.c_str() + 6, nullptr) / 1024.0);
        }
    }
    engine.stop();
    return 0;
} catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
}
