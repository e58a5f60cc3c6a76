#pragma once

// The confirmation of a pending removal of photos: while the library model
// holds one, and while the view it is attached to is visible, the window's
// sheet presenter shows a confirmation card telling how many photos go and,
// when some lie in the copies folder, that their files are deleted. Keep is
// the default button (Return), Escape keeps too; confirming clears the
// pending removal first and then removes the photos. Views that carry one
// each (the library screen, the filmstrip) never show two cards for one
// removal, as only a visible host presents. GUI thread.

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <optional>

#include "palomir/design/notices.hpp"
#include "palomir/design/sheet_presenter.hpp"
#include "palomir/library/library_model.hpp"

namespace palomir::library {

class RemovalConfirmation : public QObject {
    Q_OBJECT
  public:
    // Attaches a confirmation to `host`, which owns it.
    static RemovalConfirmation* apply(QWidget* host, LibraryModel& model);

    // The card this confirmation shows now, if any.
    design::ConfirmationCard* card() const;

    // The card for a removal, with the actions a click takes.
    static design::ConfirmationCard* makeCard(const LibraryModel::Removal& removal,
                                              LibraryModel& model);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    RemovalConfirmation(QWidget* host, LibraryModel& model);
    void refresh();
    design::SheetPresenter* presenter() const;
    void sheetEnded();

    QWidget* host_;
    QPointer<LibraryModel> model_;
    QPointer<design::ConfirmationCard> card_;
    std::optional<LibraryModel::Removal> shown_;
    QPointer<design::SheetPresenter> presenter_;
    bool replacing_ = false;
};

}  // namespace palomir::library
