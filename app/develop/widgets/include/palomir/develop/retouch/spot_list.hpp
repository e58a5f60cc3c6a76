#pragma once

// The retouch tool's list card: the header with the number of spots and the
// trash that removes them all, then one row per spot in document order (the
// mode's symbol, "Heal 1", "Clone 2" … numbered by position, a mark on
// painted spots, the eye that shows or hides it and the cross that removes
// it). A tap on a row selects its spot, or deselects it when it was
// selected. A short list showing five rows at most; a newly selected spot's
// row scrolls into view with the quick spring.
// Reads the develop model again on every change. GUI thread.

#include <QPointer>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "palomir/client/clock.hpp"
#include "palomir/develop/lists/short_list.hpp"
#include "palomir/develop/retouch/spot_mode.hpp"
#include "palomir/v1/document.pb.h"

class QLabel;

namespace palomir::design {
class IconButton;
}
namespace palomir::style {
class Animator;
class FrameTicker;
}  // namespace palomir::style

namespace palomir::develop {

class DevelopModel;
class SymbolButton;

class SpotRow final : public ShortListRow {
    Q_OBJECT
  public:
    SpotRow(DevelopModel& model, const palomir::v1::RetouchSpot& spot, int position, bool selected,
            QWidget* parent = nullptr);
    void setSpot(const palomir::v1::RetouchSpot& spot, int position, bool selected);

    const std::string& spotID() const { return rowID(); }
    SpotMode mode() const { return mode_; }
    // "Heal 1": the mode's title and the position from 1.
    QString label() const { return label_; }
    bool isPainted() const { return painted_; }
    SymbolButton* eye() const { return eye_; }
    SymbolButton* remove() const { return remove_; }
    // Where the painted mark lies, in the row's coordinates.
    QRectF paintedMark() const;

  protected:
    void clicked() override;
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void placeButtons();

    QPointer<DevelopModel> model_;
    SpotMode mode_ = SpotMode::heal;
    QString label_;
    bool painted_ = false;
    SymbolButton* eye_;
    SymbolButton* remove_;
};

class SpotList final : public ShortList {
    Q_OBJECT
  public:
    static constexpr int kVisibleRows = 5;

    explicit SpotList(DevelopModel& model, QWidget* parent = nullptr);
    ~SpotList() override;

    // The clock the scrolling runs on; the system clock unless set.
    void setClock(client::Clock& clock);

    const std::vector<SpotRow*>& rows() const { return rows_; }
    QLabel* count() const { return count_; }
    design::IconButton* removeAll() const { return removeAll_; }
    QWidget* start() const { return start_; }
    // Whether a scroll to a newly selected row is on its way.
    bool isRevealing() const;

  private:
    void refresh();
    void reveal() override;

    QPointer<DevelopModel> model_;
    client::SystemClock systemClock_;
    std::unique_ptr<style::FrameTicker> ticker_;
    std::unique_ptr<style::Animator> scrolling_;
    QLabel* count_;
    design::IconButton* removeAll_;
    QWidget* start_;
    std::vector<SpotRow*> rows_;
    std::optional<std::string> shownSelection_;
    bool revealing_ = false;
};

}  // namespace palomir::develop
