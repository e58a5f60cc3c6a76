// apply_operations and render_key on the largest document the limits allow:
// 256 local adjustments and 1024 retouch spots. Render sessions apply their
// draft to such a document on every slider move, and the catalog keys every
// revision's thumbnails by its render key.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "palomir/document/document.hpp"
#include "palomir/document/operation.hpp"

namespace palomir::document {
namespace {

// Builds one large edit document and times two things on it: applying a single operation and
// computing the render key. largest_document fills a default document with the adjustments and
// spots made by the two helpers, and each benchmark builds its input before its timed loop. The
// document is const and the results are dropped, so edits do not pile up and each iteration does
// the same work.
LocalAdjustment brushed_adjustment(int n) {
    LocalAdjustment adjustment;
    adjustment.id = "mask-" + std::to_string(n);
    adjustment.amount = 80;
    BrushSelection brush;
    for (int s = 0; s < 4; ++s) {
        BrushStroke stroke{.id = "stroke-" + std::to_string(s),
                           .radius = 0.05,
                           .feather = 50,
                           .flow = 100,
                           .points = {}};
        // Four strokes of 16 points make 64 points per adjustment, so 256 adjustments carry 16384
        // points. Within a stroke x runs from 0.1 to 0.25; each stroke lies 0.01 below the one
        // before in y.
        for (int p = 0; p < 16; ++p) {
            stroke.points.push_back({0.1 + p * 0.01, 0.2 + s * 0.01, 0.5});
        }
        brush.strokes.push_back(std::move(stroke));
    }
    adjustment.selection.parts.push_back(SelectionPart{.kind = std::move(brush)});
    // A second part of another kind, so that each selection mixes brush strokes with a gradient.
    adjustment.selection.parts.push_back(SelectionPart{
        .kind = RadialGradient{.centre = {0.5, 0.5}, .radius_x = 0.3, .radius_y = 0.2}});
    adjustment.settings = {{"exposure", 0.5}, {"contrast", 10}, {"clarity", 20}};
    return adjustment;
}

RetouchSpot spot(int n) {
    return RetouchSpot{
        .id = "spot-" + std::to_string(n),
        .mode = RetouchMode::heal,
        .shape = RetouchEllipse{.centre = {0.001 * n, 0.5}, .radius_x = 0.01, .radius_y = 0.01},
        .source_offset = {0.02, 0},
        .feather = 50,
        .opacity = 100,
    };
}

EditDocument largest_document() {
    EditDocument document = default_document(DocumentSource{Hash128{.high = 1, .low = 2}});
    std::vector<LocalAdjustment> local;
    local.reserve(256);
    for (int n = 0; n < 256; ++n) {
        local.push_back(brushed_adjustment(n));
    }
    std::vector<RetouchSpot> spots;
    spots.reserve(1024);
    for (int n = 0; n < 1024; ++n) {
        spots.push_back(spot(n));
    }
    // The lists are handed over whole, once complete, instead of growing inside the document one
    // element at a time.
    document.set_local_adjustments(std::move(local));
    document.set_retouch_spots(std::move(spots));
    return document;
}

// A slider drag: one SetParameter on the whole document.
void BM_ApplySetParameter(benchmark::State& state) {
    const EditDocument document = largest_document();
    const std::vector<Operation> operations = {SetParameter{"exposure", "exposure_ev", 0.7}};
    for (auto _ : state) {
        benchmark::DoNotOptimize(apply_operations(document, operations, document));
    }
}
BENCHMARK(BM_ApplySetParameter)->Unit(benchmark::kMicrosecond);

// A list operation copies and validates the whole list once.
void BM_ApplyUpdateLocalAdjustment(benchmark::State& state) {
    const EditDocument document = largest_document();
    // A copy from the middle of the list. It keeps its id, mask-128, and only the amount differs,
    // 40 instead of 80, so the update is a real change.
    LocalAdjustment changed = document.local_adjustments()[128];
    changed.amount = 40;
    const std::vector<Operation> operations = {UpdateLocalAdjustment{changed}};
    for (auto _ : state) {
        benchmark::DoNotOptimize(apply_operations(document, operations, document));
    }
}
BENCHMARK(BM_ApplyUpdateLocalAdjustment)->Unit(benchmark::kMicrosecond);

void BM_ApplyUpdateRetouchSpot(benchmark::State& state) {
    const EditDocument document = largest_document();
    RetouchSpot changed = document.retouch_spots()[512];
    // Down from the 100 that spot gives, so the operation does not restate the present value.
    changed.opacity = 40;
    const std::vector<Operation> operations = {UpdateRetouchSpot{changed}};
    for (auto _ : state) {
        benchmark::DoNotOptimize(apply_operations(document, operations, document));
    }
}
BENCHMARK(BM_ApplyUpdateRetouchSpot)->Unit(benchmark::kMicrosecond);

void BM_RenderKey(benchmark::State& state) {
    const EditDocument document = largest_document();
    for (auto _ : state) {
        benchmark::DoNotOptimize(render_key(document));
    }
}
BENCHMARK(BM_RenderKey)->Unit(benchmark::kMicrosecond);

// The same call without the 256 adjustments and 1024 spots set; set against BM_RenderKey, it shows
// how much of the key's cost comes from those lists.
void BM_RenderKeyOfDefaultDocument(benchmark::State& state) {
    const EditDocument document = default_document(DocumentSource{});
    for (auto _ : state) {
        benchmark::DoNotOptimize(render_key(document));
    }
}
BENCHMARK(BM_RenderKeyOfDefaultDocument)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace palomir::document
