/*
 * Shows the first of several alternative widgets whose preferred width fits, and chooses again on
 * every resize. The alternatives become hidden children, and only the chosen one is shown, filling
 * the whole area.
 */
#include "palomir/design/fit_chooser.hpp"

#include <QResizeEvent>

namespace palomir::design {

FitChooser::FitChooser(std::vector<QWidget*> alternatives, QWidget* parent)
    : QWidget(parent), alternatives_(std::move(alternatives)) {
    for (QWidget* alternative : alternatives_) {
        alternative->setParent(this);
        alternative->hide();
    }
    chooseAgain();
}

// Order decides, so wider alternatives belong first: widths 300, 200, 100 with 250 available give
// index 1. With 50 nothing fits and the last one is taken.
std::size_t FitChooser::choose(const std::vector<int>& widths, int available) {
    for (std::size_t i = 0; i < widths.size(); ++i)
        if (widths[i] <= available) return i;
    return widths.empty() ? 0 : widths.size() - 1;
}

QSize FitChooser::sizeHint() const {
    return alternatives_.empty() ? QSize() : alternatives_.front()->sizeHint();
}

// Taken from the last alternative, so that a parent layout can shrink this widget below what the
// first one needs.
QSize FitChooser::minimumSizeHint() const {
    return alternatives_.empty() ? QSize() : alternatives_.back()->minimumSizeHint();
}

void FitChooser::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    chooseAgain();
}

void FitChooser::chooseAgain() {
    if (alternatives_.empty()) return;
    std::vector<int> widths;
    for (QWidget* alternative : alternatives_) widths.push_back(alternative->sizeHint().width());
    QWidget* next = alternatives_[choose(widths, width())];
    if (next != chosen_) {
        if (chosen_) chosen_->hide();
        chosen_ = next;
    }
    chosen_->setGeometry(rect());
    chosen_->show();
}

}  // namespace palomir::design
