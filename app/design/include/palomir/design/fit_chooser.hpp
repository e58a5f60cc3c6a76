#pragma once

// Shows the first of its alternatives whose width hint fits its own width,
// or the last when none does, and chooses again on every resize. GUI thread.

#include <QWidget>
#include <vector>

namespace palomir::design {

class FitChooser : public QWidget {
    Q_OBJECT
  public:
    // Takes ownership of the alternatives, widest first.
    FitChooser(std::vector<QWidget*> alternatives, QWidget* parent = nullptr);

    QWidget* chosen() const { return chosen_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The index of the first width that fits in `available`; the last when none does.
    static std::size_t choose(const std::vector<int>& widths, int available);

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void chooseAgain();

    std::vector<QWidget*> alternatives_;
    QWidget* chosen_ = nullptr;
};

}  // namespace palomir::design
