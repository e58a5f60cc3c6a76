#pragma once

// The library screen's small notices: the arrival notice (how many photos
// just arrived, with a dismiss button), the import notice (what an import
// brought, with its duplicates and failures on demand), the empty library (a card with the
// import button, in fixed colours on every ground), the nothing-shown message
// (for the filter, or the open lens) and the missing-photos card, whose
// removal goes through a confirmation on the window's sheet presenter. None
// reads the library model: each gets plain values and closures. GUI thread.

#include <QAbstractButton>
#include <QLabel>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "palomir/design/labels.hpp"
#include "palomir/design/notices.hpp"
#include "palomir/library/import_result.hpp"
#include "palomir/library/library_lens.hpp"

namespace palomir::design {
class IconButton;
}  // namespace palomir::design

namespace palomir::library {

// A button that draws only its label on a filled shape: a capsule, or a
// rounded rectangle of `radius`.
class LabelButton final : public QAbstractButton {
    Q_OBJECT
  public:
    using Colour = std::function<QColor(const style::Theme&)>;
    // radius < 0: a capsule.
    LabelButton(const QString& text, double padding, double height, double radius, Colour fill,
                Colour ink, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    QColor fillColour() const;
    QColor inkColour() const;

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    double padding_;
    double height_;
    double radius_;
    Colour fill_;
    Colour ink_;
    design::ContextFollower follower_;
};

class ArrivalNotice final : public QWidget {
    Q_OBJECT
  public:
    ArrivalNotice(std::int64_t count, std::function<void()> onDismiss, QWidget* parent = nullptr);
    design::IconButton* dismissButton() const { return dismiss_; }
    QString text() const;

  private:
    design::IconButton* dismiss_;
    QLabel* text_;
};

// The end of an import: one line of how many photos arrived, how many were in
// the library already and how many could not be imported, a button that
// shows which (each file's name with the file it matched or the reason it
// failed, at most kShownItems, then how many more) and one that dismisses it.
class ImportNotice final : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kShownItems = 8;

    ImportNotice(const ImportResult& result, std::function<void()> onDismiss,
                 QWidget* parent = nullptr);
    QString summary() const;
    // Absent when the import has nothing to tell beyond its count.
    QAbstractButton* detailsButton() const { return details_; }
    design::IconButton* dismissButton() const { return dismiss_; }
    // The lines the details show, in order: duplicates first, then failures.
    QStringList detailLines() const { return lines_; }
    bool showsDetails() const;

    // The texts, as the notice writes them.
    static QString summaryText(const ImportResult& result);
    static QStringList detailTexts(const ImportResult& result);

  private:
    QLabel* summary_;
    QAbstractButton* details_ = nullptr;
    design::IconButton* dismiss_;
    QWidget* list_ = nullptr;
    QStringList lines_;
};

class EmptyLibrary final : public QWidget {
    Q_OBJECT
  public:
    // The capsule and its text keep these colours whatever the theme.
    static QColor buttonFill() { return QColor(242, 207, 29); }
    static QColor buttonInk() { return QColor(22, 22, 15); }

    explicit EmptyLibrary(std::function<void()> onImport, QWidget* parent = nullptr);
    LabelButton* importButton() const { return import_; }

  private:
    LabelButton* import_;
};

class NothingShown final : public QWidget {
    Q_OBJECT
  public:
    explicit NothingShown(std::optional<LibraryLens::Kind> lens, QWidget* parent = nullptr);
    QString message() const;
    // The message's key for the lens shown (or none).
    static QString messageKey(std::optional<LibraryLens::Kind> lens);

  private:
    QLabel* message_;
};

class MissingPhotos final : public QWidget {
    Q_OBJECT
  public:
    MissingPhotos(std::int64_t count, std::function<void()> onRemove, QWidget* parent = nullptr);
    LabelButton* removeButton() const { return remove_; }
    // The confirmation is presented.
    bool confirms() const { return confirms_; }
    design::ConfirmationCard* confirmation() const { return card_; }

  private:
    void confirm();
    void setConfirms(bool confirms);
    void sheetEnded();

    std::int64_t count_;
    std::function<void()> onRemove_;
    LabelButton* remove_;
    bool confirms_ = false;
    QPointer<design::ConfirmationCard> card_;
};

}  // namespace palomir::library
