#pragma once

// The develop context line of the top bar: the open version's name with its
// format badge, the camera, and the capture summary, in the first of three
// forms that fits the width it is given (all three; without the camera; the
// name alone), each text on one line. Nothing shows while the model has no
// details of the version. The numbers follow the window's locale. GUI thread.

#include <QLocale>
#include <QPointer>
#include <QWidget>
#include <optional>

#include "palomir/design/labels.hpp"

namespace palomir::design {
class FitChooser;
}

namespace palomir::develop {

class DevelopModel;

class DevelopContext : public QWidget {
    Q_OBJECT
  public:
    static constexpr double kSpacing = 12;
    static constexpr double kTitleSpacing = 7;

    explicit DevelopContext(DevelopModel& model, QWidget* parent = nullptr);

    // The forms, widest first; none while there are no details.
    design::FitChooser* chooser() const { return chooser_; }
    // The index of the form shown (0 all, 1 without the camera, 2 the name
    // alone); none while nothing shows.
    std::optional<int> shownForm() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void rebuild();

    QPointer<DevelopModel> model_;
    design::FitChooser* chooser_ = nullptr;
    QLocale locale_;
    design::ContextFollower follower_;
};

}  // namespace palomir::develop
