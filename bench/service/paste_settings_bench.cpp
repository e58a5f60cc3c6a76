// Pasting settings over many versions: the "paste_settings" job over 1 000
// versions, from its start to its end as the job runner announces it, with
// its DocumentCommitted reports, against a plain loop of the catalog's commit
// of the same operation on the same versions in the same run. Both report
// the time per version; the job should stay close to the loop.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "catalog_service_rig.hpp"
#include "palomir/catalog/catalog.hpp"
#include "palomir/catalog/edits.hpp"
#include "palomir/catalog/photos.hpp"
#include "palomir/catalog/roots.hpp"
#include "palomir/catalog/versions.hpp"
#include "palomir/document/json.hpp"
#include "palomir/document/message.hpp"
#include "palomir/foundation/serial_queue.hpp"
#include "palomir/service/catalog_service.hpp"
#include "palomir/service/edit_service.hpp"
#include "palomir/service/version_commits.hpp"
#include "palomir/v1/catalog_service.pb.h"
#include "palomir/v1/document.pb.h"
#include "palomir/v1/edit_service.pb.h"
#include "palomir/v1/event.pb.h"

namespace {

using namespace palomir;
namespace fs = std::filesystem;

constexpr int k_versions = 1'000;

fs::path bench_folder() {
    // The process id keeps two runs at the same time out of each other's folder, and lets the exit
    // handler work out the same path again within this process.
    return fs::temp_directory_path() / ("palomir-paste-bench-" + std::to_string(getpid()));
}

// A catalog package with k_versions photos of the default document, made once.
const fs::path& library() {
    // The static is filled on the first call, so both benchmarks work on one package, and the
    // edits one of them commits are still there when the other starts.
    static const fs::path package = [] {
        const fs::path top = bench_folder();
        const fs::path pictures = top / "Pictures";
        fs::create_directories(pictures);
        // std::atexit takes a plain function, so the lambda captures nothing and asks
        // bench_folder() for the path again. The error_code overload reports a failed removal
        // there instead of throwing during exit.
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(bench_folder(), ignored);
        });
        fs::path made = top / "Photos.palomir";
        // This catalog is a local of the lambda and is closed when the lambda returns; only the
        // path leaves it. The benchmarks can then open the package themselves.
        catalog::Catalog catalog = catalog::Catalog::open(made, true).value();
        const auto root =
            catalog::add_root(catalog, pictures, catalog::RootAdditions::none).value();
        const std::string document =
            document::document_json(
                document::default_document(document::DocumentSource{Hash128{1, 2}}))
                .value();
        // Only catalog entries are made: the pictures photo-0.jpg to photo-999.jpg are named but
        // never written. The benchmarks address the versions as 1 to k_versions, so they rely on
        // this loop being the first to add to a fresh catalog.
        for (int i = 0; i < k_versions; ++i) {
            catalog::NewPhoto photo;
            photo.file = catalog::NewFile{
                .path = pictures / ("photo-" + std::to_string(i) + ".jpg"),
                .size = 1,
                .modification_time = 1'700'000'000'000'000'000,
                .format = "jpeg",
                .content_hash = std::nullopt,
            };
            photo.document = document;
            if (!catalog::add_photo(catalog, root.id, photo).ok()) std::abort();
        }
        return made;
    }();
    return package;
}

// Exposure and white balance as a copied clipboard holds them; `round` varies the
// values so that every paste changes every version.
document::Settings pasted_settings(int round) {
    document::EditDocument base =
        document::default_document(document::DocumentSource{Hash128{1, 2}});
    const std::vector<std::string> names = {"exposure", "white_balance"};
    document::Settings settings = document::settings_of(base, names).value();
    // The value is changed in the message form and then read back into Settings. Round 1 gives 0.1
    // * (1 + 1) = 0.2, round 19 gives 2.0 and round 20 falls back to 0.1, so two rounds in a row
    // never paste the same exposure.
    v1::Settings message = document::settings_message(settings);
    (*(*message.mutable_adjustments())["exposure"].mutable_parameters())["exposure_ev"].set_number(
        0.1 * (round % 20 + 1));
    return document::settings_from_message(message).value();
}

