#pragma once

// The small form in which the user types a crop ratio of their own, width
// and height, shown in a popover by the crop options. It only collects and
// checks the two numbers; its enter action receives them as typed. The
// fields read and write numbers with up to two fraction digits in the
// widget's locale and are written again when the locale changes. GUI thread.

#include <QWidget>
#include <functional>
#include <optional>

#include "palomir/develop/crop_proportion.hpp"

class QLabel;
class QLineEdit;
class QPushButton;

namespace palomir::develop {

class CustomRatioForm : public QWidget {
    Q_OBJECT
  public:
    using Enter = std::function<void(double width, double height)>;

    // Prefilled from a ratio `proportion` in the orientation shown on screen;
    // empty for free and original.
    CustomRatioForm(const CropProportion& proportion, Enter enter, QWidget* parent = nullptr);

    QLineEdit* widthField() const { return widthField_; }
    QLineEdit* heightField() const { return heightField_; }
    QPushButton* useButton() const { return use_; }

    // The numbers in the fields; none where a field is empty or unreadable.
    std::optional<double> width() const;
    std::optional<double> height() const;

    // A number with 0 to 2 fraction digits in `locale`, without grouping.
    static QString format(double value, const QLocale& locale);

  protected:
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void follow();
    void useNumbers();
    std::optional<double> read(const QLineEdit* field) const;

    Enter enter_;
    QLabel* title_ = nullptr;
    QLabel* colon_ = nullptr;
    QLineEdit* widthField_ = nullptr;
    QLineEdit* heightField_ = nullptr;
    QPushButton* use_ = nullptr;
    // The numbers as last read, to write them again in a new locale.
    std::optional<double> shownWidth_;
    std::optional<double> shownHeight_;
};

}  // namespace palomir::develop
