// The headline export with HDR beside the same export without it: the
// 17.9 MP Bayer mosaic DNG of the "Elephants" picture (mate-backgrounds),
// brightened a stop and a half so that its sky goes above white, turned into
// a full-size sRGB JPEG at quality 0.9 by the export tool
// (palomir_export_picture) as a child process, once plain (encoded while it
// renders) and once with its HDR rendition and gain map (PALOMIR_EXPORT_HDR=1).
// The runs alternate, three of each; each row gives the medians of the wall
// and processor seconds and the largest peak memory. Goals: the HDR export
// takes at most 1.25 × the plain one's wall time, at a peak of at most 450 MB.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "child_process.hpp"
#include "elephants.hpp"

namespace {

using palomir::bench::ChildRun;

constexpr int k_rounds = 3;
constexpr const char* k_exposure = "PALOMIR_EXPORT_EXPOSURE=1.5";

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

struct Row {
    std::vector<double> wall;
    std::vector<double> processor;
    double peak = 0.0;
};

void BM_HeadlineExportWithHdr(benchmark::State& state) {
    const std::string& raw = palomir::bench::elephants_mosaic_dng(palomir::bench::Mosaic::bayer);
    if (raw.empty()) {
        state.SkipWithError(palomir::bench::k_elephants_missing);
        return;
    }
    const std::filesystem::path scratch =
        std::filesystem::temp_directory_path() / ("palomir-hdr-export-" + std::to_string(getpid()));
    std::filesystem::create_directories(scratch);
    const std::string out = (scratch / "out.jpg").string();
    Row plain;
    Row hdr;
    double headroom = 0.0;
    for (auto _ : state) {
        for (int round = 0; round < k_rounds; ++round) {
            for (const bool with_hdr : {false, true}) {
                std::vector<std::string> settings = {k_exposure};
                if (with_hdr) settings.emplace_back("PALOMIR_EXPORT_HDR=1");
                const std::optional<ChildRun> run =
                    palomir::bench::run_child({PALOMIR_EXPORT_TOOL, raw, out}, settings, scratch);
                if (!run || run->exit_status != 0) {
                    state.SkipWithError(
                        ("the export failed" + (run ? ": " + run->errors : "")).c_str());
                    return;
                }
                Row& row = with_hdr ? hdr : plain;
                row.wall.push_back(run->wall_seconds);
                row.processor.push_back(run->cpu_seconds);
                row.peak = std::max(row.peak, run->peak_megabytes);
                if (with_hdr) {
                    const std::size_t at = run->output.find("headroom: ");
                    if (at != std::string::npos)
                        headroom = std::strtod(run->output.c_str() + at + 10, nullptr);
                }
            }
        }
        state.SetIterationTime(median(hdr.wall));
    }
    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);
    const double ratio = median(hdr.wall) / median(plain.wall);
    state.counters["sdr_s"] = median(plain.wall);
    state.counters["hdr_s"] = median(hdr.wall);
    state.counters["ratio"] = ratio;
    state.counters["sdr_peak_MB"] = plain.peak;
    state.counters["hdr_peak_MB"] = hdr.peak;
    state.counters["headroom"] = headroom;
    std::printf("\n17.9 MP DNG +1.5 EV to full-size JPEG q90: wall s / processor s / peak MB\n");
    std::printf("%-10s %.2f / %.2f / %.0f\n", "SDR", median(plain.wall), median(plain.processor),
                plain.peak);
    std::printf("%-10s %.2f / %.2f / %.0f (headroom %.3f stops)\n", "HDR", median(hdr.wall),
                median(hdr.processor), hdr.peak, headroom);
    std::printf(
        "HDR takes %.2f × the SDR export's time (goal: at most 1.25 ×), peak %.0f MB (goal: "
        "at most 450 MB)\n",
        ratio, hdr.peak);
}
BENCHMARK(BM_HeadlineExportWithHdr)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
