// The lenses over the real library: four small DNGs written by the backend's
// DNG writer, with camera clocks and positions on both sides of the 180th
// meridian, one in Paris and one with neither, imported into a private
// catalog. The map gets their markers and the timeline their moments and
// bins; a map narrowing across the meridian and timeline narrowings reach
// the photo list, and a narrowing the user moved to is read with by the
// other lens. The current photo stays while a lens shows it and comes back
// when the lens closes.

#include <gtest/gtest.h>

#include <QDir>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "event_loop.hpp"
#include "palomir/client/jobs_model.hpp"
#include "palomir/client/memory_preference_store.hpp"
#include "palomir/client/service_clients.hpp"
#include "palomir/client/task.hpp"
#include "palomir/io/dng_writer.hpp"
#include "palomir/library/camera_clock.hpp"
#include "palomir/library/library_model.hpp"
#include "palomir/v1/event.pb.h"
#include "real_backend.hpp"

namespace palomir::library {
namespace {

using palomir::testing::runUntil;
using Kind = LibraryLens::Kind;
using namespace std::chrono_literals;

client::Task<> collect(client::Stream<palomir::v1::Event>* stream,
                       std::shared_ptr<std::vector<palomir::v1::Event>> seen) {
    for (;;) {
        client::Result<std::optional<palomir::v1::Event>> next = co_await stream->next();
        if (!next.ok() || !next.value()) co_return;
        seen->push_back(std::move(*next.value()));
    }
}

client::Task<> startImport(
    std::shared_ptr<client::PalomirHost> host, std::string folder,
    std::shared_ptr<std::optional<client::Result<palomir::v1::StartImportResponse>>> into) {
    palomir::v1::StartImportRequest request;
    request.set_folder(folder);
    request.set_include_subfolders(true);
    request.set_pair_raw_and_jpeg(true);
    request.set_actor(palomir::v1::ACTOR_USER);
    const client::CatalogServiceClient catalog(std::move(host));
    client::Result<palomir::v1::StartImportResponse> result = co_await catalog.startImport(request);
    into->emplace(std::move(result));
}

struct Shot {
    const char* name;
    const char* clock;  // empty: not recorded
    std::optional<io::CaptureLocation> location;
};

// A small linear DNG of its own shade, so no two are taken for duplicates.
bool writeShot(const std::filesystem::path& folder, const Shot& shot, std::uint16_t shade) {
    io::DngDescription description;
    // LibRaw takes nothing smaller than 22 pixels a side.
    description.width = 64;
    description.height = 48;
    description.camera.make = "Palomir";
    description.camera.model = "Lens Test";
    if (*shot.clock != '\0') {
        description.capture.capture_clock = CameraClock::seconds(shot.clock);
        description.capture.capture_time = description.capture.capture_clock;
    }
    description.capture.location = shot.location;
    const io::DngRowSource rows = [shade](std::uint32_t, std::uint32_t,
                                          std::span<std::uint16_t> samples) {
        std::fill(samples.begin(), samples.end(), shade);
        return Status();
    };
    return io::write_dng(folder / (std::string(shot.name) + ".dng"), description, rows,
                         ExistingFile::replace)
        .ok();
}

std::set<std::string> shownNames(const LibraryModel& model) {
    std::set<std::string> names;
    for (const auto& photo : model.pages().photos()) names.insert(photo.file_name());
    return names;
}

// The shots written, a real backend importing them and a library model over
// it, with each shot's version by its name.
struct ImportedLibrary {
    palomir::testing::RealBackend real{
        QUrl::fromLocalFile(QStringLiteral(PALOMIR_TEST_KERNEL_LIBRARY))};
    client::MemoryPreferenceStore preferences;
    client::SystemClock clock;
    std::unique_ptr<LibraryModel> model;
    std::map<std::string, QString> idOf;

    void open(const std::vector<Shot>& shots) {
        ASSERT_TRUE(real.start());
        std::uint16_t shade = 0x3000;
        for (const Shot& shot : shots) {
            ASSERT_TRUE(writeShot(real.photos(), shot, shade)) << shot.name;
            shade += 0x0200;
        }
        model = std::make_unique<LibraryModel>(
            real.host(), *real.backend().events(), preferences,
            QUrl::fromLocalFile(QDir::homePath() + "/Pictures/Palomir/Copies"), clock);
        ASSERT_TRUE(runUntil([&] { return !model->pages().isLoading(); }, 2min));
        model->importFolder(QUrl::fromLocalFile(QString::fromStdString(real.photos().string())));
        ASSERT_TRUE(runUntil(
            [&] {
                return !model->pages().isLoading() &&
                       model->pages().photos().size() == shots.size();
            },
            5min));
        for (const auto& photo : model->pages().photos()) {
            const std::string& name = photo.file_name();
            idOf[name.substr(0, name.size() - 4)] = QString::fromStdString(photo.version_id());
        }
    }

