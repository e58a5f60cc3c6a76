/*
 * Builds a row with a backdrop button and a gear, and keeps both in step with the app's settings
 * and update state. The gear lasts as long as the row and has its dot, tooltip and accessible name
 * rewritten, while the backdrop button is made anew inside a holder at each appearance change.
 * Both refreshes run once in the constructor and again from the models' signals, so the first
 * state and later ones take the same path.
 */
#include "palomir/settings/settings_buttons.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "content_holder.hpp"
#include "palomir/client/strings.hpp"
#include "palomir/settings/settings_texts.hpp"
#include "palomir/style/symbol_catalog.hpp"
#include "palomir/style/view_context.hpp"
#include "release_dot.hpp"

namespace palomir::settings {

// --- SettingsGear ------------------------------------------------------------------

SettingsGear::SettingsGear(QWidget* parent) : QAbstractButton(parent) {
    follower_.follow(this);
    setObjectName(QStringLiteral("settingsGear"));
    setFixedSize(kSide, kSide);
    setCursor(Qt::ArrowCursor);
    setFocusPolicy(Qt::NoFocus);
    setProperty("symbol", style::symbol("gearshape"));
    dot_ = new ReleaseDot(this);
    // The dot's circle sits in the top-trailing corner, 4 points in from
    // the right and 4 down from the top.
    const QRectF circle = dot_->circle();
    // The circle's rectangle is in the dot widget's own coordinates, so its right and top edges
    // are subtracted to place the widget. With a circle ending at x = 10, the widget goes to kSide
    // - 14 and the circle ends at kSide - 4.
    dot_->move(int(kSide - 4 - circle.right()), int(4 - circle.top()));
    dot_->hide();
}

void SettingsGear::setShowsDot(bool shows) { dot_->setVisible(shows); }

// Reads the dot's own hidden flag, not its visibility, so the answer holds while the gear's window
// is off screen.
bool SettingsGear::showsDot() const { return !dot_->isHidden(); }

void SettingsGear::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const style::Theme theme = style::ViewContext::themeOf(this);
    const QRectF glyph(QPointF((kSide - 13) / 2.0, (kSide - 13) / 2.0), QSizeF(13, 13));
    QColor ink = theme.ink();
    if (isDown()) ink = theme.primaryInk();
    style::SymbolCatalog::paint(painter, style::symbol("gearshape"), glyph, ink);
}

// --- SettingsButtons --------------------------------------------------------------

style::BackdropTone backdropToneOver(style::Backdrop backdrop, style::Ground ground) {
    // A matching backdrop follows the ground and an opposite one reverses it: over night they give
    // dark and light. Grey ignores the ground.
    const bool night = ground == style::Ground::night;
    switch (backdrop) {
        case style::Backdrop::matching:
            return night ? style::BackdropTone::dark : style::BackdropTone::light;
        case style::Backdrop::grey:
            return style::BackdropTone::grey;
        case style::Backdrop::opposite:
            return night ? style::BackdropTone::light : style::BackdropTone::dark;
    }
    return style::BackdropTone::grey;
}

SettingsButtons::SettingsButtons(AppSettings& settings, UpdateModel& updates,
                                 std::function<void()> openSettings, QWidget* parent)
    : QWidget(parent),
      settings_(&settings),
      updates_(&updates),
      openSettings_(std::move(openSettings)) {
    setObjectName(QStringLiteral("SettingsButtons"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    bulbHolder_ = new QWidget;
    auto* bulbLayout = new QVBoxLayout(bulbHolder_);
    bulbLayout->setContentsMargins(0, 0, 0, 0);
    row->addWidget(bulbHolder_);
    gear_ = new SettingsGear;
    row->addWidget(gear_);
    row->addStretch(1);
    connect(gear_, &QAbstractButton::clicked, this, [this] {
        if (openSettings_) openSettings_();
    });

    // The holder and the gear must exist by now, as these two calls fill them.
    followAppearance();
    followUpdates();
    connect(&settings, &AppSettings::appearanceChanged, this, &SettingsButtons::followAppearance);
    connect(&updates, &UpdateModel::phaseChanged, this, &SettingsButtons::followUpdates);
    connect(&updates, &UpdateModel::showsDotChanged, this, &SettingsButtons::followUpdates);
}

void SettingsButtons::followAppearance() {
    if (!settings_) return;
    const style::BackdropTone tone = backdropToneOver(settings_->backdrop(), settings_->ground());
    const QString help = client::Strings::launch().format(settingsText("settings.backdrop.help %@"),
                                                          {style::title(tone).resolved()});
    // The button's help is fixed when it is made: a new tone makes a new one.
    QVBoxLayout* layout = replaceContent(bulbHolder_, 0);
    // The press handler keeps a guarded pointer to the settings, so a press after they are
    // destroyed does nothing.
    QPointer<AppSettings> settings = settings_;
    backdrop_ = new design::IconButton(style::symbol("lightbulb"), help, false, 28, [settings] {
        if (settings) settings->setBackdrop(style::next(settings->backdrop()));
    });
    backdrop_->setObjectName(QStringLiteral("backdropButton"));
    layout->addWidget(backdrop_);
}

void SettingsButtons::followUpdates() {
    if (!updates_) return;
    const bool dot = updates_->showsReleaseDot();
    gear_->setShowsDot(dot);
    const QString help = settingsText(dot ? "settings.open.update" : "settings.open").resolved();
    // Tooltips can be read as rich text, so the help is escaped there; the accessible name takes
    // it plain.
    gear_->setToolTip(help.toHtmlEscaped());
    gear_->setAccessibleName(help);
}

}  // namespace palomir::settings
