#pragma once

// The library screen's left column: the sources the photo list narrows to
// (all, picked and missing photos, every folder indented by its nesting,
// every camera and tag, each with its count in the locale's digits), a
// hairline, and a foot bar with the screen's own view and the import button.
// A click writes the row's source into the model's filter; a folder row's
// context menu switches the adding of new files, shows the folder in the
// file manager and asks to remove the folder, which a confirmation card
// on the window's sheet presenter confirms. The sidebar keeps nothing of its
// own: it redraws whenever the model's sources, filter or folder removal
// change. GUI thread.

#include <QListView>
#include <QMenu>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>
#include <memory>

#include "palomir/design/file_reveal.hpp"
#include "palomir/design/labels.hpp"
#include "palomir/design/notices.hpp"
#include "palomir/library/library_model.hpp"
#include "palomir/library/library_sidebar_rows.hpp"

namespace palomir::design {
class IconButton;
class SheetPresenter;
}  // namespace palomir::design

namespace palomir::library {

// Paints the sidebar's section titles and source rows.
class SidebarDelegate final : public QStyledItemDelegate {
    Q_OBJECT
  public:
    static constexpr double kRowHeight = 25;
    static constexpr double kRowSpacing = 1;
    static constexpr double kSectionSpacing = 18;
    static constexpr double kPadding = 14;

    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class LibrarySidebar final : public QWidget {
    Q_OBJECT
  public:
    // `foot` (taken over; may be null) sits at the start of the foot bar;
    // folders are shown in the file manager through `reveal`.
    LibrarySidebar(LibraryModel& model, QWidget* foot,
                   std::shared_ptr<design::FileReveal> reveal = design::FileReveal::desktop(),
                   QWidget* parent = nullptr);

    QListView* list() const { return list_; }
    SidebarRowsModel* rows() const { return rows_; }
    design::IconButton* importButton() const { return import_; }
    // The confirmation card that shows, if any.
    design::ConfirmationCard* removalCard() const { return card_; }
    // The list row of the folder with this path, or -1.
    int folderRow(const QString& path) const;

    // Called with the folder's path when no file manager could show it, so
    // that the library can say so: the menu's press did nothing otherwise.
    using RevealFailed = std::function<void(const QString& folder)>;
    void setOnRevealFailed(RevealFailed failed) { revealFailed_ = std::move(failed); }
    // What shows folders from now on (tests record with their own).
    void setReveal(std::shared_ptr<design::FileReveal> reveal) { reveal_ = std::move(reveal); }

    // The folder row's context menu, built for `folder` now.
    static QMenu* folderMenu(const palomir::v1::Folder& folder, LibraryModel& model,
                             const std::shared_ptr<design::FileReveal>& reveal, QWidget* parent,
                             const RevealFailed& revealFailed = {});
    // The confirmation card of a pending folder removal.
    static design::ConfirmationCard* removalCardFor(const LibraryModel::FolderRemoval& removal,
                                                    LibraryModel& model);

  protected:
    bool event(QEvent* event) override;

  private:
    void refreshRows();
    void refreshRemoval();
    void clicked(const QModelIndex& index);
    void showMenu(const QPoint& at);
    void sheetEnded();

    QPointer<LibraryModel> model_;
    std::shared_ptr<design::FileReveal> reveal_;
    RevealFailed revealFailed_;
    QListView* list_;
    SidebarRowsModel* rows_;
    design::IconButton* import_;
    QPointer<design::ConfirmationCard> card_;
    QPointer<design::SheetPresenter> presenter_;
    // Our card was presented and its removal is pending.
    bool presenting_ = false;
    design::ContextFollower follower_;
};

}  // namespace palomir::library
