// The filmstrip in a real window, for looking at it on a display (or under
// Xvfb); not run by the tests. It writes photos into private folders,
// imports them through the real backend, shows the strip under a stand-in
// of the develop screen, and keeps a screen grab of each step under
// test-shots/xvfb/: the strip, the strip after following a new current
// photo, the menu open on a tile, the tag popover and the removal card.
// Argument "day" for the day ground.

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "event_loop.hpp"
#include "look_application.hpp"
#include "palomir/client/clock.hpp"
#include "palomir/client/memory_preference_store.hpp"
#include "palomir/library/filmstrip.hpp"
#include "palomir/library/library_model.hpp"
#include "palomir/library/photo_menu.hpp"
#include "palomir/library/tag_views.hpp"
#include "palomir/style/palomir_proxy_style.hpp"
#include "palomir/style/view_context.hpp"
#include "real_backend.hpp"

namespace {

using namespace palomir;
using namespace std::chrono_literals;

// Fills the room above the strip, so the strip is seen at the foot of a screen and in front of the
// same themed backdrop colour.
class Develop final : public QWidget {
  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), style::ViewContext::themeOf(this).backdropColor());
        p.setPen(style::ViewContext::themeOf(this).secondaryInk());
        // Taking 90 pixels off the bottom of the rectangle lifts the centred text by 45, half of
        // that.
        p.drawText(rect().adjusted(0, 0, 0, -90), Qt::AlignCenter,
                   QStringLiteral("develop screen stand-in"));
    }
};

// The condition is never true, so the wait lasts its full 400 ms and the event loop can finish
// painting and animations before the screen is saved under the given name.
void shoot(const QString& name) {
    palomir::testing::runUntil([] { return false; }, 400ms);
    palomir::testing::LookApplication::saveScreen(QStringLiteral(PALOMIR_TEST_SHOTS_DIR "/xvfb"),
                                                  name);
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
    // Trip gets photos 1 to 20 and Copies 21 to 24. Copies is also the folder handed to the model
    // below, which the removal step at the end depends on.
    const std::filesystem::path trip = real.photos() / "Trip";
    const std::filesystem::path copies = real.photos() / "Copies";
    QDir photos(QString::fromStdString(real.photos().string()));
    photos.mkpath("Trip");
    photos.mkpath("Copies");
    for (int i = 0; i < 24; ++i) {
        QImage image(600, 400, QImage::Format_RGB32);
        QPainter p(&image);
        QLinearGradient sky(0, 0, 0, 400);
        // Steps of 29 degrees give each of the 24 photos its own hue, so neighbours are easy to
        // tell apart: photo 0 starts at 0, photo 13 at 377 % 360 = 17. The disc also moves 12
        // pixels to the right per photo.
        sky.setColorAt(0, QColor::fromHsv((i * 29) % 360, 90, 230));
        sky.setColorAt(1, QColor::fromHsv((i * 29 + 40) % 360, 160, 90));
        p.fillRect(image.rect(), sky);
        p.setBrush(QColor::fromHsv((i * 53) % 360, 200, 200));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(150 + 12 * i, 200), 80, 80);
        // Ends painting before the image is saved; otherwise the painter would stay active on it
        // until the loop body ends.
        p.end();
        const std::filesystem::path file =
            (i < 20 ? trip : copies) / ("photo-" + std::to_string(i + 1) + ".jpg");
        image.save(QString::fromStdString(file.string()), "JPEG", 90);
    }

    client::SystemClock clock;
    client::MemoryPreferenceStore preferences;
    // Held by pointer so that it can be destroyed by hand at the end, after the strip and before
    // the backend, preferences and clock it was built on.
    auto model = std::make_unique<library::LibraryModel>(
        real.host(), *real.backend().events(), preferences,
        QUrl::fromLocalFile(QString::fromStdString(copies.string())), clock);
    library::LibraryModel& library = *model;
    client::TaskScope scope;
    // The model and folder are parameters, not captures: the lambda object is gone after this
    // statement while the coroutine runs on, and only parameters are kept in its frame.
    scope.start([](library::LibraryModel& m, QUrl folder) -> client::Task<> {
        co_await m.imports().startImport(folder, {});
    }(library, QUrl::fromLocalFile(QString::fromStdString(real.photos().string()))));
    if (!palomir::testing::runUntil([&] { return library.pages().photos().size() == 24; }, 2min)) {
        std::fprintf(stderr, "the import did not end\n");
        return 1;
    }

    style::FrameTicker ticker(clock);
    QWidget window;
    window.resize(1180, 720);
    style::ViewContext* context = style::ViewContext::install(&window);
    context->setGroundAndBackdrop(day ? style::Ground::day : style::Ground::night,
                                  style::Backdrop::matching);
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new Develop, 1);
    auto* strip = new library::Filmstrip(library, ticker);
    column->addWidget(strip);
    // The index is a position in the model's list, not the number in the file name. It isn't
    // checked, so the import has to be complete first.
    const auto idAt = [&](std::size_t index) {
        return QString::fromStdString(library.pages().photos()[index].version_id());
    };
    library.marks().setFlag(palomir::v1::FLAG_REJECTED, idAt(3));
    library.marks().setFlag(palomir::v1::FLAG_PICKED, idAt(5));
    library.setCurrentID(idAt(2));
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) std::fprintf(stderr, "the window did not show\n");
    shoot("filmstrip");

    // Moves from photo 2 to photo 16, far enough that the strip has to travel; the wait ends when
    // it has stopped following.
    library.selection().select(idAt(16), false, false);
    palomir::testing::runUntil([&] { return !strip->isFollowing(); }, 5s);
    shoot("filmstrip-following");

    const QString tile = idAt(17);
    library::PhotoMenu* menu = strip->makeMenu(tile);
    const QRectF rect = strip->tileRect(17);
    // The tile's rectangle is in viewport coordinates, and popup wants global ones. Unlike exec,
    // popup returns at once, so the grab can be taken while the menu is open.
    menu->popup(strip->viewport()->mapToGlobal(rect.center().toPoint()));
    shoot("filmstrip-menu");
    menu->close();
    delete menu;

    strip->openTagEntry(tile);
    if (strip->tagEntry()) QTest::keyClicks(strip->tagEntry()->field(), "Harbour");
    shoot("filmstrip-tag-popover");
    // Return comes only after the grab, so that the picture has the typed text. The entry is
    // looked up again because the event loop ran in between.
    if (strip->tagEntry()) QTest::keyClick(strip->tagEntry()->field(), Qt::Key_Return);

    // A photo of the copies folder, whose file the removal would delete.
    QString copy;
    // Found by name, since the list position needn't match the file number. Number 22 was written
    // with i = 21, so it lies in Copies.
    for (const auto& photo : library.pages().photos())
        if (photo.file_name() == "photo-22.jpg") copy = QString::fromStdString(photo.version_id());
    library.removals().askToRemove(copy);
    palomir::testing::runUntil([&] { return library.removals().removal().has_value(); }, 1min);
    shoot("filmstrip-removal-card");
    // Clears the pending removal instead of confirming it, then lets the event loop act on that
    // before things are torn down.
    library.removals().setRemoval(std::nullopt);
    palomir::testing::runPending();
    // The window owns the strip through its layout but outlives the model, so the strip is deleted
    // by hand before the model it works on.
    delete strip;
    model.reset();
    return 0;
}
