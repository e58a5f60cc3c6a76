// The selection panel beside the photo grid in a real window over a real
// catalog of located sample photos, for looking at it on a display (or under
// Xvfb); not run by the tests. It steps through nothing selected, one photo
// with its capture data, place and tags, several photos, a saved look's tile
// and a tag being entered, and keeps a screen grab of each step under
// test-shots/xvfb/. The place map is a small made-up world. Argument "day"
// for the day ground.

#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "event_loop.hpp"
#include "look_application.hpp"
#include "palomir/client/clock.hpp"
#include "palomir/client/memory_preference_store.hpp"
#include "palomir/client/service_clients.hpp"
#include "palomir/design/card.hpp"
#include "palomir/library/library_model.hpp"
#include "palomir/library/photo_grid.hpp"
#include "palomir/library/selection_panel.hpp"
#include "palomir/library/tag_views.hpp"
#include "palomir/map/world_map_source.hpp"
#include "palomir/style/frame_ticker.hpp"
#include "palomir/style/palomir_proxy_style.hpp"
#include "palomir/style/view_context.hpp"
#include "real_backend.hpp"
#include "sample_photos.hpp"
#include "small_world.hpp"

namespace {

using namespace palomir;
using namespace std::chrono_literals;

// The theme is looked up again on each paint, so the fill follows the ground set on the view
// context rather than a colour fixed when the widget was built.
class Ground final : public QWidget {
  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), style::ViewContext::themeOf(this).backdropColor());
    }
};

// The condition is never true, so the wait always runs its full 700 ms with events being handled.
// The name gets the prefix "panel-", so "one" is saved as "panel-one".
void shoot(const QString& name) {
    // Lets renders, thumbnails and animations land before the grab.
    palomir::testing::runUntil([] { return false; }, 700ms);
    palomir::testing::LookApplication::saveScreen(QStringLiteral(PALOMIR_TEST_SHOTS_DIR "/xvfb"),
                                                  "panel-" + name);
}

// Runs one call to its end from plain code, handling events meanwhile. It gives true only for a
// call that ended well; a failed call and one still open after two minutes both give false.
template <typename T>
bool finished(client::TaskScope& scope, client::Call<T> call) {
    // Shared between this function and the coroutine, because after a timeout the coroutine may
    // still write its result when this frame is gone. Empty means not ended yet.
    auto done = std::make_shared<std::optional<bool>>();
    // The lambda captures nothing and takes all it needs as parameters. Those are kept in the
    // coroutine's frame, while captures would go with the temporary lambda at the end of this
    // statement.
    scope.start([](client::Call<T> c, std::shared_ptr<std::optional<bool>> into) -> client::Task<> {
        client::Result<T> result = co_await std::move(c);
        *into = result.ok();
    }(std::move(call), done));
    palomir::testing::runUntil([&] { return done->has_value(); }, 2min);
    return done->value_or(false);
}

}  // namespace

