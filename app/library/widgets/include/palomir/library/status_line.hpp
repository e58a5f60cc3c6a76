#pragma once

// The library's line of counts in the top bar: how many photos the filter
// shows and how many of them are selected, with the running import's
// progress in front while the model follows one. The counts give way when
// space is short (both, then the one that matters most, then nothing); the
// import's progress always keeps its full size. Read-only: it calls only the
// model's getters and redraws when the total, the selection or the import
// change. GUI thread.

#include <QLabel>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <vector>

#include "palomir/library/library_model.hpp"

namespace palomir::design {
class FitChooser;
class Spinner;
}  // namespace palomir::design

namespace palomir::style {
class FrameTicker;
class ProgressBar;
}  // namespace palomir::style

namespace palomir::library {

class LibraryContext final : public QWidget {
    Q_OBJECT
  public:
    // Which of the counts' alternatives shows.
    enum class Counts { both, one, none };

    LibraryContext(LibraryModel& model, style::FrameTicker& ticker, QWidget* parent = nullptr);

    // The import's progress; hidden without an import.
    QWidget* importPiece() const { return import_; }
    style::ProgressBar* progressBar() const { return bar_; }
    design::Spinner* spinner() const { return spinner_; }
    QString importText() const;
    design::FitChooser* counts() const { return counts_; }
    Counts shownCounts() const;
    // The texts of the alternative that shows, in order.
    QStringList shownTexts() const;

  private:
    void refreshImport();
    void refreshCounts();

    QPointer<LibraryModel> model_;
    QWidget* import_;
    QWidget* barFrame_;
    style::ProgressBar* bar_;
    QWidget* spinnerFrame_;
    design::Spinner* spinner_;
    QLabel* importLabel_;
    QWidget* countsHolder_;
    design::FitChooser* counts_ = nullptr;
};

}  // namespace palomir::library
