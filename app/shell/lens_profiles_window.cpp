/*
 * Shows the lens profile manager in a frameless glass window, or a spinner for as long as the
 * application has no lens profiles model. The constructor builds the fixed frame of glass and
 * layouts once; refresh then fills it, and runs again on each appearance or model signal. The two
 * share inner_, the widget now on show, and showsManager_, which tells which of the two kinds it
 * is.
 */
#include "palomir/shell/lens_profiles_window.hpp"

#include <QVBoxLayout>

#include "palomir/design/glass.hpp"
#include "palomir/design/standard_widgets.hpp"
#include "palomir/shell/app_model.hpp"
#include "palomir/shell/screens.hpp"
#include "palomir/shell/shell_texts.hpp"
#include "palomir/shell/window_buttons.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::shell {

namespace {

// The band of the window's own buttons, as the main window's.
constexpr double kButtonsBarHeight = 44;
constexpr double kButtonsLeading = 16;

}  // namespace

LensProfilesWindow::LensProfilesWindow(AppModel& app, Screens& screens, style::FrameTicker& ticker,
                                       QWidget* parent)
    : DraggedByBackground(parent), app_(app), screens_(screens), ticker_(ticker) {
    setWindowTitle(appText("app.lensProfiles").resolved());
    resize(kDefaultSize);
    // Must come before refresh, which uses the context at once.
    context_ = style::ViewContext::install(this);
    context_->readAccessibility(app_.preferences());
    auto* holder = new QWidget;
    holder->setObjectName(QStringLiteral("LensProfilesContent"));
    auto* inside = new QVBoxLayout(holder);
    inside->setContentsMargins(0, 0, 0, 0);
    glass_ = design::windowGlass(holder);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(glass_);
    // Owned by the window and kept out of the column, so it takes no room from the glass.
    new WindowButtonsPlacement(kButtonsBarHeight, kButtonsLeading, this);
    connect(&app_.settings(), &settings::AppSettings::appearanceChanged, this,
            &LensProfilesWindow::refresh);
    connect(&app_, &AppModel::modelsChanged, this, &LensProfilesWindow::refresh);
    refresh();
}

void LensProfilesWindow::refresh() {
    context_->setGroundAndBackdrop(app_.settings().ground(), app_.settings().backdrop());
    client::LensProfilesModel* model = app_.lensProfiles();
    const bool manager = model != nullptr;
    // An appearance change needs only the new ground and backdrop, so the content stays, and with
    // it the manager's state. On the first call inner_ is empty and the content is built either
    // way.
    if (inner_ && manager == showsManager_) return;
    showsManager_ = manager;
    QWidget* holder = glass_->content();
    auto* inside = static_cast<QVBoxLayout*>(holder->layout());
    if (inner_) {
        // Deletion waits for the event loop; hiding the old widget now keeps it from sharing the
        // layout with its successor.
        inner_->hide();
        inner_->deleteLater();
    }
    if (manager) {
        inner_ = screens_.lensProfileManager(*model);
        inside->addWidget(inner_);
    } else {
        auto* frame = new QWidget;
        frame->setObjectName(QStringLiteral("LensProfilesProgress"));
        frame->setMinimumSize(kProgressSize);
        auto* centre = new QVBoxLayout(frame);
        centre->addWidget(new design::Spinner(ticker_), 0, Qt::AlignCenter);
        inner_ = frame;
        inside->addWidget(frame);
    }
    inner_->show();
}

}  // namespace palomir::shell
