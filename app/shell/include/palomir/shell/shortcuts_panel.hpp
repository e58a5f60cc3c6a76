#pragma once

// The overlay listing the keyboard shortcuts of the commands of a workspace,
// grouped like the menu bar, in up to three columns on palette glass. It dims
// the whole window; a click on the dimmed area, Escape or the panel's own key
// (pressed without modifiers) closes it; the left and right arrows switch the
// workspace it lists, which never changes the application's. It takes the
// keyboard focus when shown. A child of the window that follows its size.
// GUI thread only; onClose may delete the panel.

#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "palomir/design/command.hpp"
#include "palomir/design/shortcut_columns.hpp"
#include "palomir/shell/workspace.hpp"
#include "palomir/style/frame_ticker.hpp"

namespace palomir::design {
class GlassPanel;
class SegmentedControl;
}  // namespace palomir::design

namespace palomir::shell {

class ShortcutsPanel : public QWidget {
    Q_OBJECT
  public:
    using Commands = std::function<std::vector<design::Command>(Workspace)>;

    static constexpr int kPanelTop = 110;
    static constexpr int kHeaderHeight = 56;
    static constexpr int kSideInset = 24;

    ShortcutsPanel(Commands commands, std::optional<design::KeyEquivalent> key,
                   std::function<void()> onClose, Workspace workspace, style::FrameTicker& ticker,
                   QWidget* window);

    Workspace workspace() const { return workspace_; }
    design::SegmentedControl* workspaceSwitch() const { return switch_; }
    design::ShortcutColumns* columns() const { return columns_; }
    design::GlassPanel* glass() const { return glass_; }
    // The glass's rectangle (without its shadow) in the overlay's coordinates.
    QRect panelRect() const;

    // The seven sections of a list, one per menu group, titled with the
    // group's first section key (the empty ones are dropped by the columns).
    static std::vector<design::ShortcutSection> sections(const std::vector<design::Command>& list);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent* event) override;

  private:
    void setWorkspace(Workspace workspace);
    void rebuildColumns();
    void place();
    void close();
    bool reduceMotion() const;

    Commands commands_;
    std::optional<design::KeyEquivalent> key_;
    std::function<void()> onClose_;
    Workspace workspace_;
    QWidget* content_ = nullptr;
    QWidget* columnsBox_ = nullptr;
    design::ShortcutColumns* columns_ = nullptr;
    design::SegmentedControl* switch_ = nullptr;
    design::GlassPanel* glass_ = nullptr;
};

}  // namespace palomir::shell
