#pragma once

// The selection panel's merge section: one button for each merge kind, in
// the order noise, exposure, light trails, night sky, focus, panorama, three
// to a row. A button opens the merge flow of the photos the commands act on
// for its kind, and nothing else. With fewer than two photos acted on the
// buttons are dimmed to half and take no clicks, and a line below says a
// merge needs two photos. Follows the library model's acted-on count
// whenever it changes. GUI thread; the model outlives it.

#include <QPointer>
#include <QWidget>
#include <vector>

#include "palomir/library/library_model.hpp"

namespace palomir::design {
class TextLabel;
}

namespace palomir::library {

class MergeKindButton;

class MergeButtons final : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kColumns = 3;
    static constexpr double kGridSpacing = 6;
    static constexpr double kSpacing = 8;
    static constexpr double kColumnMinimumWidth = 10;

    explicit MergeButtons(LibraryModel& model, QWidget* parent = nullptr);

    // Two or more photos are acted on.
    bool isActive() const { return enabled_; }
    const std::vector<MergeKindButton*>& buttons() const { return buttons_; }
    QWidget* grid() const { return grid_; }
    // The line asking for two photos; hidden while the buttons work.
    design::TextLabel* needsTwo() const { return needsTwo_; }

  private:
    void follow();

    QPointer<LibraryModel> model_;
    QWidget* grid_ = nullptr;
    std::vector<MergeKindButton*> buttons_;
    design::TextLabel* needsTwo_ = nullptr;
    bool enabled_ = false;
};

}  // namespace palomir::library
