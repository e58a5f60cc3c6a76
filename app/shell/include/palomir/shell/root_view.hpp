#pragma once

// The whole content of the main window: one stack of twelve layers drawn
// back to front (backdrop, workspace area, top bar, export page, notices,
// merge sheet, command palette, shortcuts panel, copy-settings sheet, copy
// question, usage or update prompt, beta notice). What shows is worked out
// again from the application model whenever a value it reads changes; a
// layer whose condition fails is absent. The view starts the application
// once it is first shown, keeps the develop model in step with the library's
// current photo and the workspace, closes the shortcuts panel when anything
// covers the workspace, routes keys while it is shown, takes drops while the
// backend is ready and nothing covers, and tells the model whether a sheet
// is attached to its window. It keeps no state of its own besides the key
// router. GUI thread only; the model, screens, clock and ticker outlive it.

#include <QPointer>
#include <QString>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "palomir/client/clock.hpp"
#include "palomir/client/task.hpp"
#include "palomir/design/layer_stack.hpp"
#include "palomir/shell/key_router.hpp"
#include "palomir/shell/workspace.hpp"
#include "palomir/style/frame_ticker.hpp"

namespace palomir::design {
class WindowAnchor;
}
namespace palomir::style {
class ViewContext;
class MotionModifier;
}  // namespace palomir::style

namespace palomir::shell {

class AppModel;
class ImportDrop;
class Screens;
class TopBar;
class WindowButtonsPlacement;

class RootView final : public design::LayerStack {
    Q_OBJECT
  public:
    enum class Layer {
        backdrop,
        workspaceArea,
        topBar,
        exportPage,
        notices,
        mergeSheet,
        commandPalette,
        shortcutsPanel,
        copySettingsSheet,
        copyQuestion,
        prompt,
        betaNotice,
    };
    static constexpr std::size_t kLayerCount = 12;
    // What the workspace area shows.
    enum class Content { progress, failure, library, nothing, develop, developEmpty };

    static constexpr double kBarInset = 10;
    static constexpr double kContentTop = 54;
    static constexpr double kNoticesTop = 64;
    static constexpr double kNoticesSpacing = 8;
    static constexpr double kBetaBottom = 28;
    static constexpr double kExportHeaderLeading = 88;
    static constexpr double kButtonsBarHeight = 64;
    static constexpr double kButtonsLeading = 26;

    // Given a parent, the view lives in that window; the window's view
    // context is made when it has none.
    RootView(AppModel& app, Screens& screens, client::Clock& clock, style::FrameTicker& ticker,
             QWidget* parent = nullptr);
    ~RootView() override;

    // Where the menus open from the marked name when the desktop has no
    // menu bar of its own; none leaves the click without effect.
    void setOnMarkedName(std::function<void()> open);
    // Told once, after the library screen's first paint (the launch probe):
    // the screen exists only once the backend is ready and the library model
    // made, and takes input from then on (a first-run prompt over it aside).
    void setOnLibraryPainted(std::function<void()> painted) {
        onLibraryPainted_ = std::move(painted);
    }

    // --- What is shown now (for tests and the entry) ---------------------------
    bool isPresent(Layer layer) const;
    // The present layers, back to front.
    std::vector<Layer> presentLayers() const;
    // The widget of a present layer; none for an absent one.
    QWidget* layer(Layer layer) const;
    Content content() const { return content_; }
    QWidget* contentWidget() const;
    TopBar* topBar() const { return topBar_; }
    ImportDrop* drop() const { return drop_; }
    const KeyRouter& keys() const { return keys_; }
    // The derived values of the current evaluation.
    bool isCovered() const;
    bool acceptsDrops() const;
    bool isBetaDue() const;

    static QString layerName(Layer layer);

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    class Backdrop;
    class WorkspaceArea;
    class Placed;
    class PromptLayer;
    class LibraryDrop;
    struct Slot {
        QPointer<QWidget> widget;
        QString key;
        bool present = false;
    };

    void follow();
    void followSubModels();
    void refresh();
    void refreshTheme();
    void refreshWorkspaceArea();
    void refreshTopBar();
    void refreshNotices();
    void refreshOverlays();
    // One layer each: placed while its model asks for it, removed otherwise.
    void refreshExportPage();
    void refreshMergeSheet();
    void refreshPalette();
    void refreshShortcuts();
    void refreshCopySettingsSheet();
    void refreshCopyQuestion();
    void refreshPrompt(bool betaDue);
    void refreshBetaNotice(bool betaDue);
    void refreshDrop();
    // Puts `widget` (or nothing) in the slot; `fades` for the fading layers.
    void place(Layer layer, QWidget* widget, const QString& key, bool fades);
    void remove(Layer layer, bool fades);
    void restack();
    Slot& slot(Layer layer) { return slots_[static_cast<std::size_t>(layer)]; }
    const Slot& slot(Layer layer) const { return slots_[static_cast<std::size_t>(layer)]; }
    bool reduceMotion() const;
    std::vector<design::Command> paletteCommands() const;
    void startRouting();
    void layOutPlaced();

    AppModel& app_;
    Screens& screens_;
    client::Clock& clock_;
    style::FrameTicker& ticker_;
    style::ViewContext* context_ = nullptr;
    KeyRouter keys_;
    std::array<Slot, kLayerCount> slots_;
    Content content_ = Content::progress;
    bool hasContent_ = false;
    TopBar* topBar_ = nullptr;
    QString contextKey_;
    QString toolsKey_;
    ImportDrop* drop_ = nullptr;
    std::unique_ptr<LibraryDrop> libraryDrop_;
    design::WindowAnchor* anchor_ = nullptr;
    WindowButtonsPlacement* buttons_ = nullptr;
    std::function<void()> onMarkedName_;
    std::function<void()> onLibraryPainted_;
    bool libraryPainted_ = false;
    bool followsSubModels_ = false;
    bool refreshing_ = false;
    // The values the reactions compare with, taken when the view is shown.
    bool shown_ = false;
    std::optional<QString> seenCurrent_;
    bool seenCovered_ = false;
    Workspace seenWorkspace_ = Workspace::library;
    // Last: goes first, so the start-up task never runs on a view that is gone.
    client::TaskScope scope_;
};

}  // namespace palomir::shell
