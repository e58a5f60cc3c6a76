#pragma once

// The lens-profiles window's content: the lens-profile manager once the
// application model has its lens-profiles model, before that a small
// progress indicator in a frame of at least 820 × 520 points; it turns into
// the manager without reopening. The content lies on the window glass in its
// opaque form, and the window wears the main window's theme (the
// application's ground and backdrop, with increased contrast when the
// preference asks for it), following changes. 980 × 640 points at first,
// without the system's title bar, moved by its background. GUI thread; the
// model and the screens outlive it.

#include <QPointer>

#include "palomir/shell/window_registry.hpp"
#include "palomir/style/frame_ticker.hpp"

namespace palomir::design {
class GlassPanel;
}
namespace palomir::style {
class ViewContext;
}

namespace palomir::shell {

class AppModel;
class Screens;

class LensProfilesWindow final : public DraggedByBackground {
    Q_OBJECT
  public:
    static constexpr QSize kDefaultSize{980, 640};
    static constexpr QSize kProgressSize{820, 520};

    LensProfilesWindow(AppModel& app, Screens& screens, style::FrameTicker& ticker,
                       QWidget* parent = nullptr);

    // Whether the manager shows (else the progress indicator).
    bool showsManager() const { return showsManager_; }
    QWidget* inner() const { return inner_; }
    style::ViewContext* context() const { return context_; }

  private:
    void refresh();

    AppModel& app_;
    Screens& screens_;
    style::FrameTicker& ticker_;
    style::ViewContext* context_;
    design::GlassPanel* glass_ = nullptr;
    QPointer<QWidget> inner_;
    bool showsManager_ = false;
};

}  // namespace palomir::shell
