#pragma once

// The enhance drawer: the catalogue's quality adjustments shown as the
// inspector's own adjustment blocks, so that they are switched on, set,
// folded and reset from the drawer; the drawer adds no control of its own.
// Beside it, the pieces every drawer column is made of: the title in the
// section-label style, the hairline, and the rule for when a drawer answers
// at all. GUI thread.

#include <QPointer>
#include <QWidget>
#include <memory>
#include <vector>

#include "palomir/client/clock.hpp"
#include "palomir/client/localized_text.hpp"
#include "palomir/design/labels.hpp"
#include "palomir/develop/parts/drawer_panel.hpp"
#include "palomir/style/frame_ticker.hpp"

class QScrollArea;
class QVBoxLayout;

namespace palomir::develop {

class AdjustmentBlock;

// A drawer is disabled without a document, then while compare shows the
// before picture, then while a tool other than edit is active; the later
// tests are not consulted when an earlier one holds.
bool drawerIsDisabled(const DevelopModel& model);

// One line in the section-label style (caption font, tracked, upper case) in
// an ink of the theme, vertically centred, resolved when drawn.
class SectionLabel final : public QWidget {
    Q_OBJECT
  public:
    SectionLabel(client::LocalizedText text, design::InkRole ink, QWidget* parent = nullptr);
    // The text as drawn (upper-cased).
    QString shownText() const;
    void setInk(design::InkRole ink);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    client::LocalizedText text_;
    design::InkRole ink_;
    design::ContextFollower follower_;
};

// A rule one point high across the drawer in the theme's hairline.
class Hairline final : public QWidget {
    Q_OBJECT
  public:
    explicit Hairline(QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    design::ContextFollower follower_;
};

// A frame ticker given from outside, or one of the view's own on the system
// clock.
class DrawerTicker {
  public:
    explicit DrawerTicker(style::FrameTicker* given);
    style::FrameTicker& get() const { return *ticker_; }

  private:
    std::unique_ptr<client::SystemClock> clock_;
    std::unique_ptr<style::FrameTicker> own_;
    style::FrameTicker* ticker_;
};

class EnhanceDrawer final : public DrawerPanel {
    Q_OBJECT
  public:
    static constexpr double kTitleHeight = 40;
    static constexpr double kInset = 14;
    static constexpr double kBlockSpacing = 14;
    static constexpr double kListPadding = 12;

    // Blocks fold on `ticker`, or on a ticker of the drawer's own.
    explicit EnhanceDrawer(DevelopModel& model, QWidget* parent = nullptr,
                           style::FrameTicker* ticker = nullptr);
    ~EnhanceDrawer() override;

    SectionLabel* title() const { return title_; }
    // The list of blocks; null when the catalogue has no quality group.
    QScrollArea* list() const { return list_; }
    const std::vector<AdjustmentBlock*>& blocks() const { return blocks_; }

  private:
    void rebuild();
    void refreshEnabled();

    DrawerTicker ticker_;
    QVBoxLayout* column_;
    SectionLabel* title_;
    QScrollArea* list_ = nullptr;
    std::vector<AdjustmentBlock*> blocks_;
};

}  // namespace palomir::develop