// The counters use this as a rate and invert it, which gives seconds per version: 4 iterations in
// 2 s are 4000 versions, 2000 a second, shown as 0.0005.
double versions_done(benchmark::State& state) {
    return static_cast<double>(k_versions) * static_cast<double>(state.iterations());
}

void BM_PasteSettingsJob(benchmark::State& state) {
    const fs::path& package = library();
    std::size_t published = 0;
    // The rig wants its commit callback when it is built, but VersionCommits needs the rig's
    // sessions and service. The pointer breaks that circle; it must be set before anything
    // commits, since the callback does not test it for null.
    service::detail::VersionCommits* commits_of = nullptr;
    bench::CatalogServiceRig rig([&](catalog::VersionId version, const catalog::Commit& commit,
                                     document::HistoryKind kind,
                                     const document::Attribution& attribution) {
        commits_of->committed(version, commit, kind, attribution);
    });
    service::detail::VersionCommits commits(
        rig.sessions, [&] { return rig.service.current_catalog(); },
        [&](const v1::DocumentCommitted&) { ++published; });
    commits_of = &commits;
    service::detail::EditService edits(rig.service, commits);
    v1::OpenCatalogRequest request;
    request.set_path(package.string());
    const auto opened = rig.on_host([&] { return rig.service.open_catalog(request); });
    if (!opened.ok()) {
        state.SkipWithError(opened.error().message().c_str());
        return;
    }
    // Opening starts a check job of its own. Waiting for it here keeps its work out of the timed
    // pastes.
    rig.wait_for(opened.value().check_job_id());
    v1::AssetSelector everything;
    // The selector is built once, outside the timed loop, and copied into each request. The
    // message carries the ids as decimal text, "1" to "1000".
    for (int id = 1; id <= k_versions; ++id) {
        everything.mutable_versions()->add_version_ids(std::to_string(id));
    }
    int round = 0;
    for (auto _ : state) {
        v1::PasteSettingsRequest paste;
        *paste.mutable_settings() = document::settings_message(pasted_settings(++round));
        *paste.mutable_selector() = everything;
        paste.set_actor(v1::ACTOR_USER);
        // The answer only brings the id of a started job. The wait below has to stay inside the
        // loop, or the iteration would time the start alone.
        const auto started = rig.on_host([&] { return edits.paste_settings(paste); });
        if (!started.ok()) {
            state.SkipWithError(started.error().message().c_str());
            break;
        }
        rig.wait_for(started.value().job_id());
    }
    // The reports were posted before the job's end; let them run.
    rig.on_host([] { return 0; });
    state.counters["s_per_version"] = benchmark::Counter(
        versions_done(state), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // This is a plain sum over all iterations of the run, not a rate, so compare it with
    // iterations times k_versions.
    state.counters["published"] = static_cast<double>(published);
}
// Wall-clock time is what counts, as the benchmark thread mostly waits for the job and uses little
// processor time itself.
BENCHMARK(BM_PasteSettingsJob)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CommitLoop(benchmark::State& state) {
    catalog::Catalog catalog = catalog::Catalog::open(library(), false).value();
    const document::Attribution attribution{.actor = document::Actor::user,
                                            .origin = document::ChangeOrigin::paste};
    int round = 0;
    for (auto _ : state) {
        // One list of operations serves all versions of a round, as the paste job has one set of
        // settings for its whole selector.
        const std::vector<document::Operation> operations = {document::Operation(
            document::ApplySettings{.settings = pasted_settings(++round),
                                    .local_policy = document::LocalAdjustmentsPolicy::replace})};
        for (int id = 1; id <= k_versions; ++id) {
            const catalog::VersionId version(id);
            // The revision is read right before its commit and not remembered, because earlier
            // rounds and the other benchmark commit to the same versions. The lookup is part of
            // the loop's time.
            const std::uint32_t revision = catalog::find_version(catalog, version).value().revision;
            if (!catalog::commit_operations(catalog, version, operations, attribution, revision)
                     .ok()) {
                state.SkipWithError("a commit failed");
                return;
            }
        }
    }
    state.counters["s_per_version"] = benchmark::Counter(
        versions_done(state), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CommitLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
