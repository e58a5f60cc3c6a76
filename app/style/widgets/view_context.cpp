/*
 * Carries the look and accessibility settings of a window down its widget tree. A context is a
 * child object of the widget it serves, and lookups climb from a widget to the nearest one.
 * Setters return early when nothing changes, else store and announce; a nested context copies its
 * outer one on each announcement and passes the signal on, so a change at the window reaches the
 * levels below.
 */
#include "palomir/style/view_context.hpp"

#include <QWidget>

namespace palomir::style {
namespace {

constexpr const char* kContextName = "palomir.viewContext";

}  // namespace

ViewContext::ViewContext(QWidget* host, ViewContext* outer, std::optional<MarkGround> markGround)
    : QObject(host), host_(host), outer_(outer), markGroundOverride_(markGround) {
    // of() finds the context by this name, so it must be set for every context.
    setObjectName(QString::fromLatin1(kContextName));
    if (outer_) {
        connect(outer_, &ViewContext::changed, this, [this] {
            // Copy first, then signal: listeners of this context read its values when called.
            followOuter();
            emit changed();
        });
        followOuter();
    }
    if (markGroundOverride_) theme_.setMarkGround(*markGroundOverride_);
}

ViewContext* ViewContext::install(QWidget* window) {
    auto* context = new ViewContext(window, nullptr, std::nullopt);
    window->setPalette(palette(context->theme_));
    return context;
}

ViewContext* ViewContext::overrideMarkGround(QWidget* subtree, MarkGround markGround) {
    // The lookup starts at the parent, so the new context never takes one on the subtree itself as
    // its outer. Without any, it keeps the default theme with the given mark ground.
    return new ViewContext(subtree, of(subtree->parentWidget()), markGround);
}

void ViewContext::adopt(QWidget* sheet, ViewContext* context) {
    new ViewContext(sheet, context, std::nullopt);
}

ViewContext* ViewContext::of(const QWidget* widget) {
    // Direct children only, or a context deeper in the tree, meant for one subtree, would be found
    // for widgets outside it.
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (auto* context = w->findChild<ViewContext*>(QString::fromLatin1(kContextName),
                                                       Qt::FindDirectChildrenOnly))
            return context;
    return nullptr;
}

Theme ViewContext::themeOf(const QWidget* widget) {
    const ViewContext* context = of(widget);
    return context ? context->theme() : Theme();
}

void ViewContext::followOuter() {
    theme_ = outer_->theme_;
    // Put back after the copy, which has just replaced it with the outer context's mark ground.
    if (markGroundOverride_) theme_.setMarkGround(*markGroundOverride_);
    workspaceCovered_ = outer_->workspaceCovered_;
    reduceMotion_ = outer_->reduceMotion_;
    reduceTransparency_ = outer_->reduceTransparency_;
    locale_ = outer_->locale_;
    scale_ = outer_->scale_;
}

void ViewContext::announce() {
    // Only an outermost context sets the palette, and before the signal, so listeners see it in
    // place.
    if (!outer_ && host_) host_->setPalette(palette(theme_));
    emit changed();
}

void ViewContext::setGroundAndBackdrop(Ground ground, Backdrop backdrop) {
    Theme next(ground, backdrop, theme_.increasedContrast());
    // Carried over before comparing; a fresh theme could otherwise lose the mark ground and count
    // as changed.
    next.setMarkGround(theme_.markGround());
    if (next == theme_) return;
    theme_ = next;
    announce();
}

void ViewContext::setWorkspaceCovered(bool covered) {
    if (covered == workspaceCovered_) return;
    workspaceCovered_ = covered;
    announce();
}

void ViewContext::setAccessibility(bool reduceMotion, bool reduceTransparency,
                                   bool increasedContrast) {
    Theme next(theme_.ground(), theme_.backdrop(), increasedContrast);
    next.setMarkGround(theme_.markGround());
    // The three settings are compared together, so a change to several is announced once.
    if (reduceMotion == reduceMotion_ && reduceTransparency == reduceTransparency_ &&
        next == theme_)
        return;
    reduceMotion_ = reduceMotion;
    reduceTransparency_ = reduceTransparency;
    theme_ = next;
    announce();
}

void ViewContext::readAccessibility(const client::PreferenceStore& preferences) {
    setAccessibility(preferences.boolValue(QString::fromLatin1(kReduceMotionKey), false),
                     preferences.boolValue(QString::fromLatin1(kReduceTransparencyKey), false),
                     preferences.boolValue(QString::fromLatin1(kIncreaseContrastKey), false));
}

void ViewContext::setLocale(const QLocale& locale) {
    if (locale == locale_) return;
    locale_ = locale;
    announce();
}

void ViewContext::setScale(double scale) {
    if (scale == scale_) return;
    scale_ = scale;
    announce();
}

QPalette ViewContext::palette(const Theme& theme) {
    QPalette p;
    const QColor window = theme.backdropColor();
    const QColor card = theme.cardFill();
    const QColor text = theme.primaryInk();
    // Both groups get the same colours, so a window looks the same without focus.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Window, window);
        p.setColor(group, QPalette::WindowText, theme.backdropInk());
        p.setColor(group, QPalette::Base, card);
        // Slightly darker: a brightness of 210 becomes 200, as 105 divides by 1.05.
        p.setColor(group, QPalette::AlternateBase, card.darker(105));
        p.setColor(group, QPalette::Text, text);
        p.setColor(group, QPalette::Button, card);
        p.setColor(group, QPalette::ButtonText, text);
        p.setColor(group, QPalette::ToolTipBase, card);
        p.setColor(group, QPalette::ToolTipText, text);
        p.setColor(group, QPalette::PlaceholderText, theme.secondaryInk());
        p.setColor(group, QPalette::Highlight, Theme::accent());
        p.setColor(group, QPalette::HighlightedText, Theme::onAccent());
        p.setColor(group, QPalette::Link, theme.accentInk());
        p.setColor(group, QPalette::Mid, theme.strongHairline());
        p.setColor(group, QPalette::Light, theme.hairline());
    }
    p.setColor(QPalette::Disabled, QPalette::Window, window);
    p.setColor(QPalette::Disabled, QPalette::Base, card);
    p.setColor(QPalette::Disabled, QPalette::Button, card);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, theme.secondaryInk());
    return p;
}

}  // namespace palomir::style
