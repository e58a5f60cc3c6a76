#pragma once

// Wrapping labels of the shell's cards are given their width and the height
// of their lines outright, so a card's size never depends on how a layout
// guesses the shape of wrapped text. GUI thread.

#include <QLabel>

namespace palomir::shell {

// `label` exactly `width` points wide and as tall as its wrapped lines.
inline void fitWrapped(QLabel* label, double width) {
    const int w = int(width);
    label->setFixedWidth(w);
    label->setFixedHeight(label->heightForWidth(w));
}

}  // namespace palomir::shell
