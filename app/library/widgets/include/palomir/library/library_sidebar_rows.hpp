#pragma once

// The rows of the library sidebar as plain values: the section titles and
// the source rows (All, Picked, Missing, every folder indented by its depth,
// every camera and tag) with their counts, highlight, help texts and what a
// click does; and the item model the sidebar's list reads them through.
// Folder, camera and tag names are data: they are shown verbatim. GUI thread
// for the item model; the functions are pure.

#include <QAbstractListModel>
#include <QLocale>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "palomir/library/library_filter.hpp"
#include "palomir/library/library_model.hpp"

namespace palomir::library {

struct SidebarRow {
    enum class Kind { section, source };
    // All and Picked set the source to all and then their flag choice; a
    // source row chooses its source, or all again when it is highlighted.
    enum class Action { none, all, picked, source };

    Kind kind = Kind::source;
    // The section's title, or the row's title (verbatim for names).
    QString title;
    std::int64_t count = 0;
    bool selected = false;
    // Points at the leading side, besides the row's own padding.
    double indent = 0;
    // A folder whose files cannot be reached.
    bool away = false;
    // The tooltip as plain text; empty for none.
    QString help;
    Action action = Action::none;
    LibrarySource source;
    // The folder of a folder row.
    std::optional<palomir::v1::Folder> folder;

    friend bool operator==(const SidebarRow& a, const SidebarRow& b);
};

// The last component of a folder's path.
QString folderName(const QString& path);

// Every row of the sidebar, sections in order Library, Folders, Cameras, Tags
// (the last three only when they have rows).
std::vector<SidebarRow> sidebarRows(const LibraryModel::Sources& sources,
                                    const LibraryFilter& filter);

// Applies a click on `row` to the model's filter: All and Picked change the
// source and then the flag choice, in two changes; a source row changes the
// source in one, keeping the flag choice.
void clickRow(const SidebarRow& row, LibraryModel& model);

// The rows as a flat list for a QListView.
class SidebarRowsModel final : public QAbstractListModel {
    Q_OBJECT
  public:
    enum Role {
        kindRole = Qt::UserRole + 1,
        countRole,
        selectedRole,
        indentRole,
        awayRole,
    };

    using QAbstractListModel::QAbstractListModel;

    const std::vector<SidebarRow>& rows() const { return rows_; }
    // Replaces every row (a reset when anything differs).
    void setRows(std::vector<SidebarRow> rows);
    // The count text in `locale`, as the rows show it.
    void setLocale(const QLocale& locale);
    const QLocale& locale() const { return locale_; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

  private:
    std::vector<SidebarRow> rows_;
    QLocale locale_;
};

}  // namespace palomir::library
