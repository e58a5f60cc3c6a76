// The library's sidebar, status line, menus and notices in a real window,
// for looking at them on a display (or under Xvfb); not run by the tests. It
// starts empty (the empty library card), then imports pictures it writes into
// nested folders with cameras and a tag through the real backend, and keeps a
// screen grab of each step under test-shots/xvfb/: the empty library, the
// sidebar, the Photo menu rebuilt after a selection change, the import
// panel, a folder's menu, the missing photos card and its confirmation.
// Argument "day" for the day ground.

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>

#include "camera_jpeg.hpp"
#include "event_loop.hpp"
#include "look_application.hpp"
#include "palomir/client/clock.hpp"
#include "palomir/client/memory_preference_store.hpp"
#include "palomir/library/import_panel.hpp"
#include "palomir/library/library_model.hpp"
#include "palomir/library/library_notices.hpp"
#include "palomir/library/library_sidebar.hpp"
#include "palomir/library/status_line.hpp"
#include "palomir/style/frame_ticker.hpp"
#include "palomir/style/palomir_proxy_style.hpp"
#include "palomir/style/view_context.hpp"
#include "real_backend.hpp"

namespace {

using namespace palomir;
using namespace std::chrono_literals;

// Only the content area beside the sidebar is painted by this class; the window around it is a
// plain widget. The colour is read from the theme at each paint.
class Ground final : public QWidget {
  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), style::ViewContext::themeOf(this).backdropColor());
    }
};

// Waits a full 400 ms, as the condition is never true, so that pending events and drawing are done
// before the grab. The name is used as it stands, so callers write the "look-" prefix themselves.
void shoot(const QString& name) {
    palomir::testing::runUntil([] { return false; }, 400ms);
    palomir::testing::LookApplication::saveScreen(QStringLiteral(PALOMIR_TEST_SHOTS_DIR "/xvfb"),
                                                  name);
}

