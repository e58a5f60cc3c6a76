// Render through the host: a 2048 px JPEG of a 17.9 MP Bayer mosaic DNG (made
// from the "Elephants" picture of Debian's mate-backgrounds package) asked of
// palomir.v1.RenderService/Render, from the call to its answer, against the
// same render and JPEG encoding called on an engine directly in the same run
// ("direct_ms", the median of as many renders). The difference is what the
// service adds: the request checks and document preparation on the host queue,
// the measuring of the picture and the response's serialization.
// Skips with a message when the picture is missing.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "elephants.hpp"
#include "palomir/catalog/catalog.hpp"
#include "palomir/catalog/photos.hpp"
#include "palomir/catalog/roots.hpp"
#include "palomir/document/json.hpp"
#include "palomir/engine/engine.hpp"
#include "palomir/io/picture_encoder.hpp"
#include "palomir/service/host.hpp"
#include "palomir/service/host_state.hpp"
#include "palomir/v1/catalog_service.pb.h"
#include "palomir/v1/render_service.pb.h"

namespace {

using namespace palomir;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t k_long_edge = 2048;
// The direct renders and the benchmark's iterations both use this count, so the two medians rest
// on equally many samples.
constexpr int k_renders = 5;

// The list comes by value, so sorting leaves the caller's order alone. It must not be empty, as
// the even case reads the element before the middle. For 10, 20, 30, 40 the middle index is 2 and
// the result is (20 + 30) / 2 = 25.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
}

// The request comes in already serialized, which keeps the client's encoding out of the timing.
// The callback's reference to the promise stays valid because get() blocks until the value is set.
Result<std::string> call(service::Host& host, std::string_view method, const std::string& bytes) {
    std::promise<Result<std::string>> answered;
    host.call(method, bytes, [&](service::CallId, const Result<std::string>& result) {
        answered.set_value(result);
    });
    return answered.get_future().get();
}

Result<std::unique_ptr<engine::Engine>> make_engine() {
    engine::EngineOptions options;
    options.kernel_library = PALOMIR_KERNELS_PATH;
    options.render_options.tile_size = 1024;
    return engine::Engine::create(options);
}

// The catalog in the folder, holding the photo with the engine's first document.
Result<fs::path> catalog_with(const fs::path& folder, const fs::path& photo,
                              const document::EditDocument& document) {
    // The catalog is closed again when this function returns, before the host opens the same
    // package.
    Result<catalog::Catalog> opened = catalog::Catalog::open(folder / "Catalog.palomir", true);
    if (!opened.ok()) return opened.error();
    // The root is the photo's own folder, so the path added below lies inside it.
    Result<catalog::Root> root =
        catalog::add_root(opened.value(), photo.parent_path(), catalog::RootAdditions::none);
    if (!root.ok()) return root.error();
    Result<std::string> text = document::document_json(document);
    if (!text.ok()) return text.error();
    catalog::NewPhoto added;
    // The size is read from the real file, while the modification time is a fixed value. The
    // content hash is taken from the document's source, so the file entry and the document name
    // the same content.
    added.file = catalog::NewFile{
        .path = photo,
        .size = static_cast<std::int64_t>(fs::file_size(photo)),
        .modification_time = 1'700'000'000'000'000'000,
        .format = catalog::format_named("dng"),
        .content_hash = document.source().content_hash,
    };
    added.document = text.value();
    added.decoded_document = document;
    Result<catalog::AddedPhoto> stored = catalog::add_photo(opened.value(), root.value().id, added);
    if (!stored.ok()) return stored.error();
    return folder / "Catalog.palomir";
}

