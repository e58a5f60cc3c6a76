#pragma once

// The searchable overlay over the main window: a dimming backdrop (a click
// closes) and a panel on palette glass with a search field and the enabled
// commands matching the typed words. Up and Down move the highlight, Return
// or a click runs the highlighted command (onClose first, then its perform),
// Escape closes. The palette never hides itself: the caller removes it in
// onClose, with deleteLater (onClose runs inside the palette's own event
// handlers, and nothing of the palette is touched after it). It fills its
// parent (the window) and follows its resizes. Row texts are plain text. GUI
// thread.

#include <QPointer>
#include <QWidget>
#include <functional>
#include <vector>

#include "palomir/design/command.hpp"
#include "palomir/design/labels.hpp"

class QScrollArea;
class QVBoxLayout;

namespace palomir::design {

class CommandPalette;
class GlassPanel;
class TextField;

// One result row: its whole rectangle is its hit area.
class PaletteRow final : public QWidget {
    Q_OBJECT
  public:
    static constexpr double kHeight = 30;
    static constexpr double kInset = 10;
    static constexpr double kSectionWidth = 84;
    static constexpr double kSpacing = 12;

    PaletteRow(CommandPalette* palette, int index, const Command& command);
    int index() const { return index_; }
    bool isHighlighted() const;
    QString titleText() const { return title_; }
    QString sectionText() const { return section_; }
    QString shortcutText() const { return shortcut_; }
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    CommandPalette* palette_;
    int index_;
    QString title_;
    QString section_;
    QString shortcut_;
};

class CommandPalette : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kPanelWidth = 580;
    static constexpr int kPanelTop = 110;
    static constexpr int kSearchHeight = 48;
    static constexpr int kListHeight = 340;
    static constexpr int kPanelHeight = kSearchHeight + 1 + kListHeight;

    CommandPalette(std::vector<Command> commands, const QString& placeholder,
                   std::function<void()> onClose, QWidget* window);

    // The caller's command list changed; the highlight stays where it was,
    // even beyond the new results.
    void setCommands(std::vector<Command> commands);

    QString query() const;
    int highlighted() const { return highlighted_; }
    // The results as drawn: indices into the commands.
    const std::vector<std::size_t>& results() const { return results_; }
    TextField* field() const { return field_; }
    QScrollArea* list() const { return list_; }
    PaletteRow* row(int index) const;
    // The glass panel's rectangle in the palette's coordinates.
    QRect panelRect() const;

    // Runs the highlighted result: onClose, then its perform; nothing when none is highlighted.
    void run();
    // A click on row `index`: highlights it, then runs.
    void clickRow(int index);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void rebuild();
    void setHighlighted(int index);
    void close();
    void place();
    void applyFieldColours();

    std::vector<Command> commands_;
    std::function<void()> onClose_;
    std::vector<std::size_t> results_;
    int highlighted_ = 0;
    GlassPanel* panel_;
    TextField* field_;
    QScrollArea* list_;
    QWidget* rows_;
    QVBoxLayout* rowLayout_;
    std::vector<PaletteRow*> rowWidgets_;
    ContextFollower follower_;
};

}  // namespace palomir::design
