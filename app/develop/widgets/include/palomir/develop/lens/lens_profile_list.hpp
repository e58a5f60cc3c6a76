#pragma once

// The pieces of the lens profile manager's lists: the search rule both lists
// share, the details line of a profile, a profile row with its delete
// button, and the divider every row but the first carries. Names of profiles,
// lenses, cameras and files are data: shown as plain text, never looked up.
// GUI thread for the widgets; the functions on any thread.

#include <QLocale>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>

#include "palomir/v1/lens_profile_service.pb.h"

namespace palomir::develop {

// True when every word of `search` (lower-cased, split at U+0020 only, empty
// pieces dropped) is contained in at least one lower-cased field; with no
// words, true. Both sides are compared in their canonical composed form, so
// equivalent spellings match; accents are never folded away.
bool searchMatches(const QString& search, const QStringList& fields);

// The fields the profile search looks in: name, file name, lenses, cameras.
QStringList profileSearchFields(const v1::LensProfile& profile);

// The focal range ("24–70 mm", "50 mm", none without a minimum), the kinds
// ("RAW · JPEG") and the first two cameras, empty parts left out, joined by
// a wide middle dot. Numbers in `locale`, with at most one fraction digit.
QString profileDetails(const v1::LensProfile& profile, const QLocale& locale);

// A tooltip showing `text` as written, even when it looks like markup.
QString plainToolTip(const QString& text);

// A list row: padded 14 left and right and 10 top and bottom; from the
// second position on, a one-point hairline lies over its top edge, 14 points
// in from each side.
class ListRow : public QWidget {
    Q_OBJECT
  public:
    static constexpr double kInset = 14;
    static constexpr double kVerticalPadding = 10;

    ListRow(int index, QWidget* parent = nullptr);
    int index() const { return index_; }
    bool hasDivider() const { return index_ > 0; }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    int index_;
};

class ProfileRow final : public ListRow {
    Q_OBJECT
  public:
    // `onDelete` gets the row's profile as it was when the button was pressed.
    ProfileRow(const v1::LensProfile& profile, int index, const QLocale& locale,
               std::function<void(const v1::LensProfile&)> onDelete, QWidget* parent = nullptr);
    const v1::LensProfile& profile() const { return profile_; }
    // The texts of the column, top to bottom.
    QStringList shownTexts() const;
    QWidget* deleteButton() const { return delete_; }

  private:
    v1::LensProfile profile_;
    QWidget* delete_ = nullptr;
};

}  // namespace palomir::develop