int main(int argc, char** argv) {
    palomir::testing::LookApplication application(argc, argv);
    const bool day = palomir::testing::LookApplication::day();

    palomir::testing::RealBackend real(
        QUrl::fromLocalFile(QStringLiteral(PALOMIR_TEST_KERNEL_LIBRARY)));
    if (!real.start()) {
        std::fprintf(stderr, "the backend did not start\n");
        return 1;
    }
    // The trailing underscore keeps this path from hiding the function shoot, which is called
    // further down.
    const std::filesystem::path shoot_ = real.photos() / "Harbour";
    std::filesystem::create_directories(shoot_);
    // Writes H0.jpg to H11.jpg. The count must match the 12 that the wait after the import looks
    // for.
    for (int n = 0; n < 12; ++n) {
        library::testing::SamplePhoto photo = library::testing::samplePhoto(n);
        photo.size = photo.size * 5;
        library::testing::writeSamplePhoto(shoot_ / ("H" + std::to_string(n) + ".jpg"), photo);
    }
    client::SystemClock clock;
    client::MemoryPreferenceStore preferences;
    library::LibraryModel library(
        real.host(), *real.backend().events(), preferences,
        QUrl::fromLocalFile(QString::fromStdString((real.photos() / "Copies").string())), clock);
    palomir::testing::runUntil([&] { return !library.pages().isLoading(); }, 1min);
    // Declared after the library, so it is destroyed before the model its tasks refer to.
    client::TaskScope scope;
    scope.start([](library::LibraryModel& m, QUrl folder) -> client::Task<> {
        co_await m.imports().startImport(folder, {});
    }(library, QUrl::fromLocalFile(QString::fromStdString(shoot_.string()))));
    // Unlike the other waits, this one ends the program on a timeout, since the steps below index
    // the first three photos without a check.
    if (!palomir::testing::runUntil([&] { return library.pages().photos().size() == 12; }, 5min)) {
        std::fprintf(stderr, "the photos did not arrive\n");
        return 1;
    }
    // Kept as a string of its own, so the tags, the saved looks and the later selections all name
    // the same photo even if the pages are loaded again.
    const QString first = QString::fromStdString(library.pages().photos()[0].version_id());
    palomir::v1::AddTagsRequest tags;
    tags.add_tags("harbour");
    tags.add_tags("blue hour");
    tags.mutable_selector()->mutable_versions()->add_version_ids(first.toStdString());
    // The result is not looked at: if adding the tags fails, the run goes on and the grabs lack
    // them.
    finished(scope, client::CatalogServiceClient(real.host()).addTags(tags));

    std::shared_ptr<const map::WorldMap> world = library::testing::smallWorld();
    map::WorldMapSource source([world] { return world; });
    map::WorldMapReading reading(source);

    style::FrameTicker ticker(clock);
    // Declared after the library, ticker, clock and map reading, so the window and the child
    // widgets that were given them are destroyed first.
    Ground window;
    window.resize(1180, 760);
    style::ViewContext* context = style::ViewContext::install(&window);
    context->setGroundAndBackdrop(day ? style::Ground::day : style::Ground::night,
                                  style::Backdrop::matching);
    auto* row = new QHBoxLayout(&window);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(16);
    auto* grid = new library::PhotoGrid(library, ticker, clock, [](const QString&) {});
    // The stretch gives the grid all the width left over by the card, which is fixed at the
    // panel's own width.
    row->addWidget(grid, 1);
    auto* panel = new library::SelectionPanel(
        library, ticker, clock,
        library::PlaceMap{&reading, library::testing::smallWorldRenderer(world)});
    auto* card = new design::Card(panel, design::standardCardShape());
    card->setFixedWidth(int(library::SelectionPanel::kWidth));
    row->addWidget(card);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) std::fprintf(stderr, "the window did not show\n");

    library.setCurrentID(std::nullopt);
    library.selection().setSelection(library::PhotoSelection());
    shoot("none");

    library.selection().select(first, false, false);
    palomir::testing::runUntil([&] { return panel->details().has_value(); }, 1min);
    shoot("one");

    // The first flag adds to the selection instead of replacing it, so the photos at 1 and 2 join
    // the first and three are selected.
    for (int n = 1; n < 3; ++n)
        library.selection().select(
            QString::fromStdString(library.pages().photos()[std::size_t(n)].version_id()), true,
            false);
    shoot("several");

    palomir::v1::SavePresetRequest save;
    save.set_name("Warm Evening");
    save.set_version_id(first.toStdString());
    // Copied after the version is set, so the second look differs from the first only in its name.
    palomir::v1::SavePresetRequest cool = save;
    cool.set_name("A look with a name far too long for its tile");
    finished(scope, client::PresetServiceClient(real.host()).savePreset(save));
    finished(scope, client::PresetServiceClient(real.host()).savePreset(cool));
    // Loaded only after both saves have ended or timed out, so that the list can hold both looks
    // for the tile count awaited below.
    scope.start(library.looks().loadPresets());
    library.selection().select(first, false, false);
    palomir::testing::runUntil([&] { return panel->lookTiles().size() == 2; }, 1min);
    shoot("looks");

    library.setEditsTag(true);
    palomir::testing::runUntil([&] { return panel->tagField()->hasFocus(); }, 10s);
    // No Return is sent, so the grab shows the text while it is still being entered.
    QTest::keyClicks(panel->tagField(), "lighthouse");
    shoot("tag-entry");
    return 0;
}