// One render and encoding on the engine, as the service asks for them; seconds.
Result<double> render_directly(engine::Engine& engine, const fs::path& photo,
                               const document::EditDocument& document) {
    engine::PictureOutput output;
    // The render's output color and the color given to the encoder below are both sRGB and have to
    // change together.
    output.output_color = pipeline::output_color_of(io::PictureColor::srgb);
    // The clock covers the render, the wait for it and the JPEG encoding, but not the preparation
    // of the output settings.
    const auto start = Clock::now();
    std::promise<Result<engine::ExportedPicture>> rendered;
    engine.render_picture_async(
        photo, document, {}, k_long_edge, output,
        [&](Result<engine::ExportedPicture> result) { rendered.set_value(std::move(result)); },
        std::stop_token());
    Result<engine::ExportedPicture> picture = rendered.get_future().get();
    if (!picture.ok()) return picture.error();
    Result<std::vector<std::uint8_t>> bytes =
        io::encode_picture(picture.value().picture, io::PictureFormat::jpeg, io::PictureColor::srgb,
                           picture.value().metadata, 0.9F);
    if (!bytes.ok()) return bytes.error();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_RenderJpegThroughHost(benchmark::State& state) {
    const fs::path photo = bench::elephants_mosaic_dng(bench::Mosaic::bayer);
    if (photo.empty()) {
        state.SkipWithError(bench::k_elephants_missing);
        return;
    }
    std::string folder = (fs::temp_directory_path() / "palomir-render-bench-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so `folder` has to be a writable string and
    // holds the real folder name afterwards.
    if (::mkdtemp(folder.data()) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    // The direct renders first, on an engine of their own that is gone before
    // the host makes its engine.
    std::vector<double> direct;
    // This result stands for the success of the whole block below, not just for the path. It
    // starts as an error, and each step that fails leaves its own error in it, so a single check
    // after the block is enough.
    Result<fs::path> catalog_path = Error(ErrorCode::internal, "no engine");
    {
        Result<std::unique_ptr<engine::Engine>> engine = make_engine();
        if (engine.ok()) {
            const Result<document::EditDocument> document = engine.value()->initial_document(photo);
            // The catalog gets the same document that the direct renders use, so both sides render
            // the same edits.
            catalog_path = document.ok() ? catalog_with(folder, photo, document.value())
                                         : Result<fs::path>(document.error());
            for (int index = 0; catalog_path.ok() && index < k_renders; ++index) {
                const Result<double> seconds =
                    render_directly(*engine.value(), photo, document.value());
                // A failed render overwrites a good path on purpose: the check after the block
                // then skips the benchmark, and `direct` is never used half filled.
                if (!seconds.ok()) {
                    catalog_path = seconds.error();
                    break;
                }
                direct.push_back(seconds.value() * 1e3);
            }
            engine.value()->stop();
        } else {
            catalog_path = engine.error();
        }
    }
    if (!catalog_path.ok()) {
        state.SkipWithError(describe_error(catalog_path.error()).c_str());
        fs::remove_all(folder);
        return;
    }
    {
        // The host lives in its own block so that it is gone before the folder with its catalog is
        // removed.
        service::HostOptions options;
        options.kernel_library = PALOMIR_KERNELS_PATH;
        service::Host host(service::HostMode::in_process, options);
        v1::OpenCatalogRequest open_catalog;
        open_catalog.set_path(catalog_path.value().string());
        const Result<std::string> opened =
            call(host, "palomir.v1.CatalogService/OpenCatalog", open_catalog.SerializeAsString());
        v1::RenderRequest request;
        // The fresh catalog holds one photo, and its version is addressed as "1".
        request.mutable_picture()->set_version_id("1");
        request.mutable_picture()->set_long_edge(k_long_edge);
        request.set_format(v1::EXPORT_FORMAT_JPEG);
        const std::string bytes = request.SerializeAsString();
        std::vector<double> times;
        std::size_t picture_bytes = 0;
        if (!opened.ok()) state.SkipWithError(describe_error(opened.error()).c_str());
        for (auto _ : state) {
            // SkipWithError does not leave a range-based loop by itself, so the failed opening is
            // tested again here.
            if (!opened.ok()) break;
            const auto start = Clock::now();
            const Result<std::string> answer = call(host, "palomir.v1.RenderService/Render", bytes);
            // The time is taken before the answer is looked at, so the check and the bookkeeping
            // below do not count.
            const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
            if (!answer.ok()) {
                state.SkipWithError(describe_error(answer.error()).c_str());
                break;
            }
            // With UseManualTime the library reports these seconds instead of its own measurement;
            // the list beside it is kept in milliseconds for the median.
            state.SetIterationTime(seconds);
            times.push_back(seconds * 1e3);
            // This is the size of the whole serialized response, of which the JPEG is a part, and
            // the last iteration's value is the one reported.
            picture_bytes = answer.value().size();
        }
        // The medians need at least one value. `times` is tested here, and `direct` holds all
        // k_renders values once the check after the direct renders has passed.
        if (!times.empty()) {
            state.counters["median_ms"] = median(times);
            state.counters["direct_ms"] = median(direct);
            state.counters["response_kb"] = static_cast<double>(picture_bytes) / 1024.0;
        }
        host.stop();
    }
    fs::remove_all(folder);
}
// A fixed iteration count spares the library's search for one, which would call the function
// repeatedly and redo the catalog and the direct renders each time.
BENCHMARK(BM_RenderJpegThroughHost)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(k_renders);

}  // namespace
