// One round of the film sheet: 12 films at 256 px on the 17.9 MP Bayer mosaic
// of the Elephants picture, from load to the first and to the last decoded
// tile, against the same 12 Render requests made one after another through
// the typed client, in the same run and on the same backend. The two sides
// take turns leading, so neither always meets a backend warmed by the other.
// Counters: medians of "sheet_first_ms", "sheet_last_ms", "direct_first_ms",
// "direct_last_ms", and "added_per_tile_ms", what the sheet adds to a tile
// (its decoding, colour conversion and scheduling).

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "develop_bench_support.hpp"
#include "palomir/client/backend.hpp"
#include "palomir/client/clock.hpp"
#include "palomir/client/service_clients.hpp"
#include "palomir/client/task.hpp"
#include "palomir/develop/develop_model.hpp"
#include "palomir/develop/film_section.hpp"
#include "palomir/develop/film_sheet.hpp"

namespace palomir::develop {
namespace {

namespace v1 = palomir::v1;

constexpr std::size_t kFilms = 12;
constexpr std::uint32_t kSize = 256;
constexpr int kRounds = 6;

using bench::ElephantsLibrary;
using bench::ensureApplication;
using bench::runUntil;
using bench::wait;

// The first films of the catalogue, "none" left out.
std::vector<std::string> catalogueFilms(const std::shared_ptr<client::PalomirHost>& host) {
    std::vector<std::string> films;
    const auto listed =
        wait(client::ModuleServiceClient(host).listAdjustments(v1::ListAdjustmentsRequest()));
    if (!listed.ok()) return films;
    for (const v1::Adjustment& adjustment : listed.value().adjustments()) {
        if (adjustment.id() != DevelopModel::kFilmAdjustment) continue;
        for (const FilmSection& section : FilmSection::sections(adjustment)) {
            for (const v1::EnumerationValue& film : section.films) {
                if (film.id() != DevelopModel::kNoFilm && films.size() < kFilms)
                    films.push_back(film.id());
            }
        }
    }
    return films;
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Times {
    double first = 0;
    double last = 0;
};

// One round of the sheet at a revision it has not seen; the sheet is stopped
// first, so that the round starts at once, as for a newly opened photo.
std::optional<Times> sheetRound(FilmSheet& sheet, const std::vector<std::string>& films,
                                const std::string& version, std::uint32_t revision) {
    sheet.stop();
    QElapsedTimer elapsed;
    elapsed.start();
    std::optional<double> first;
    const QMetaObject::Connection watching =
        QObject::connect(&sheet, &FilmSheet::tilesChanged, [&] {
            if (!first && !sheet.tiles().empty())
                first = static_cast<double>(elapsed.nsecsElapsed()) / 1e6;
        });
    sheet.load(films, version, revision, DevelopModel::kNoFilm, kSize);
    runUntil([&] { return sheet.tiles().size() + sheet.failed().size() >= films.size(); });
    const double last = static_cast<double>(elapsed.nsecsElapsed()) / 1e6;
    QObject::disconnect(watching);
    if (!sheet.failed().empty()) return std::nullopt;
    return Times{first.value_or(last), last};
}

std::optional<Times> directRound(const std::shared_ptr<client::PalomirHost>& host,
                                 const std::vector<std::string>& films,
                                 const std::string& version) {
    const client::RenderServiceClient render(host);
    QElapsedTimer elapsed;
    elapsed.start();
    Times times;
    for (std::size_t i = 0; i < films.size(); ++i) {
        const v1::RenderRequest request = FilmSheet::tileRequest(version, kSize, films[i]);
        const auto answer = wait(render.render(request));
        if (!answer.ok()) return std::nullopt;
        if (i == 0) times.first = static_cast<double>(elapsed.nsecsElapsed()) / 1e6;
    }
    times.last = static_cast<double>(elapsed.nsecsElapsed()) / 1e6;
    return times;
}

void BM_FilmSheetRoundAgainstDirectRenders(benchmark::State& state) {
    ensureApplication();
    ElephantsLibrary library;
    const std::optional<std::string> version = library.start(state);
    if (!version) return;
    const std::vector<std::string> films = catalogueFilms(library.host());
    if (films.size() < kFilms) {
        state.SkipWithError("the catalogue offers fewer than 12 films");
        return;
    }
    client::SystemClock clock;
    FilmSheet sheet(library.host(), clock);
    // One untimed round of each side warms the backend's decoding and graphs.
    if (!sheetRound(sheet, films, *version, 1) || !directRound(library.host(), films, *version)) {
        state.SkipWithError("a tile render failed");
        return;
    }
    std::vector<double> sheetFirst, sheetLast, directFirst, directLast, added;
    std::uint32_t revision = 2;
    int round = 0;
    for (auto _ : state) {
        std::optional<Times> bySheet, direct;
        if (round++ % 2 == 0) {
            bySheet = sheetRound(sheet, films, *version, revision++);
            direct = directRound(library.host(), films, *version);
        } else {
            direct = directRound(library.host(), films, *version);
            bySheet = sheetRound(sheet, films, *version, revision++);
        }
        if (!bySheet || !direct) {
            state.SkipWithError("a tile render failed");
            return;
        }
        state.SetIterationTime(bySheet->last / 1000);
        sheetFirst.push_back(bySheet->first);
        sheetLast.push_back(bySheet->last);
        directFirst.push_back(direct->first);
        directLast.push_back(direct->last);
        added.push_back((bySheet->last - direct->last) / static_cast<double>(films.size()));
    }
    state.counters["sheet_first_ms"] = median(sheetFirst);
    state.counters["sheet_last_ms"] = median(sheetLast);
    state.counters["direct_first_ms"] = median(directFirst);
    state.counters["direct_last_ms"] = median(directLast);
    state.counters["added_per_tile_ms"] = median(added);
}

BENCHMARK(BM_FilmSheetRoundAgainstDirectRenders)
    ->Iterations(kRounds)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace palomir::develop
