#pragma once

// The settings tabs rebuild parts of themselves when their model changes: a
// holder widget whose one content is replaced whole. GUI thread.

class QVBoxLayout;
class QWidget;

namespace palomir::settings {

// A new empty holder (a column without margins or spacing), added to
// `column` when one is given.
QWidget* makeHolder(QVBoxLayout* column = nullptr);

// Hides and lets go of the holder's current content and gives it a new one,
// laid out as a column with `spacing` and no margins, which it returns.
QVBoxLayout* replaceContent(QWidget* holder, int spacing);

}  // namespace palomir::settings
