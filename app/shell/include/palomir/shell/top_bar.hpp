#pragma once

// The strip across the top of the main window: a card holding the workspace
// switch, the marked name in the middle and the current screen's context and
// tools; a circular find button; and a capsule export button, disabled in
// the secondary ink while there is nothing to export. The card is the
// frameless window's title bar: a drag on it (gaps and the marked name
// included) moves the window through the system, a double click zooms it.
// The bar keeps no state of its own: the workspace belongs to the caller,
// read and written through the functions it passes. GUI thread.

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "palomir/design/labels.hpp"
#include "palomir/shell/workspace.hpp"
#include "palomir/style/frame_ticker.hpp"

class QWindow;

namespace palomir::design {
class Card;
class DragRecognizer;
class MarkedName;
class SegmentedControl;
}  // namespace palomir::design

namespace palomir::shell {

class TopBar : public QWidget {
    Q_OBJECT
  public:
    using Action = std::function<void()>;
    using GetWorkspace = std::function<Workspace()>;
    using SetWorkspace = std::function<void(Workspace)>;
    // What a drag on the card does with the window; the system move unless replaced.
    using MoveHook = std::function<void(QWindow* window)>;

    static constexpr double kSpacing = 10;
    static constexpr double kCardHeight = 44;
    static constexpr double kCardRadius = 16;
    static constexpr double kCardPadding = 10;
    static constexpr double kCardSpacing = 18;
    static constexpr double kSwitchLeading = 78;
    static constexpr double kTrailingSpacing = 14;
    static constexpr double kFindSide = 44;
    static constexpr double kFindSymbol = 14;
    static constexpr double kExportInset = 18;
    static constexpr double kExportSymbol = 13;
    static constexpr double kExportSymbolSpacing = 6;
    // How far the pointer moves on the card before the window follows it.
    static constexpr double kMoveDistance = 3;

    // `context` and `tools` may be null; the bar takes ownership of both.
    TopBar(GetWorkspace workspace, SetWorkspace setWorkspace, Action onFind,
           std::optional<Action> onExport, QWidget* context, QWidget* tools,
           style::FrameTicker& ticker, QWidget* parent = nullptr);

    // The caller changed the workspace: the switch reads it again.
    void workspaceChanged();
    void setOnFind(Action onFind);
    // Present: the export button runs it; absent: the button is disabled.
    void setOnExport(std::optional<Action> onExport);
    bool hasExport() const { return onExport_.has_value(); }
    // Replace the slots; the old widgets are deleted.
    void setContext(QWidget* context);
    void setTools(QWidget* tools);
    QWidget* context() const { return context_; }
    QWidget* tools() const { return tools_; }
    // A click on the marked name, where the menus open when the desktop
    // has no global menu bar; none by default.
    void setOnMarkedName(Action onMarkedName) { onMarkedName_ = std::move(onMarkedName); }
    void setMoveHook(MoveHook hook) { moveHook_ = std::move(hook); }

    // The card's double-click action: with no system setting for it here,
    // the window the bar is in is zoomed; nothing without a shown window.
    void titleBarDoubleClick();

    design::Card* card() const { return card_; }
    QWidget* cardArea() const;
    design::SegmentedControl* workspaceSwitch() const { return switch_; }
    design::MarkedName* markedName() const { return markedName_; }
    QAbstractButton* findButton() const { return find_; }
    QAbstractButton* exportButton() const { return export_; }
    QWidget* findCard() const { return findCard_; }
    QWidget* exportCard() const { return exportCard_; }

  private:
    class Area;
    class OneLine;
    class FindButton;
    class ExportButton;
    void placeTrailing();
    void fitMarkedName();
    void cardPressed(QPointF at);
    void cardReleased(QPointF at, bool dragged);

    GetWorkspace workspace_;
    SetWorkspace setWorkspace_;
    Action onFind_;
    std::optional<Action> onExport_;
    Action onMarkedName_;
    MoveHook moveHook_;
    design::Card* card_ = nullptr;
    Area* area_ = nullptr;
    QWidget* leading_ = nullptr;
    QWidget* trailing_ = nullptr;
    design::SegmentedControl* switch_ = nullptr;
    design::MarkedName* markedName_ = nullptr;
    QPointer<QWidget> context_;
    QPointer<QWidget> contextLine_;
    QPointer<QWidget> tools_;
    QAbstractButton* find_ = nullptr;
    QAbstractButton* export_ = nullptr;
    QWidget* findCard_ = nullptr;
    QWidget* exportCard_ = nullptr;
    design::DragRecognizer* drag_ = nullptr;
    std::optional<QPointF> pressedOnName_;
    bool moving_ = false;
};

}  // namespace palomir::shell
