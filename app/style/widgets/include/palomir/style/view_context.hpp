#pragma once

// What every view of a window reads besides its own inputs: the theme, the
// mark ground, whether a sheet covers the workspace, the accessibility
// settings, the locale and the display scale. One context per window, found
// through the parent chain; a subtree may override the mark ground, and a
// sheet receives the presenting view's context. GUI thread.

#include <QLocale>
#include <QObject>
#include <QPalette>
#include <QPointer>

#include "palomir/client/preference_store.hpp"
#include "palomir/style/theme.hpp"

class QWidget;

namespace palomir::style {

class ViewContext : public QObject {
    Q_OBJECT
  public:
    // Preference keys of the accessibility settings (absent = off).
    static constexpr const char* kReduceMotionKey = "accessibility.reduceMotion";
    static constexpr const char* kReduceTransparencyKey = "accessibility.reduceTransparency";
    static constexpr const char* kIncreaseContrastKey = "accessibility.increaseContrast";

    // The window's context, owned by `window`, whose palette it keeps.
    static ViewContext* install(QWidget* window);
    // A context for `subtree` that follows `outer` with only the mark ground replaced.
    static ViewContext* overrideMarkGround(QWidget* subtree, MarkGround markGround);
    // Gives `sheet` the context of the view that presents it.
    static void adopt(QWidget* sheet, ViewContext* context);
    // The nearest context up the parent chain; none outside any window.
    static ViewContext* of(const QWidget* widget);
    // The theme a widget sees: its context's, or the default theme.
    static Theme themeOf(const QWidget* widget);

    const Theme& theme() const { return theme_; }
    bool isWorkspaceCovered() const { return workspaceCovered_; }
    bool reduceMotion() const { return reduceMotion_; }
    bool reduceTransparency() const { return reduceTransparency_; }
    bool increasedContrast() const { return theme_.increasedContrast(); }
    const QLocale& locale() const { return locale_; }
    double scale() const { return scale_; }

    // Setters on the window's context; an overriding context takes them from
    // its outer one. Each emits changed() only when something changed.
    void setGroundAndBackdrop(Ground ground, Backdrop backdrop);
    void setWorkspaceCovered(bool covered);
    void setAccessibility(bool reduceMotion, bool reduceTransparency, bool increasedContrast);
    // Reads the three accessibility keys.
    void readAccessibility(const client::PreferenceStore& preferences);
    void setLocale(const QLocale& locale);
    void setScale(double scale);

    // The palette of the standard widgets for a theme.
    static QPalette palette(const Theme& theme);

  signals:
    void changed();

  private:
    ViewContext(QWidget* host, ViewContext* outer, std::optional<MarkGround> markGround);
    void followOuter();
    void announce();

    QPointer<QWidget> host_;
    QPointer<ViewContext> outer_;
    std::optional<MarkGround> markGroundOverride_;
    Theme theme_;
    bool workspaceCovered_ = false;
    bool reduceMotion_ = false;
    bool reduceTransparency_ = false;
    QLocale locale_;
    double scale_ = 1;
};

}  // namespace palomir::style
