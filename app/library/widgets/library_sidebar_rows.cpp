/*
 * Builds the sidebar as a flat list of rows from the library's counts and the current filter, and
 * turns a click on a row back into a filter change. sidebarRows works out titles, counts and
 * highlights in one pass, and SidebarRowsModel keeps the result and hands it to Qt views by role.
 * Rows are never edited in place: a change of filter or counts needs a fresh list passed to
 * setRows, which drops it if nothing differs.
 */
#include "palomir/library/library_sidebar_rows.hpp"

#include <QFileInfo>
#include <QTextDocument>

#include "palomir/library/library_view_text.hpp"

namespace palomir::library {

namespace {

// Multiplied by a folder's depth, so a folder at depth 2 is indented by 20.
constexpr double kIndentPerDepth = 10;

SidebarRow section(const char* key) {
    SidebarRow row;
    row.kind = SidebarRow::Kind::section;
    row.title = viewString(QString::fromLatin1(key));
    return row;
}

// A row that chooses its source, highlighted while the filter shows it.
SidebarRow sourceRow(QString title, std::int64_t count, LibrarySource source,
                     const LibraryFilter& filter) {
    SidebarRow row;
    row.title = std::move(title);
    row.count = count;
    // Must come before the move below, which leaves source without a dependable value.
    row.selected = filter.source == source;
    row.action = SidebarRow::Action::source;
    row.source = std::move(source);
    return row;
}

}  // namespace

// Protobuf messages have no equality operator, so folders are compared by their serialized bytes.
// Presence is compared first, so the second folder holds a value whenever it is dereferenced.
bool operator==(const SidebarRow& a, const SidebarRow& b) {
    const bool sameFolder =
        a.folder.has_value() == b.folder.has_value() &&
        (!a.folder || a.folder->SerializeAsString() == b.folder->SerializeAsString());
    return a.kind == b.kind && a.title == b.title && a.count == b.count &&
           a.selected == b.selected && a.indent == b.indent && a.away == b.away &&
           a.help == b.help && a.action == b.action && a.source == b.source && sameFolder;
}

// The last part of the path: "/photos/2021" gives "2021". A path without one, such as "/" or one
// ending in a slash, is shown whole, so a row never gets an empty title from a non-empty path.
QString folderName(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    return name.isEmpty() ? path : name;
}

std::vector<SidebarRow> sidebarRows(const LibraryModel::Sources& sources,
                                    const LibraryFilter& filter) {
    std::vector<SidebarRow> rows;
    // The first two rows share the source "all" and differ only in their flags. Once a folder,
    // camera or tag is the source, neither of them is highlighted.
    const bool showsAll = filter.source.kind() == LibrarySource::Case::all;

    rows.push_back(section("library.sidebar.library"));
    SidebarRow all;
    all.title = viewString(QStringLiteral("library.sidebar.all"));
    all.count = sources.total;
    all.selected = showsAll && filter.flags == FlagFilter::all;
    all.action = SidebarRow::Action::all;
    rows.push_back(all);
    SidebarRow picked;
    picked.title = viewString(QStringLiteral("library.sidebar.picked"));
    picked.count = sources.picked;
    picked.selected = showsAll && filter.flags == FlagFilter::picked;
    picked.action = SidebarRow::Action::picked;
    rows.push_back(picked);
    // With a count of zero there is no such row, even while the filter still has the missing
    // photos as its source.
    if (sources.missing >= 1) {
        rows.push_back(sourceRow(viewString(QStringLiteral("library.sidebar.missing")),
                                 sources.missing, LibrarySource::missing(), filter));
    }

    if (!sources.folders.empty()) {
        rows.push_back(section("library.sidebar.folders"));
        const std::map<std::string, int> depths = sources.folderDepths();
        for (const palomir::v1::Folder& folder : sources.folders) {
            const QString path = QString::fromStdString(folder.path());
            SidebarRow row = sourceRow(folderName(path), folder.versions_with_subfolders(),
                                       LibrarySource::folder(path), filter);
            const auto depth = depths.find(folder.path());
            // A folder that the depth map does not list is treated as top level, with no indent.
            row.indent = kIndentPerDepth * (depth == depths.end() ? 0 : depth->second);
            row.away = !folder.present();
            const palomir::v1::FolderAdditions additions = folder.additions();
            // Being away wins over the additions setting: an absent folder with additions off gets
            // only the "away" text.
            if (row.away) {
                row.help = viewString(QStringLiteral("library.sidebar.folderAway %@"), {path});
            } else if (additions == palomir::v1::FOLDER_ADDITIONS_OFF ||
                       additions == palomir::v1::FOLDER_ADDITIONS_OFF_ABOVE) {
                row.help = viewString(QStringLiteral("library.sidebar.folderNotAdding %@"), {path});
            } else {
                row.help = path;
            }
            // The whole message takes part in the row comparison, so a change in it that no title
            // or count shows still makes setRows reset the model.
            row.folder = folder;
            rows.push_back(std::move(row));
        }
    }
    if (!sources.cameras.empty()) {
        rows.push_back(section("library.sidebar.cameras"));
        for (const palomir::v1::EquipmentCount& camera : sources.cameras) {
            const QString name = QString::fromStdString(camera.name());
            SidebarRow row =
                sourceRow(name, camera.versions(), LibrarySource::camera(name), filter);
            // The whole name, however the row shortens it.
            row.help = name;
            rows.push_back(std::move(row));
        }
    }
    if (!sources.tags.empty()) {
        rows.push_back(section("library.sidebar.tags"));
        for (const palomir::v1::TagCount& tag : sources.tags) {
            const QString name = QString::fromStdString(tag.name());
            SidebarRow row = sourceRow(name, tag.versions(), LibrarySource::tag(name), filter);
            row.help = name;
            rows.push_back(std::move(row));
        }
    }
    return rows;
}

void clickRow(const SidebarRow& row, LibraryModel& model) {
    switch (row.action) {
        case SidebarRow::Action::none:
            return;
        case SidebarRow::Action::all:
        case SidebarRow::Action::picked: {
            // Two changes, each reloading when it alters the filter.
            LibraryFilter filter = model.filter();
            filter.source = LibrarySource::all();
            model.setFilter(filter);
            // Read again so that the second change builds on what the model holds after the first
            // one.
            filter = model.filter();
            filter.flags =
                row.action == SidebarRow::Action::all ? FlagFilter::all : FlagFilter::picked;
            model.setFilter(filter);
            return;
        }
        case SidebarRow::Action::source: {
            LibraryFilter filter = model.filter();
            // Clicking the row of the current source switches it off: with a tag as source, a
            // second click returns to all. The flags stay as they are, so a picked-only filter
            // carries over to the new source.
            filter.source = filter.source == row.source ? LibrarySource::all() : row.source;
            model.setFilter(filter);
            return;
        }
    }
}

// A reset makes views drop their selection and current index, so equal rows must return before it
// starts.
void SidebarRowsModel::setRows(std::vector<SidebarRow> rows) {
    if (rows == rows_) return;
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

void SidebarRowsModel::setLocale(const QLocale& locale) {
    if (locale == locale_) return;
    locale_ = locale;
    // An empty model has no first or last index to report.
    if (!rows_.empty()) emit dataChanged(index(0), index(int(rows_.size()) - 1), {Qt::DisplayRole});
}

int SidebarRowsModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: a valid parent is itself a row, and rows have no children.
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant SidebarRowsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= int(rows_.size())) return {};
    const SidebarRow& row = rows_[std::size_t(index.row())];
    switch (role) {
        case Qt::DisplayRole:
            return row.title;
        case Qt::ToolTipRole:
            // Always rich text with the plain text escaped, so a name with
            // "<" or "&" shows as written.
            return row.help.isEmpty()
                       ? QVariant()
                       : QVariant(Qt::convertFromPlainText(row.help, Qt::WhiteSpaceNoWrap));
        case Qt::AccessibleTextRole:
            return row.title;
        case kindRole:
            return int(row.kind);
        case countRole:
            // Section rows answer with an invalid QVariant, which a delegate can tell apart from a
            // count of zero.
            return row.kind == SidebarRow::Kind::source
                       ? QVariant(locale_.toString(qlonglong(row.count)))
                       : QVariant();
        case selectedRole:
            return row.selected;
        case indentRole:
            return row.indent;
        case awayRole:
            return row.away;
        default:
            return {};
    }
}

Qt::ItemFlags SidebarRowsModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    const SidebarRow& row = rows_[std::size_t(index.row())];
    // Headings stay enabled but cannot be selected.
    return row.kind == SidebarRow::Kind::section ? Qt::ItemIsEnabled
                                                 : (Qt::ItemIsEnabled | Qt::ItemIsSelectable);
}

}  // namespace palomir::library
