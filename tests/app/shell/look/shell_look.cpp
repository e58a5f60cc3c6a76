// A frameless main window with the shell's chrome, for looking at it on a
// real display (or under Xvfb); not run by the tests. Arguments: "day" for
// the day ground; "drop" to show the drop mark as if a drag hovered;
// "empty" to show the empty-workspace card.

#include <QApplication>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QPainter>
#include <QStyleFactory>
#include <QTimer>
#include <QVBoxLayout>

#include "look_application.hpp"
#include "palomir/client/clock.hpp"
#include "palomir/design/icon_button.hpp"
#include "palomir/design/labels.hpp"
#include "palomir/shell/import_drop.hpp"
#include "palomir/shell/shell_texts.hpp"
#include "palomir/shell/startup_cards.hpp"
#include "palomir/shell/top_bar.hpp"
#include "palomir/shell/window_buttons.hpp"
#include "palomir/style/symbol_catalog.hpp"
#include "palomir/style/typography.hpp"
#include "palomir/style/view_context.hpp"

namespace {

using namespace palomir;

class Root final : public QWidget {
  protected:
    // The frameless window has no other ground of its own, so the whole rectangle is filled with
    // the theme's backdrop colour.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), style::ViewContext::themeOf(this).backdropColor());
    }
};

// Reports each drop as taken and does nothing with the files, so the drop mark can be looked at
// without a backend.
struct NoLibrary final : shell::ImportDrop::Library {
    bool importDropped(const QList<QUrl>&) override { return true; }
};

}  // namespace

int main(int argc, char** argv) {
    palomir::testing::LookApplication application(argc, argv, palomir::testing::LookStyle::fusion);
    const QStringList arguments = QApplication::arguments();

    // Clock and ticker are declared before the root, so they are destroyed after it and the
    // widgets in it that use the ticker.
    client::SystemClock clock;
    style::FrameTicker ticker(clock);
    Root root;
    root.setWindowFlag(Qt::FramelessWindowHint);
    root.setMinimumSize(1180, 720);
    root.resize(1180, 720);
    style::ViewContext* context = style::ViewContext::install(&root);
    context->setGroundAndBackdrop(
        arguments.contains("day") ? style::Ground::day : style::Ground::night,
        style::Backdrop::matching);

    shell::Workspace workspace = shell::Workspace::library;
    // The ink is given as a function of the theme, so the same label serves the day and night
    // grounds.
    auto* context_ = new design::ElidedLabel(
        "2,481 photos", style::Typography::body(),
        [](const style::Theme& t) { return t.secondaryInk(); }, nullptr, Qt::ElideRight);
    auto* tools = new design::IconButton(style::symbol("chevron.down"), "Jobs", false, 28, [] {});
    // Declared apart from its construction because the callback below captures the variable by
    // reference and needs the finished bar when it runs.
    shell::TopBar* bar = nullptr;
    bar = new shell::TopBar([&] { return workspace; },
                            [&](shell::Workspace w) {
                                // The new value is stored first, since the bar reads the workspace
                                // back through its first callback.
                                workspace = w;
                                bar->workspaceChanged();
                            },
                            [] {}, [] {}, context_, tools, ticker);
    auto* column = new QVBoxLayout(&root);
    // At the starting width of 1180 the side margins leave the bar 1160; the zero bottom margin
    // lets the workspace reach the window's lower edge.
    column->setContentsMargins(10, 10, 10, 0);
    column->setSpacing(0);
    column->addWidget(bar);
    auto* workspaceArea = new QWidget;
    auto* centre = new QVBoxLayout(workspaceArea);
    if (arguments.contains("empty"))
        centre->addWidget(new shell::EmptyWorkspace(shell::appText("app.develop.empty.title"),
                                                    shell::appText("app.develop.empty.message")),
                          0, Qt::AlignCenter);
    // The stretch of 1 gives the workspace the height the bar does not need.
    column->addWidget(workspaceArea, 1);
    new shell::WindowButtonsPlacement(64, 26, &root);

    NoLibrary library;
    auto* drop = new shell::ImportDrop(&root, ticker);
    drop->setLibrary(&library);
    root.show();
    if (arguments.contains("drop")) {
        // The timer fires only once exec() runs, by which time the window has been shown. No leave
        // or drop event follows the enter, so nothing sent here ends the hover.
        QTimer::singleShot(100, &root, [&] {
            auto* data = new QMimeData;
            data->setUrls({QUrl::fromLocalFile("/tmp/a.dng")});
            QDragEnterEvent event(QPoint(500, 300), Qt::CopyAction, data, Qt::LeftButton,
                                  Qt::NoModifier);
            QApplication::sendEvent(&root, &event);
        });
    }
    return application.exec();
}
