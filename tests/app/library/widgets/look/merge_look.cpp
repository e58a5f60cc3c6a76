// The merge screens in a real window over a real catalog, for looking at
// them on a display (or under Xvfb); not run by the tests. It writes a
// bracketed and a repeated RAW series into private folders, imports them
// through the real backend, and shows the merge buttons beside the
// filmstrip, the merge sheet over the window while a merging is open and the
// merge notices at the top right. Screen grabs of each step go under
// test-shots/xvfb/: the buttons, the sheet finding, the rows with their
// previews, the notices of the started merges, and the merged photo shown in
// the strip. Argument "day" for the day ground.

#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>

#include "../merge_series.hpp"
#include "event_loop.hpp"
#include "look_application.hpp"
#include "palomir/client/clock.hpp"
#include "palomir/client/memory_preference_store.hpp"
#include "palomir/design/buttons.hpp"
#include "palomir/library/filmstrip.hpp"
#include "palomir/library/library_model.hpp"
#include "palomir/library/merge_buttons.hpp"
#include "palomir/library/merge_group_row.hpp"
#include "palomir/library/merge_notices.hpp"
#include "palomir/library/merge_sheet.hpp"
#include "palomir/library/merging.hpp"
#include "palomir/style/palomir_proxy_style.hpp"
#include "palomir/style/view_context.hpp"
#include "real_backend.hpp"

namespace {

using namespace palomir;
using namespace std::chrono_literals;

// The library screen's stand-in: the backdrop, and the selection panel's
// merge section on the left.
class Screen final : public QWidget {
  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), style::ViewContext::themeOf(this).backdropColor());
    }
};

// Runs `placed` whenever the window lays its children out again, as the
// notices ask when their height changes.
class LayoutWatch final : public QObject {
  public:
    explicit LayoutWatch(std::function<void()> placed) : placed_(std::move(placed)) {}

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize) placed_();
        return false;
    }

  private:
    std::function<void()> placed_;
};

void shoot(const QString& name) {
    palomir::testing::runUntil([] { return false; }, 500ms);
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
    const std::filesystem::path series = real.photos() / "Series";
    if (library::testing::writeMergeSeries(series).size() != 6) {
        std::fprintf(stderr, "the series could not be written\n");
        return 1;
    }

    client::SystemClock clock;
    client::MemoryPreferenceStore preferences;
    auto model = std::make_unique<library::LibraryModel>(
        real.host(), *real.backend().events(), preferences,
        QUrl::fromLocalFile(QString::fromStdString((real.photos() / "Copies").string())), clock);
    library::LibraryModel& library = *model;
    client::TaskScope scope;
    scope.start([](library::LibraryModel& m, QUrl folder) -> client::Task<> {
        co_await m.imports().startImport(folder, {});
    }(library, QUrl::fromLocalFile(QString::fromStdString(series.string()))));
    if (!palomir::testing::runUntil([&] { return library.pages().photos().size() == 6; }, 2min)) {
        std::fprintf(stderr, "the import did not end\n");
        return 1;
    }

    style::FrameTicker ticker(clock);
    QWidget window;
    window.resize(1180, 760);
    style::ViewContext* context = style::ViewContext::install(&window);
    context->setGroundAndBackdrop(day ? style::Ground::day : style::Ground::night,
                                  style::Backdrop::matching);
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* screen = new Screen;
    auto* panel = new QVBoxLayout(screen);
    panel->setContentsMargins(24, 80, 24, 24);
    auto* buttons = new library::MergeButtons(library);
    buttons->setFixedWidth(300);
    panel->addWidget(buttons, 0, Qt::AlignLeft | Qt::AlignTop);
    panel->addStretch(1);
    column->addWidget(screen, 1);
    auto* strip = new library::Filmstrip(library, ticker);
    column->addWidget(strip);
    auto* notices = new library::MergeNotices(library, ticker, &window);
    const auto placeNotices = [&] {
        const QSize size = notices->sizeHint();
        notices->setGeometry(window.width() - 10 - size.width(), 64, size.width(), size.height());
        notices->raise();
    };
    LayoutWatch watch(placeNotices);
    window.installEventFilter(&watch);

    // The sheet over the whole window while the model holds a merging.
    QPointer<library::MergeSheet> sheet;
    library::Merging* shown = nullptr;
    QObject::connect(&library.merges(), &library::LibraryMerges::mergingChanged, &window, [&] {
        library::Merging* merging = library.merges().merging().get();
        if (sheet && merging != shown) {
            sheet->hide();
            sheet->deleteLater();
        }
        shown = merging;
        if (merging && (!sheet || sheet->isHidden())) {
            sheet = new library::MergeSheet(library, *merging, ticker, &window);
            sheet->setGeometry(window.rect());
            sheet->show();
            sheet->raise();
        }
    });

    library.setCurrentID(QString::fromStdString(library.pages().photos()[0].version_id()));
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) std::fprintf(stderr, "the window did not show\n");
    placeNotices();
    shoot("merge-buttons-disabled");
    library.selection().setSelection(
        library::PhotoSelection(library::PhotoSelection::Mode::all({}), std::nullopt));
    shoot("merge-buttons");

    // The library's merge over the selection: finding, then the groups.
    library.merges().beginMerging(std::nullopt, std::nullopt);
    palomir::testing::runPending();
    shoot("merge-sheet-finding");
    palomir::testing::runUntil(
        [&] {
            if (!sheet || sheet->rows().size() < 2) return false;
            for (library::MergeGroupRow* row : sheet->rows())
                if (row->previewArea()->content() == library::MergePreviewArea::Content::making)
                    return false;
            return true;
        },
        5min);
    shoot("merge-sheet-rows");
    if (sheet && !sheet->rows().empty()) {
        // A frame left out of the brackets and its new preview.
        sheet->rows()[0]->strip()->frames()[2]->click();
        palomir::testing::runUntil(
            [&] {
                return sheet && sheet->rows()[0]->previewArea()->content() !=
                                    library::MergePreviewArea::Content::making;
            },
            5min);
        shoot("merge-sheet-frame-left-out");
        sheet->rows()[0]->strip()->frames()[2]->click();
        QTest::keyClick(sheet, Qt::Key_Return);
    }
    palomir::testing::runUntil([&] { return library.merges().merging() == nullptr; }, 2min);
    palomir::testing::runUntil([&] { return notices->notices().size() == 2; }, 5min);
    placeNotices();
    shoot("merge-notices");

    // Show: the merged photo selected alone, in the strip.
    for (library::MergeNotice* notice : notices->notices()) {
        if (notice->showButton()) {
            notice->showButton()->click();
            break;
        }
    }
    palomir::testing::runUntil([&] { return library.pages().photos().size() == 8; }, 2min);
    placeNotices();
    shoot("merge-shown");
    delete strip;
    model.reset();
    return 0;
}
