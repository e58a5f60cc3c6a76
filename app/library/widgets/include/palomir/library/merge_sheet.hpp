#pragma once

// The merge sheet: over the whole window, a scrim (white at 0.4 by day,
// black at 0.35 at night) and, centred on it, a card of window glass 740
// wide: the title and explanation, then by the merging's phase a finding
// line, the failure of the finding, the line that no merge was found, or one
// row per group in a list at most 520 high; below, the failure of the last
// start, Cancel and the start button with the count of groups to merge.
//
// A click on the scrim, Cancel and Escape cancel the merging; Return presses
// the start button while it is enabled (groups to merge, the phase ready, no
// start in flight). A start runs in a scope kept on the library model, so a
// start under way completes when the sheet goes; the merging itself closes
// the sheet once every group started. The sheet holds the merging while it
// lives, so it may fade out after the model let go. GUI thread; the library
// model and the ticker outlive the sheet.

#include <QPointer>
#include <QWidget>
#include <map>
#include <memory>

#include "palomir/library/library_model.hpp"
#include "palomir/library/merging.hpp"
#include "palomir/style/frame_ticker.hpp"

class QScrollArea;
class QVBoxLayout;

namespace palomir::design {
class GlassPanel;
class PrimaryButton;
class SecondaryButton;
class TextLabel;
}  // namespace palomir::design

namespace palomir::library {

class MergeGroupRow;

class MergeSheet final : public QWidget {
    Q_OBJECT
  public:
    static constexpr double kCardWidth = 740;
    static constexpr double kPadding = 24;
    static constexpr double kSpacing = 16;
    static constexpr double kRadius = 16;
    static constexpr double kListHeight = 520;
    static constexpr double kRowSpacing = 10;
    // The card's drop shadow: radius 30, 14 down.
    static constexpr int kShadowSide = 30;
    static constexpr int kShadowTop = 16;
    static constexpr int kShadowBottom = 44;

    MergeSheet(LibraryModel& library, Merging& merging, style::FrameTicker& ticker,
               QWidget* parent = nullptr);
    ~MergeSheet() override;

    // The scrim's colour on the ground.
    static QColor scrimColor(bool day);

    // What shows, for tests and the look program.
    QWidget* card() const;
    design::GlassPanel* glass() const { return glass_; }
    design::SecondaryButton* cancelButton() const { return cancel_; }
    design::PrimaryButton* startButton() const { return start_; }
    bool isStarting() const { return starting_; }
    // The body's own widget: the finding line, the failure, the none line or
    // the list of rows.
    QWidget* body() const { return body_; }
    QScrollArea* list() const { return list_; }
    std::vector<MergeGroupRow*> rows() const;
    MergeGroupRow* row(int id) const;
    // The footer's failure text; empty without one.
    QString footerFailure() const;

  protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void refreshBody();
    void refreshRows();
    void refreshFooter();
    void fitList();
    void cancel();
    void startMerging();
    void startEnded();
    bool onScrim(const QPoint& point) const;

    QPointer<LibraryModel> library_;
    std::shared_ptr<Merging> merging_;
    style::FrameTicker& ticker_;
    design::GlassPanel* glass_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    QWidget* body_ = nullptr;
    Merging::Phase::Kind bodyPhase_ = Merging::Phase::Kind::finding;
    bool bodyShown_ = false;
    bool bodyHasRows_ = false;
    QScrollArea* list_ = nullptr;
    QVBoxLayout* rowsLayout_ = nullptr;
    std::map<int, MergeGroupRow*> rows_;
    QWidget* footerFailure_ = nullptr;
    design::TextLabel* footerText_ = nullptr;
    design::SecondaryButton* cancel_ = nullptr;
    design::PrimaryButton* start_ = nullptr;
    bool starting_ = false;
    bool pressedOnScrim_ = false;
};

}  // namespace palomir::library
