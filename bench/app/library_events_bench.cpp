// The library model's reaction to committed edits over a scripted host: 1 000
// document-committed events, each patching its loaded photo (three in-place
// changes) and renewing its thumbnail through the store's queue until the
// photo's thumbnail generation rises, with 1 000 and with 100 000 photos
// loaded. Beside them, in the same run, hash lookups of the same ids in a
// table of the same photos: what finding a photo costs when nothing scans the
// list. Aim: the cost per event at 100 000 photos within twice the cost at
// 1 000. `us_handling` is the part spent in the reactions themselves, before
// the renewals come back from the store's queue.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "app_bench_support.hpp"
#include "fake_backend.hpp"
#include "palomir/client/clock.hpp"
#include "palomir/client/event_hub.hpp"
#include "palomir/client/memory_preference_store.hpp"
#include "palomir/client/palomir_host.hpp"
#include "palomir/library/library_model.hpp"

namespace palomir::library {
namespace {

using palomir::testing::FakeBackend;

constexpr int kEvents = 1000;

using bench::ensureApplication;

void spin(const std::function<bool()>& done) {
    bench::processEventsUntil(done, QEventLoop::AllEvents, 50);
}

std::string versionId(int n) {
    return "0190c0de-0000-7000-8000-" + std::to_string(100000000000 + n);
}

// The ids the events name: spread over the whole list.
std::vector<std::string> eventIds(int photos) {
    std::vector<std::string> ids;
    ids.reserve(kEvents);
    for (int i = 0; i < kEvents; ++i)
        ids.push_back(versionId(int(std::int64_t(i) * photos / kEvents)));
    return ids;
}

// Microseconds per event of the time measured.
double perEvent(std::chrono::nanoseconds spent, benchmark::IterationCount iterations) {
    if (iterations == 0) return 0;
    return double(spent.count()) / 1e3 / (double(iterations) * kEvents);
}

// A model over a scripted host whose one page holds every photo.
class LoadedLibrary {
  public:
    explicit LoadedLibrary(int photos) {
        ensureApplication();
        palomir::v1::QueryVersionsResponse page;
        for (int i = 0; i < photos; ++i) {
            palomir::v1::VersionSummary& photo = *page.add_versions();
            photo.set_version_id(versionId(i));
            photo.set_revision(1);
            photo.set_shown_width(6000);
            photo.set_shown_height(4000);
        }
        palomir::v1::CountVersionsResponse count;
        count.set_count(photos);
        fake_.script(
            "palomir.v1.CatalogService/QueryVersions",
            FakeBackend::Answer(FakeBackend::When::beforeReturn, false, page.SerializeAsString()));
        fake_.script(
            "palomir.v1.CatalogService/CountVersions",
            FakeBackend::Answer(FakeBackend::When::beforeReturn, false, count.SerializeAsString()));
        for (const char* method :
             {"palomir.v1.CatalogService/ListFolders", "palomir.v1.CatalogService/ListEquipment",
              "palomir.v1.CatalogService/ListTags"}) {
            fake_.script(method, FakeBackend::Answer(FakeBackend::When::beforeReturn, false, ""));
        }
        fake_.script("palomir.v1.EventService/Subscribe",
                     FakeBackend::Answer(FakeBackend::When::onRelease, false, ""));
        auto created = client::PalomirHost::create(fake_.functions(), client::PalomirHostOptions());
        if (!created.ok()) return;
        host_ = created.value();
        hub_ = std::make_unique<client::EventHub>(host_);
        model_ = std::make_unique<LibraryModel>(host_, *hub_, preferences_,
                                                QUrl::fromLocalFile("/copies"), clock_,
                                                std::int64_t(1) << 26);
        QObject::connect(&model_->thumbnails(), &LibraryThumbnails::generationsChanged,
                         [this] { ++renewed_; });
        spin([&] {
            return !model_->pages().isLoading() &&
                   model_->pages().photos().size() == std::size_t(photos);
        });
    }
    ~LoadedLibrary() {
        model_.reset();
        if (hub_) hub_->stop();
        QCoreApplication::processEvents();
        if (host_) host_->close();
    }

    LibraryModel& model() { return *model_; }
    bool ready() const { return model_ != nullptr; }
    // Thumbnail generations raised so far.
    std::int64_t renewed() const { return renewed_; }

  private:
    FakeBackend fake_;
    std::shared_ptr<client::PalomirHost> host_;
    std::unique_ptr<client::EventHub> hub_;
    client::VirtualClock clock_;
    client::MemoryPreferenceStore preferences_;
    std::unique_ptr<LibraryModel> model_;
    std::int64_t renewed_ = 0;
};

void BM_LibraryCommittedEvents(benchmark::State& state) {
    const int photos = int(state.range(0));
    LoadedLibrary library(photos);
    if (!library.ready()) {
        state.SkipWithError("no host");
        return;
    }
    const std::vector<std::string> ids = eventIds(photos);
    std::uint32_t revision = 1;
    std::chrono::nanoseconds spent{0};
    std::chrono::nanoseconds handling{0};
    for (auto _ : state) {
        ++revision;
        const auto start = std::chrono::steady_clock::now();
        const std::int64_t before = library.renewed();
        for (const std::string& id : ids) {
            palomir::v1::Event event;
            palomir::v1::DocumentCommitted& commit = *event.mutable_document_committed();
            commit.set_version_id(id);
            commit.set_revision(revision);
            commit.set_edit_state(palomir::v1::EDIT_STATE_EDITED);
            commit.add_categories(palomir::v1::BADGE_CATEGORY_BASIC);
            library.model().handle(event);
        }
        handling += std::chrono::steady_clock::now() - start;
        // Every renewal has come back from the store's queue.
        spin([&] { return library.renewed() == before + kEvents; });
        spent += std::chrono::steady_clock::now() - start;
    }
    if (library.model().pages().photos()[0].revision() != revision)
        state.SkipWithError("the photos were not patched");
    state.counters["us_per_event"] = perEvent(spent, state.iterations());
    // The reactions alone, before the renewals come back from the store.
    state.counters["us_handling"] = perEvent(handling, state.iterations());
}
BENCHMARK(BM_LibraryCommittedEvents)
    ->Arg(1000)
    ->Arg(100000)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_LibraryHashLookups(benchmark::State& state) {
    const int photos = int(state.range(0));
    std::unordered_map<std::string, std::size_t> places;
    places.reserve(std::size_t(photos));
    for (int i = 0; i < photos; ++i) places.emplace(versionId(i), std::size_t(i));
    const std::vector<std::string> ids = eventIds(photos);
    std::size_t sum = 0;
    std::chrono::nanoseconds spent{0};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (const std::string& id : ids) sum += places.find(id)->second;
        benchmark::DoNotOptimize(sum);
        spent += std::chrono::steady_clock::now() - start;
    }
    state.counters["us_per_event"] = perEvent(spent, state.iterations());
}
BENCHMARK(BM_LibraryHashLookups)
    ->Arg(1000)
    ->Arg(100000)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace palomir::library