    // Whether the list settles on `count` photos.
    bool settledList(std::size_t count) {
        return runUntil(
            [&] { return !model->pages().isLoading() && model->pages().photos().size() == count; },
            2min);
    }
};

TEST(LibraryLensRealTest, MarkersMomentsAndNarrowingsAcrossTheDateLineOverImportedDngs) {
    palomir::testing::RealBackend real(
        QUrl::fromLocalFile(QStringLiteral(PALOMIR_TEST_KERNEL_LIBRARY)));
    ASSERT_TRUE(real.start());
    auto events = std::make_shared<std::vector<palomir::v1::Event>>();
    client::Stream<palomir::v1::Event> stream = real.backend().events()->events();
    client::TaskScope scope;
    scope.start(collect(&stream, events));

    const std::vector<Shot> shots = {
        {"fiji", "2023-07-14T09:30:00", io::CaptureLocation{-17.7, 178.0}},
        {"samoa", "2024-02-03T18:45:10", io::CaptureLocation{-13.8, -172.1}},
        {"paris", "2019-05-01T12:00:00", io::CaptureLocation{48.85, 2.35}},
        {"nowhere", "", std::nullopt},
    };
    std::uint16_t shade = 0x3000;
    for (const Shot& shot : shots) {
        ASSERT_TRUE(writeShot(real.photos(), shot, shade)) << shot.name;
        shade += 0x0200;
    }
    auto started =
        std::make_shared<std::optional<client::Result<palomir::v1::StartImportResponse>>>();
    scope.start(startImport(real.host(), real.photos().string(), started));
    ASSERT_TRUE(runUntil([&] { return started->has_value(); }));
    ASSERT_TRUE((*started)->ok()) << (*started)->error().message;
    const std::string job = (*started)->value().job_id();
    ASSERT_TRUE(runUntil(
        [&] {
            for (const palomir::v1::Event& event : *events) {
                if (event.has_job_updated() && event.job_updated().job().job_id() == job &&
                    !client::isActive(event.job_updated().job())) {
                    return true;
                }
            }
            return false;
        },
        5min));

    client::MemoryPreferenceStore preferences;
    client::SystemClock clock;
    auto model = std::make_unique<LibraryModel>(
        real.host(), *real.backend().events(), preferences,
        QUrl::fromLocalFile(QDir::homePath() + "/Pictures/Palomir/Copies"), clock);
    ASSERT_TRUE(runUntil([&] { return !model->pages().isLoading(); }, 2min));
    ASSERT_FALSE(model->failure().has_value()) << model->failure()->message;
    const std::set<std::string> all{"fiji.dng", "samoa.dng", "paris.dng", "nowhere.dng"};
    ASSERT_EQ(shownNames(*model), all);
    std::map<std::string, QString> idOf;
    for (const auto& photo : model->pages().photos()) {
        const std::string& name = photo.file_name();
        idOf[name.substr(0, name.size() - 4)] = QString::fromStdString(photo.version_id());
    }
    LibraryLens& lens = model->lens();
    const auto settledList = [&](std::size_t count) {
        return runUntil(
            [&] { return !model->pages().isLoading() && model->pages().photos().size() == count; },
            2min);
    };

    // The map: every located photo, latest first; the one without a position left out.
    model->openLens(Kind::map);
    ASSERT_TRUE(runUntil([&] { return lens.readings() == 1; }, 2min));
    ASSERT_FALSE(model->failure().has_value()) << model->failure()->message;
    ASSERT_NE(lens.markers(), nullptr);
    QStringList markers;
    for (const map::MapMarker& marker : lens.markers()->markers()) markers.push_back(marker.id);
    EXPECT_EQ(markers, (QStringList{idOf["samoa"], idOf["fiji"], idOf["paris"]}));
    EXPECT_NEAR(lens.places().value(idOf["samoa"]).longitude, -172.1, 1e-6);
    EXPECT_NEAR(lens.places().value(idOf["fiji"]).latitude, -17.7, 1e-6);
    EXPECT_FALSE(lens.places().contains(idOf["nowhere"]));
    lens.fitMap(QRectF(0, 0, 800, 600), QSizeF(800, 600));
    EXPECT_FALSE(lens.mapNeedsFit());

    // Narrowed across the meridian: the two islands.
    const map::GeoBox seam{-25, 170, -5, -170};
    model->narrowing().narrowMap(seam);
    ASSERT_EQ(model->filter().area, seam);
    ASSERT_TRUE(settledList(2));
    EXPECT_EQ(shownNames(*model), (std::set<std::string>{"fiji.dng", "samoa.dng"}));
    // The area was the lens's own at opening: it goes with the lens.
    model->closeLens();
    EXPECT_FALSE(model->filter().area);
    ASSERT_TRUE(settledList(4));

    // The timeline over the same reading: the dated photos and their bins.
    model->openLens(Kind::timeline);
    EXPECT_EQ(lens.readings(), 1);
    EXPECT_TRUE(lens.timelineNeedsFit());
    std::map<QString, std::int64_t> moments;
    for (const Moment& moment : lens.moments()) moments[moment.versionID] = moment.clock;
    EXPECT_EQ(moments, (std::map<QString, std::int64_t>{
                           {idOf["fiji"], *CameraClock::seconds("2023-07-14T09:30:00")},
                           {idOf["samoa"], *CameraClock::seconds("2024-02-03T18:45:10")},
                           {idOf["paris"], *CameraClock::seconds("2019-05-01T12:00:00")}}));
    const TimelineBins& years = lens.timelineBins(TimeUnit::year);
    EXPECT_EQ(years.versions.size(), 3u);
    EXPECT_EQ(years.versions.at(2023), QStringList{idOf["fiji"]});
    EXPECT_EQ(years.versions.at(2024), QStringList{idOf["samoa"]});
    EXPECT_EQ(years.largest, 1u);
    lens.fitTimeline(0, 800, 800);

    // 2023 and 2024 at once, then the user moves to 2024 alone.
    model->narrowing().narrowTimeline(
        ClockSpan{start(TimeUnit::year, 2023), end(TimeUnit::year, 2024), TimeUnit::year});
    ASSERT_TRUE(settledList(2));
    EXPECT_EQ(shownNames(*model), (std::set<std::string>{"fiji.dng", "samoa.dng"}));
    const ClockSpan only2024{start(TimeUnit::year, 2024), end(TimeUnit::year, 2024),
                             TimeUnit::year};
    TimelineCamera moved = lens.timelineCamera();
    moved.center += 1;
    lens.setTimelineCamera(moved);
    model->narrowing().narrowTimeline(only2024);
    ASSERT_TRUE(runUntil([&] { return model->filter().clock == only2024; }, 30s));
    ASSERT_TRUE(settledList(1));
    EXPECT_EQ(shownNames(*model), (std::set<std::string>{"samoa.dng"}));

    // It leaves photos out, so it stays, and the map reads with it.
    model->toggleLens(Kind::map);
    EXPECT_EQ(model->filter().clock, only2024);
    ASSERT_TRUE(runUntil([&] { return lens.readings() == 2; }, 2min));
    ASSERT_EQ(lens.markers()->markers().size(), 1u);
    EXPECT_EQ(lens.markers()->markers().front().id, idOf["samoa"]);
    EXPECT_TRUE(lens.mapNeedsFit());  // a new query
    EXPECT_FALSE(model->failure().has_value());
    model.reset();
}

// A lens keeps the current photo while it shows it, and closing it brings
// back the photo that was current when it opened, unless the user chose
// another meanwhile.
TEST(LibraryLensRealTest, TheCurrentPhotoStaysWhileTheLensShowsItAndComesBackWhenItCloses) {
    ImportedLibrary library;
    ASSERT_NO_FATAL_FAILURE(library.open({
        {"fiji", "2023-07-14T09:30:00", io::CaptureLocation{-17.7, 178.0}},
        {"samoa", "2024-02-03T18:45:10", io::CaptureLocation{-13.8, -172.1}},
        {"paris", "2019-05-01T12:00:00", io::CaptureLocation{48.85, 2.35}},
        {"nowhere", "", std::nullopt},
    }));
    std::unique_ptr<LibraryModel>& model = library.model;
    std::map<std::string, QString>& idOf = library.idOf;
    LibraryLens& lens = model->lens();

    // Undated, so not on the timeline: its narrowing hides it and another
    // photo is current while the lens is open; closing brings it back.
    model->selection().select(idOf["nowhere"], false, false);
    model->openLens(Kind::timeline);
    ASSERT_TRUE(runUntil([&] { return lens.readings() == 1; }, 2min));
    model->narrowing().narrowTimeline(
        ClockSpan{start(TimeUnit::year, 2019), end(TimeUnit::year, 2024), TimeUnit::year});
    ASSERT_TRUE(library.settledList(3));
    EXPECT_NE(model->currentID(), idOf["nowhere"]);
    model->closeLens();
    ASSERT_TRUE(library.settledList(4));
    EXPECT_EQ(model->currentID(), idOf["nowhere"]);

    // Hidden by the map's area but on the map: it stays current throughout.
    model->selection().select(idOf["paris"], false, false);
    model->openLens(Kind::map);
    ASSERT_TRUE(runUntil([&] { return lens.readings() >= 1 && lens.markers(); }, 2min));
    model->narrowing().narrowMap(map::GeoBox{-25, 170, -5, -170});
    ASSERT_TRUE(library.settledList(2));
    EXPECT_EQ(model->currentID(), idOf["paris"]);
    model->closeLens();
    ASSERT_TRUE(library.settledList(4));
    EXPECT_EQ(model->currentID(), idOf["paris"]);

    // A photo the user chose in the lens stays after it.
    model->openLens(Kind::timeline);
    model->selection().select(idOf["fiji"], false, false);
    model->closeLens();
    ASSERT_TRUE(library.settledList(4));
    EXPECT_EQ(model->currentID(), idOf["fiji"]);
    model.reset();
}

// After a lens closes over a narrowing the user moved to, the photos it
// hides are neither selected nor current, and no command reaches them; a
// lens opened over a current photo it does not show makes no other current.
TEST(LibraryLensRealTest, NoCommandActsOnAPhotoTheListHidesAfterTheLensCloses) {
    ImportedLibrary library;
    ASSERT_NO_FATAL_FAILURE(library.open({
        {"fiji", "2023-07-14T09:30:00", io::CaptureLocation{-17.7, 178.0}},
        {"samoa", "2024-02-03T18:45:10", io::CaptureLocation{-13.8, -172.1}},
        {"paris", "2019-05-01T12:00:00", io::CaptureLocation{48.85, 2.35}},
        {"nowhere", "2020-01-01T10:00:00", std::nullopt},
    }));
    std::unique_ptr<LibraryModel>& model = library.model;
    std::map<std::string, QString>& idOf = library.idOf;
    LibraryLens& lens = model->lens();
    const auto ratingOf = [&](const QString& id) -> std::optional<std::uint32_t> {
        for (const auto& photo : model->pages().photos())
            if (QString::fromStdString(photo.version_id()) == id) return photo.rating();
        return std::nullopt;
    };
    const auto perform = [&](const QString& id) {
        for (const design::Command& command : model->commands())
            if (command.id() == id) {
                if (command.isEnabled()) command.perform()();
                return command.isEnabled();
            }
        return false;
    };
    const map::GeoBox seam{-25, 170, -5, -170};

    // Paris, rated 3, chosen; the map opens on all of them, and the user
    // moves it to the two photos by the date line.
    model->marks().setRating(3, idOf["paris"]);
    model->reload(false);
    ASSERT_TRUE(runUntil([&] { return ratingOf(idOf["paris"]) == 3u; }, 2min));
    model->selection().select(idOf["paris"], false, false);
    model->openLens(Kind::map);
    ASSERT_TRUE(runUntil([&] { return lens.readings() >= 1 && lens.markers(); }, 2min));
    model->narrowing().narrowMap(map::GeoBox::world());
    ASSERT_TRUE(model->filter().area);
    lens.setMapCamera(lens.mapCamera().panned(QSizeF(40, 0)));
    model->narrowing().narrowMap(seam);
    ASSERT_TRUE(runUntil([&] { return model->filter().area == seam; }, 30s));
    ASSERT_TRUE(library.settledList(2));
    EXPECT_EQ(model->currentID(), idOf["paris"]) << "the map still shows it";

    model->closeLens();
    ASSERT_EQ(model->filter().area, seam) << "the user's narrowing stays";
    ASSERT_TRUE(library.settledList(2));
    EXPECT_FALSE(model->selection().value().isSelected(idOf["paris"]));
    EXPECT_NE(model->currentID(), idOf["paris"]);
    EXPECT_FALSE(model->isActedOn(idOf["paris"]));
    perform(QStringLiteral("library.rate.4"));
    LibraryFilter whole = model->filter();
    whole.area.reset();
    model->setFilter(whole);
    ASSERT_TRUE(library.settledList(4));
    EXPECT_EQ(ratingOf(idOf["paris"]), 3u) << "the rating key never reached the hidden photo";

    // A current photo without a place: the map hides it, and no other photo
    // becomes current; it comes back as the map closes untouched.
    model->selection().select(idOf["nowhere"], false, false);
    model->openLens(Kind::map);
    ASSERT_TRUE(runUntil([&] { return lens.readings() >= 1 && lens.markers(); }, 2min));
    model->narrowing().narrowMap(map::GeoBox::world());
    ASSERT_TRUE(model->filter().area);
    ASSERT_TRUE(library.settledList(3));
    EXPECT_EQ(model->currentID(), std::nullopt);
    EXPECT_FALSE(perform(QStringLiteral("library.rate.2"))) << "nothing to rate";
    model->toggleLens(Kind::map);
    ASSERT_TRUE(library.settledList(4));
    EXPECT_EQ(model->currentID(), idOf["nowhere"]);
    model.reset();
}

}  // namespace
}  // namespace palomir::library