// The menus of the model's commands, by section, rebuilt whenever the list
// would come out differently.
void rebuildMenus(QMenuBar* bar, library::LibraryModel& model) {
    // Without this, each rebuild would add every section's menu to the bar a second time.
    bar->clear();
    // Serves only to find a section's menu again by its key. The order on the bar is that in which
    // the sections first turn up among the commands, not the sorted order of this map.
    std::map<QString, QMenu*> menus;
    for (const design::Command& command : model.commands()) {
        // Looking up a new key inserts a null pointer, and the reference lets the branch below
        // fill that same slot. Later commands of the section then find the menu there.
        QMenu*& menu = menus[command.section().key];
        if (!menu) {
            menu = bar->addMenu(command.section().resolved());
            if (style::ViewContext* context = style::ViewContext::of(bar))
                menu->setPalette(style::ViewContext::palette(context->theme()));
        }
        QAction* action = menu->addAction(command.title().resolved());
        action->setEnabled(command.isEnabled());
        // A real key sequence is bound to the action. A command with glyphs only gets them after a
        // tab in its text, which Qt draws in the shortcut column without binding any key.
        if (std::optional<QKeySequence> keys = command.shortcut())
            action->setShortcut(*keys);
        else if (!command.glyphs().isEmpty())
            action->setText(action->text() + "\t" +
                            design::displayText(design::displayGlyphs(command.glyphs())));
        // The bar is the context object, so the connection ends with it at the latest.
        QObject::connect(action, &QAction::triggered, bar, command.perform());
    }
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
    const std::filesystem::path root = real.photos();
    const std::filesystem::path copies = root / "Copies";
    client::SystemClock clock;
    client::MemoryPreferenceStore preferences;
    // The model is made before the ticker and the window, so it outlives the widgets built on it.
    // The reference below is only a shorter way to name it.
    auto model = std::make_unique<library::LibraryModel>(
        real.host(), *real.backend().events(), preferences,
        QUrl::fromLocalFile(QString::fromStdString(copies.string())), clock);
    library::LibraryModel& library = *model;
    palomir::testing::runUntil([&] { return !library.pages().isLoading(); }, 1min);

    style::FrameTicker ticker(clock);
    QWidget window;
    window.resize(1180, 720);
    style::ViewContext* context = style::ViewContext::install(&window);
    context->setGroundAndBackdrop(day ? style::Ground::day : style::Ground::night,
                                  style::Backdrop::matching);
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* bar = new QMenuBar;
    // Keeps the bar inside the window on platforms that would otherwise move it to a menu bar of
    // their own.
    bar->setNativeMenuBar(false);
    // The bar becomes a child of the window here, before rebuildMenus looks for the view context
    // starting from it.
    column->setMenuBar(bar);
    rebuildMenus(bar, library);
    // Selection and library changes alter which commands exist or are enabled, so the menus are
    // built anew at each signal instead of being patched.
    QObject::connect(&library, &library::LibraryModel::commandsChanged, bar,
                     [&] { rebuildMenus(bar, library); });
    auto* top = new QHBoxLayout;
    top->setContentsMargins(16, 8, 16, 8);
    top->addStretch(1);
    auto* line = new library::LibraryContext(library, ticker);
    line->setMinimumWidth(360);
    top->addWidget(line);
    column->addLayout(top);
    auto* body = new QHBoxLayout;
    body->setSpacing(0);
    auto* sidebar = new library::LibrarySidebar(library, nullptr);
    sidebar->setFixedWidth(240);
    body->addWidget(sidebar);
    auto* content = new Ground;
    auto* contentColumn = new QVBoxLayout(content);
    contentColumn->setContentsMargins(24, 16, 24, 16);
    body->addWidget(content, 1);
    column->addLayout(body, 1);
    // Declared after the window, so this hold on the panel is released before the window is
    // destroyed.
    const std::shared_ptr<library::ImportPanel> panel =
        library::ImportPanel::install(library, &window);

    auto* empty = new library::EmptyLibrary([&] { library.promptImport(); });
    contentColumn->addStretch(1);
    contentColumn->addWidget(empty, 0, Qt::AlignCenter);
    contentColumn->addStretch(1);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) std::fprintf(stderr, "the window did not show\n");
    shoot("look-empty");

    // The nested path also creates its parents, so Trips and Trips/Alps need no entries of their
    // own. The folders must exist before the pictures are written into them.
    for (const char* folder : {"Trips/Alps/Day 1", "Trips/Coast", "Sea", "Copies"})
        QDir().mkpath(QString::fromStdString((root / folder).string()));
    // Four pictures carry one of two cameras and three carry none. Trips/Alps holds one picture
    // itself and two more in Day 1, which gives the sidebar a folder with both.
    const struct {
        const char* file;
        QColor colour;
        const char* make;
        const char* model;
    } shots[] = {{"Trips/Alps/Day 1/a1.jpg", Qt::darkGreen, "NIKON", "Z 6"},
                 {"Trips/Alps/Day 1/a2.jpg", Qt::darkCyan, "NIKON", "Z 6"},
                 {"Trips/Alps/a3.jpg", Qt::darkMagenta, "Canon", "EOS R5"},
                 {"Trips/Coast/c1.jpg", Qt::darkYellow, "Canon", "EOS R5"},
                 {"Sea/s1.jpg", Qt::darkBlue, "", ""},
                 {"Sea/s2.jpg", Qt::blue, "", ""},
                 {"Copies/k1.jpg", Qt::darkRed, "", ""}};
    for (const auto& shot : shots)
        library::testing::writeCameraJpeg(QString::fromStdString((root / shot.file).string()),
                                          shot.colour, shot.make, shot.model);
    // The whole root is handed over, so the picture already lying in Copies is imported along with
    // the others.
    library.importDropped({QUrl::fromLocalFile(QString::fromStdString(root.string()))});
    // The 7 must equal the number of entries in the table above. A timeout ends the program,
    // because the later steps count on these photos.
    if (!palomir::testing::runUntil([&] { return library.pages().photos().size() == 7; }, 2min)) {
        std::fprintf(stderr, "the import did not end\n");
        return 1;
    }
    // Only s1.jpg and s2.jpg start with a small s, so the tag goes to the two pictures in Sea.
    for (const auto& photo : library.pages().photos())
        if (photo.file_name().starts_with('s'))
            library.addTag("harbour", QString::fromStdString(photo.version_id()));
    library.refreshSources();
    // Waits for both lists, as the grab is meant to show tags and cameras together. A timeout is
    // not reported and the grab is taken regardless.
    palomir::testing::runUntil(
        [&] { return !library.sources().tags.empty() && !library.sources().cameras.empty(); },
        1min);
    empty->hide();
    {
        // The current filter is copied and only its source replaced, so its other settings stay as
        // they are.
        library::LibraryFilter filter = library.filter();
        filter.source =
            library::LibrarySource::folder(QString::fromStdString((root / "Trips/Alps").string()));
        library.setFilter(filter);
    }
    palomir::testing::runUntil([&] { return !library.pages().isLoading(); }, 1min);
    shoot("look-sidebar");

    // The menus follow the selection: two photos make merging possible.
    const auto idAt = [&](std::size_t i) {
        return QString::fromStdString(library.pages().photos()[i].version_id());
    };
    // idAt does not check its index, so the filtered list must hold at least two photos by now;
    // hence the wait for the pages after the filter was set.
    library.selection().setSelection(library::PhotoSelection(
        library::PhotoSelection::Mode::explicitly({idAt(0), idAt(1)}), std::nullopt));
    // The menu is known by having more than ten actions, not by its title. If several are that
    // long the last one wins, and if none is, the step is skipped.
    QMenu* photoMenu = nullptr;
    for (QAction* action : bar->actions())
        if (action->menu() && action->menu()->actions().size() > 10) photoMenu = action->menu();
    if (photoMenu) {
        // Making the action active opens its menu without any mouse movement, so the grab does not
        // depend on where the pointer is.
        bar->setActiveAction(photoMenu->menuAction());
        shoot("look-menu-photo");
        photoMenu->close();
    }

    library.promptImport();
    palomir::testing::runUntil(
        [&] { return panel->panel()->dialog() && panel->panel()->dialog()->isVisible(); }, 10s);
    // Asked for again because the wait above may have timed out without a dialog.
    if (QFileDialog* dialog = panel->panel()->dialog())
        dialog->setDirectory(QString::fromStdString(root.string()));
    shoot("look-import-panel");
    // Cancels the dialog, so nothing more is imported and it does not cover the next grabs.
    if (QFileDialog* dialog = panel->panel()->dialog()) dialog->reject();

    const int alps = sidebar->folderRow(QString::fromStdString((root / "Trips/Alps").string()));
    // A negative row means the sidebar does not list the folder, and the step is left out.
    if (alps >= 0) {
        const QPoint at = sidebar->list()->visualRect(sidebar->rows()->index(alps)).center();
        // Sent by hand in place of a right click, at the middle of the row. The menu has to open
        // without blocking, or the grab below would come only after it was closed.
        emit sidebar->list()->customContextMenuRequested(at);
        shoot("look-folder-menu");
        for (QMenu* menu : sidebar->findChildren<QMenu*>("folderMenu")) menu->close();
    }

    // The files are deleted behind the library's back. Refreshing the sources is then what brings
    // the missing count to 2.
    std::filesystem::remove(root / "Sea/s1.jpg");
    std::filesystem::remove(root / "Sea/s2.jpg");
    library.refreshSources();
    palomir::testing::runUntil([&] { return library.sources().missing == 2; }, 1min);
    {
        library::LibraryFilter filter = library.filter();
        filter.source = library::LibrarySource::missing();
        library.setFilter(filter);
    }
    // Built only after the wait for the count, since the number is read here and handed to the
    // card.
    auto* missing = new library::MissingPhotos(library.sources().missing,
                                               [&] { library.removeMissingPhotos(); });
    // Goes in at the top of the column, above the stretches and the hidden empty card that are
    // still in it.
    contentColumn->insertWidget(0, missing);
    palomir::testing::runUntil([&] { return !library.pages().isLoading(); }, 1min);
    shoot("look-missing");
    // Nothing answers the question this click brings up, so the last grab shows it still open.
    QTest::mouseClick(missing->removeButton(), Qt::LeftButton);
    shoot("look-missing-confirm");
    return 0;
}
